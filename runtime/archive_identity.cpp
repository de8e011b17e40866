// Identities of archive files, for telling a changed archive from a damaged one.
#include "archive_identity.h"

#include "archive_mount.h"
#include "zip_records.h"

#include <sys/stat.h>

#include <cstring>

// Fills every field only when the file can be stat'ed; otherwise `known` stays false and all other
// fields stay zero.
ArchiveIdentity ReadArchiveIdentity(Tcl_Channel channel, const std::string &path) {
    ArchiveIdentity identity;
    ClientData handle = nullptr;
    // For a native "file" channel the handle is used as its descriptor, so fstat describes the
    // file actually open rather than whatever the path names now.
    if (std::strcmp(Tcl_GetChannelType(channel)->typeName, "file") == 0 &&
        Tcl_GetChannelHandle(channel, TCL_READABLE, &handle) == TCL_OK) {
        struct stat buf {};
        if (fstat(static_cast<int>(reinterpret_cast<intptr_t>(handle)), &buf) == 0) {
            identity = {true, static_cast<uint64_t>(buf.st_dev), static_cast<uint64_t>(buf.st_ino),
                        static_cast<uint64_t>(buf.st_size), buf.st_mtim.tv_sec, buf.st_mtim.tv_nsec};
        }
        // Returns even when fstat fails, leaving the identity unknown instead of trying the path.
        return identity;
    }
    // An archive inside a mounted archive, or on another file system.
    Tcl_Obj *pathObj = Tcl_NewStringObj(path.data(), static_cast<int>(path.size()));
    Tcl_IncrRefCount(pathObj);
    Tcl_StatBuf *buf = Tcl_AllocStatBuf();
    if (Tcl_FSStat(pathObj, buf) == 0) {
        // The nanoseconds stay 0 here, so identities read by path compare on whole seconds.
        identity = {true, static_cast<uint64_t>(Tcl_GetFSDeviceFromStat(buf)),
                    static_cast<uint64_t>(Tcl_GetFSInodeFromStat(buf)), static_cast<uint64_t>(Tcl_GetSizeFromStat(buf)),
                    Tcl_GetModificationTimeFromStat(buf), 0};
    }
    ckfree(buf);
    Tcl_DecrRefCount(pathObj);
    return identity;
}

bool ArchiveChangedSinceMount(const MountedArchive &archive, Tcl_Channel channel) {
    // A differing identity answers at once, without reading the file.
    if (!(ReadArchiveIdentity(channel, archive.archivePath) == archive.identity)) return true;
    namespace zr = zip_records;
    unsigned char endRecord[zr::end_record_size];
    // The channel's position is moved to the file's end. A failed seek or short read also counts
    // as changed.
    return Tcl_Seek(channel, -static_cast<Tcl_WideInt>(sizeof endRecord), SEEK_END) < 0 ||
           Tcl_Read(channel, reinterpret_cast<char *>(endRecord), sizeof endRecord) !=
               static_cast<int>(sizeof endRecord) ||
           std::memcmp(endRecord, archive.endRecord, sizeof endRecord) != 0;
}

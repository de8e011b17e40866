// What the "zvfs" file system tells about one recorded path: stat, access
// and the member attributes. Nothing of it is ever writable.
#include "archive_filesystem.h"
#include "archive_mount.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Read and execute permission for everybody, never write permission.
constexpr unsigned directoryMode = 0x416D;  // S_IFDIR | 0555
constexpr unsigned fileMode = 0x816D;       // S_IFREG | 0555

const char *const attributeNames[] = {"uncompsize", "compsize", "offset", "mount", "archive", nullptr};

// Tcl asks only about paths this file system claims: one it no longer
// records was unmounted by another thread since, and is not there.
int NotRecorded() {
    Tcl_SetErrno(ENOENT);
    return -1;
}

}  // namespace

int StatArchiveEntry(const char *path, Tcl_StatBuf *buf) {
    const MountTablesReadLock lock;
    const ArchiveEntry *entry = FindNormalizedArchiveEntry(path);
    if (entry == nullptr) return NotRecorded();
    std::memset(buf, 0, sizeof *buf);
    buf->st_mode = entry->isDirectory ? directoryMode : fileMode;
    buf->st_size = entry->uncompressedSize;
    buf->st_atime = entry->modTime;
    buf->st_mtime = entry->modTime;
    buf->st_ctime = entry->modTime;
    return 0;
}

int AccessArchiveEntry(const char *path, int mode) {
    if ((mode & (W_OK | X_OK)) != 0) return -1;
    const MountTablesReadLock lock;
    return FindNormalizedArchiveEntry(path) != nullptr ? 0 : NotRecorded();
}

const char *const *ArchiveFsAttrStrings(Tcl_Obj *, Tcl_Obj **) { return attributeNames; }

int ArchiveFsAttrsGet(Tcl_Interp *, int index, Tcl_Obj *pathPtr, Tcl_Obj **objPtrRef) {
    const MountTablesReadLock lock;
    const ArchiveEntry *entry = FindNormalizedArchiveEntry(Tcl_GetString(pathPtr));
    if (entry == nullptr) return TCL_ERROR;
    switch (index) {
    case 0: *objPtrRef = Tcl_NewWideIntObj(entry->uncompressedSize); break;
    case 1: *objPtrRef = Tcl_NewWideIntObj(entry->compressedSize); break;
    case 2: *objPtrRef = Tcl_NewWideIntObj(entry->localHeaderOffset); break;
    case 3: *objPtrRef = Tcl_NewStringObj(entry->archive->mountPoint.c_str(), -1); break;
    case 4: *objPtrRef = Tcl_NewStringObj(entry->archive->archivePath.c_str(), -1); break;
    default: return TCL_ERROR;
    }
    return TCL_OK;
}

int ArchiveFsAttrsSet(Tcl_Interp *, int, Tcl_Obj *, Tcl_Obj *) { return TCL_ERROR; }

// Mounts arbitrary bytes as an archive: the mount must end cleanly (recorded
// members or a message), never read outside its buffers, record only clean
// paths below the mount point and leave nothing behind when unmounted.
// Every recorded member is then opened and read through its channel: the
// open fails with a message or gives a channel whose bytes, seeks and end
// agree with each other.
#include "archive_mount.h"

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

Tcl_Interp *interp;
int archiveFd = -1;
std::string archivePath;
const std::string mountPoint = "/fuzz";

bool IsCleanMemberPath(const std::string &path) {
    if (path.compare(0, mountPoint.size(), mountPoint) != 0) return false;
    if (path.size() > mountPoint.size() && path[mountPoint.size()] != '/') return false;
    if (path.find("//") != std::string::npos || path.find("/./") != std::string::npos) return false;
    if (path.find("/../") != std::string::npos) return false;
    const auto endsWith = [&](const std::string &tail) {
        return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    return !endsWith("/..") && !endsWith("/.") && !endsWith("/");
}

// Opens a member through Tcl's file system layer and reads it all.
void ReadMember(const std::string &path) {
    Tcl_ResetResult(interp);
    Tcl_Obj *pathObj = Tcl_NewStringObj(path.c_str(), -1);
    Tcl_IncrRefCount(pathObj);
    Tcl_Channel channel = Tcl_FSOpenFileChannel(interp, pathObj, "r", 0);
    Tcl_DecrRefCount(pathObj);
    if (channel == nullptr) {
        if (*Tcl_GetStringResult(interp) == '\0') std::abort();  // a failed open says why
        return;
    }
    Tcl_SetChannelOption(nullptr, channel, "-translation", "binary");
    std::string contents;
    char buffer[4096];
    int got;
    while ((got = Tcl_Read(channel, buffer, sizeof buffer)) > 0) contents.append(buffer, static_cast<size_t>(got));
    if (got < 0 || !Tcl_Eof(channel)) std::abort();
    const auto size = static_cast<Tcl_WideInt>(contents.size());
    if (Tcl_Seek(channel, 0, SEEK_END) != size || Tcl_Seek(channel, size + 1, SEEK_SET) != -1) std::abort();
    if (Tcl_Seek(channel, -1, SEEK_SET) != -1 || Tcl_Tell(channel) != size) std::abort();
    for (const int mode : {SEEK_SET, SEEK_CUR, SEEK_END}) {
        if (Tcl_Seek(channel, LONG_MAX, mode) != -1 || Tcl_Seek(channel, LONG_MIN + 1, mode) != -1) std::abort();
    }
    if (size > 0) {
        if (Tcl_Seek(channel, size / 2, SEEK_SET) != size / 2 || Tcl_Read(channel, buffer, 1) != 1 ||
            buffer[0] != contents[static_cast<size_t>(size / 2)]) {
            std::abort();
        }
    }
    if (Tcl_Close(interp, channel) != TCL_OK) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Tcl_FindExecutable(nullptr);
    interp = Tcl_CreateInterp();
    ArchivePackageInit(interp);
    archiveFd = memfd_create("archive", 0);
    if (archiveFd < 0) std::abort();
    archivePath = "/proc/self/fd/" + std::to_string(archiveFd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (ftruncate(archiveFd, 0) != 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = pwrite(archiveFd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }

    const int code = ArchiveMount(interp, archivePath.c_str(), mountPoint.c_str());
    if (code != TCL_OK && *Tcl_GetStringResult(interp) == '\0') std::abort();  // a failure says why
    Tcl_HashEntry *h = Tcl_FindHashEntry(&MountedArchiveTable, archivePath.c_str());
    if (h) {
        const auto *archive = static_cast<MountedArchive *>(Tcl_GetHashValue(h));
        for (const ArchiveEntry *e = archive->entries; e; e = e->next) {
            if (!IsCleanMemberPath(std::string(e->path()))) std::abort();
            if (e->depth != static_cast<uint32_t>(CountChar(e->path(), '/'))) std::abort();
            if (FindArchiveEntry(e->fullPath) == nullptr) std::abort();
        }
        for (const ArchiveEntry *e = archive->entries; e; e = e->next) ReadMember(e->fullPath);
    }
    ArchiveUnmount(archivePath.c_str());
    if (ArchiveEntryTable.size() != 0 || MountedArchiveTable.numEntries != 0) std::abort();
    Tcl_ResetResult(interp);
    return 0;
}

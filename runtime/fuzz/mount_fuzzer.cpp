// Mounts arbitrary bytes as an archive: the mount must end cleanly (recorded
// members or a message), never read outside its buffers, record only clean
// paths below the mount point and leave nothing behind when unmounted.
#include "archive_mount.h"

#include <sys/mman.h>
#include <unistd.h>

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
            if (!IsCleanMemberPath(e->fullPath)) std::abort();
            if (e->depth != CountChar(e->fullPath, '/')) std::abort();
            if (FindArchiveEntry(e->fullPath.c_str()) == nullptr) std::abort();
        }
    }
    ArchiveUnmount(archivePath.c_str());
    if (ArchiveEntryTable.numEntries != 0 || MountedArchiveTable.numEntries != 0) std::abort();
    Tcl_ResetResult(interp);
    return 0;
}

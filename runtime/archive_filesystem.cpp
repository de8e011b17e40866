// Placeholder of the "zvfs" file system: registered by the mount set-up,
// it claims no path yet.
#include "archive_mount.h"

namespace {
int ArchiveFsPathInFilesystem(Tcl_Obj *, ClientData *) { return -1; }
}  // namespace

const Tcl_Filesystem ArchiveFilesystem = {
    "zvfs",
    sizeof(Tcl_Filesystem),
    TCL_FILESYSTEM_VERSION_1,
    ArchiveFsPathInFilesystem,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

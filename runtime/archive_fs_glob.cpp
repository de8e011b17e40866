// Directory listings of the "zvfs" file system: glob within one level, and
// the volumes of the mounted archives.
#include "archive_filesystem.h"
#include "archive_mount.h"

#include <string>

int ArchiveFsMatchInDirectory(Tcl_Interp *, Tcl_Obj *result, Tcl_Obj *pathPtr, const char *pattern,
                              Tcl_GlobTypeData *types) {
    if (pattern == nullptr) {
        // Tcl asks so about the last, literal component of a glob pattern
        // (glob -join * pkgIndex.tcl, as package loading does): the answer
        // is the path itself when it is recorded.
        if (FindArchiveEntry(Tcl_GetString(pathPtr)) != nullptr) Tcl_ListObjAppendElement(nullptr, result, pathPtr);
        return TCL_OK;
    }
    const std::string directory = Tcl_GetString(pathPtr);
    // Tcl also asks every file system for the mount points inside a
    // directory, and takes what is listed then away from a glob restricted
    // to files. Inside a recorded directory every member is this file
    // system's own, so none of them is a mount point.
    if (types != nullptr && (types->type & TCL_GLOB_TYPE_MOUNT) != 0 &&
        FindArchiveEntry(directory.c_str()) != nullptr) {
        return TCL_OK;
    }
    std::string joined = directory == "/" ? directory : directory + "/";
    joined += pattern;
    // Only paths exactly one level below the directory: "*" also matches "/".
    const int depth = CountChar(joined, '/');

    ArchiveEntryTable.ForEach([&](const ArchiveEntry *entry) {
        if (entry->depth == static_cast<uint32_t>(depth) && Tcl_StringCaseMatch(entry->fullPath(), joined.c_str(), 0)) {
            Tcl_ListObjAppendElement(nullptr, result,
                                     Tcl_NewStringObj(entry->fullPath(), static_cast<int>(entry->fullPathLength)));
        }
    });
    return TCL_OK;
}

Tcl_Obj *ArchiveFsListVolumes() {
    Tcl_Obj *volumes = nullptr;
    Tcl_HashSearch search;
    for (Tcl_HashEntry *h = Tcl_FirstHashEntry(&MountedArchiveTable, &search); h != nullptr;
         h = Tcl_NextHashEntry(&search)) {
        const auto *archive = static_cast<const MountedArchive *>(Tcl_GetHashValue(h));
        if (volumes == nullptr) {
            volumes = Tcl_NewListObj(0, nullptr);
            Tcl_IncrRefCount(volumes);  // the caller's reference
        }
        Tcl_ListObjAppendElement(nullptr, volumes, Tcl_NewStringObj(("zvfs:" + archive->mountPoint).c_str(), -1));
    }
    return volumes;
}

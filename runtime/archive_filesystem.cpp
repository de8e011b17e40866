// The "zvfs" file system record: Tcl's file commands, open, source, glob
// and cd see the recorded members of mounted archives through it.
#include "archive_filesystem.h"

#include "archive_mount.h"
#include "member_reader.h"

#include <cerrno>

namespace {

int ArchiveFsPathInFilesystem(Tcl_Obj *pathPtr, ClientData *) {
    const MountTablesReadLock lock;
    return FindNormalizedArchiveEntry(Tcl_GetString(pathPtr)) != nullptr ? 0 : -1;
}

Tcl_Obj *ArchiveFsPathType(Tcl_Obj *) { return Tcl_NewStringObj("zip", -1); }

int ArchiveFsStat(Tcl_Obj *pathPtr, Tcl_StatBuf *buf) { return StatArchiveEntry(Tcl_GetString(pathPtr), buf); }

int ArchiveFsAccess(Tcl_Obj *pathPtr, int mode) { return AccessArchiveEntry(Tcl_GetString(pathPtr), mode); }

// Every open, also one asking for writing, gives the read-only member channel.
Tcl_Channel ArchiveFsOpenFileChannel(Tcl_Interp *interp, Tcl_Obj *pathPtr, int, int permissions) {
    return OpenMemberChannel(interp, Tcl_GetString(pathPtr), 0, permissions);
}

// Tcl asks only about paths this file system claims (one it no longer
// records was unmounted by another thread since). A member file is no
// directory to change to, as the disk says of a file.
int ArchiveFsChdir(Tcl_Obj *pathPtr) {
    int refused = 0;
    {
        const MountTablesReadLock lock;
        const ArchiveEntry *entry = FindNormalizedArchiveEntry(Tcl_GetString(pathPtr));
        refused = entry == nullptr ? ENOENT : entry->isDirectory ? 0 : ENOTDIR;
    }
    if (refused != 0) {
        Tcl_SetErrno(refused);
        return -1;
    }
    NoteRecordedWorkingDirectory();
    // Tcl keeps the file system it found for a path value, also a relative
    // one, and looks again only when the file systems changed, or when the
    // current directory moved to another file system. A move between two
    // recorded directories is neither, yet a relative path can lead into
    // an archive from one and out of it from the other.
    Tcl_FSMountsChanged(&ArchiveFilesystem);
    return 0;
}

// Without these, Tcl's generic handling reports ENOENT, which `file delete`
// takes as "already gone": it would report success and leave the member.
int ArchiveFsDeleteFile(Tcl_Obj *) {
    Tcl_SetErrno(EROFS);
    return -1;
}

int ArchiveFsRemoveDirectory(Tcl_Obj *pathPtr, int, Tcl_Obj **errorPtr) {
    *errorPtr = pathPtr;
    Tcl_IncrRefCount(pathPtr);
    Tcl_SetErrno(EROFS);
    return -1;
}

}  // namespace

const Tcl_Filesystem ArchiveFilesystem = {
    "zvfs",
    sizeof(Tcl_Filesystem),
    TCL_FILESYSTEM_VERSION_1,
    ArchiveFsPathInFilesystem,
    nullptr,  // duplicate internal representation
    nullptr,  // free internal representation
    nullptr,  // internal to normalised
    nullptr,  // create internal representation
    nullptr,  // normalise path
    ArchiveFsPathType,
    nullptr,  // separator
    ArchiveFsStat,
    ArchiveFsAccess,
    ArchiveFsOpenFileChannel,
    ArchiveFsMatchInDirectory,
    nullptr,  // utime
    nullptr,  // link
    ArchiveFsListVolumes,
    ArchiveFsAttrStrings,
    ArchiveFsAttrsGet,
    ArchiveFsAttrsSet,
    nullptr,  // create directory
    ArchiveFsRemoveDirectory,
    ArchiveFsDeleteFile,
    nullptr,  // copy file
    nullptr,  // rename file
    nullptr,  // copy directory
    nullptr,  // lstat
    nullptr,  // load file
    nullptr,  // get current directory
    ArchiveFsChdir,
};

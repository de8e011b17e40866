// The answers of the "zvfs" file system about recorded paths.
#pragma once
#include <tcl.h>

// Fills buf for a recorded path: 0, or -1 when the path is not recorded.
int StatArchiveEntry(const char *path, Tcl_StatBuf *buf);
// 0 for read or existence checks of a recorded path; -1 for write or
// execute access and for paths not recorded.
int AccessArchiveEntry(const char *path, int mode);

// Glob within one directory level of the recorded paths, through the
// glob's type filter;
// without a pattern, the path itself when it is recorded.
int ArchiveFsMatchInDirectory(Tcl_Interp *interp, Tcl_Obj *result, Tcl_Obj *pathPtr, const char *pattern,
                              Tcl_GlobTypeData *types);
// "zvfs:" and the mount point of every mounted archive, or null.
Tcl_Obj *ArchiveFsListVolumes();

// The five member attributes: names, read, and the refused change.
const char *const *ArchiveFsAttrStrings(Tcl_Obj *pathPtr, Tcl_Obj **objPtrRef);
int ArchiveFsAttrsGet(Tcl_Interp *interp, int index, Tcl_Obj *pathPtr, Tcl_Obj **objPtrRef);
int ArchiveFsAttrsSet(Tcl_Interp *interp, int index, Tcl_Obj *pathPtr, Tcl_Obj *objPtr);

// Serves the relative paths that do not lead to a recorded one while Tcl's
// current directory is a recorded path, as their absolute paths (see
// archive_fs_relative.cpp). Registered before ArchiveFilesystem, so that
// Tcl asks it after that one.
extern const Tcl_Filesystem RelativeDirectoryFilesystem;
// Tcl's current directory is becoming a recorded path.
void NoteRecordedWorkingDirectory();
// True when what lies in the directory so written is RelativeDirectoryFilesystem's
// to list, or the archive's own: a relative path while Tcl's current
// directory is a recorded one.
bool ServedAsRelativeDirectory(const char *written);
// Puts the archives' own forms of `cd` and `file tempfile` in the place of
// Tcl's in the interpreter, and a form of `interp` that does the same in
// every interpreter it makes (see archive_cwd_commands.cpp).
void WrapDirectoryCommands(Tcl_Interp *interp);

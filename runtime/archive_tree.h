// The directories of all mounted archives as one tree: what a directory
// holds, whatever archive each child comes from; which paths are
// directories; and the form in which the file system looks a path up.
#pragma once
#include "function_ref.h"

#include <string>
#include <string_view>

struct ArchiveEntry;
struct MountedArchive;
class ArchiveDirectoryIndex;

// The archive's directory index, built at the first call. The caller holds
// the read lock of the mount tables.
const ArchiveDirectoryIndex &DirectoriesOf(MountedArchive &archive);

// Calls visit(entry, name) once for each recorded path one level below
// `directory` (a recorded path, or "/" or the empty text for the root):
// `entry` is the newest entry of that path, from whichever archive, and
// `name` (NUL-terminated) the path's last component. Paths that the
// archives hold only implicitly are not visited.
void ForEachRecordedChild(std::string_view directory,
                          FunctionRef<void(const ArchiveEntry &entry, const char *name)> visit);

// True when a path (recorded form) is a directory: a recorded path when it
// was recorded as one; any other when an archive holds it implicitly (a
// mount point, a directory above one, or a directory with members below
// it) or the native file system has a directory there.
bool IsDirectory(std::string_view path);

// The form in which the file system looks a path up: made absolute against
// Tcl's current directory, without "." components or repeated or trailing
// "/", and below a mount point spelt as the mount point is, not in the
// form with its links resolved that Tcl gives. As on disk, a ".." takes
// away the component before it only when that is a directory, of an
// archive or native; after anything else the path leads nowhere and the
// answer is false, with `resolved` naming that thing.
bool ResolveLookupPath(const char *path, std::string &resolved);

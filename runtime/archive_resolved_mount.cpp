// Mount points below symbolic links. Tcl normalises a path by resolving
// its links: `file normalize`, the current directory after `cd` and the
// directories of a glob reach the file system in that form. A mount point
// below a link is so known under two spellings, and its members must be
// found under both.
#include "archive_mount.h"

#include <algorithm>
#include <vector>

namespace {

// The archives whose mount point Tcl spells otherwise: usually none, so
// that a path costs one test of emptiness here. Never destroyed, as the
// path table.
std::vector<const MountedArchive *> &resolvedMounts = *new std::vector<const MountedArchive *>;

// The path lies at or below the directory (both in recorded form).
bool LiesBelow(std::string_view path, std::string_view directory) {
    return path.starts_with(directory) && (path.size() == directory.size() || path[directory.size()] == '/');
}

}  // namespace

void ResolveMountPoint(MountedArchive &archive) {
    archive.resolvedPrefix.clear();
    if (archive.prefix.empty()) return;  // the root has no other spelling
    Tcl_Obj *mountPoint = Tcl_NewStringObj(archive.prefix.data(), static_cast<int>(archive.prefix.size()));
    Tcl_IncrRefCount(mountPoint);
    if (Tcl_Obj *normalized = Tcl_FSGetNormalizedPath(nullptr, mountPoint)) {
        std::string resolved = MountPrefix(Tcl_GetString(normalized));
        if (!resolved.empty() && resolved != archive.prefix) archive.resolvedPrefix = std::move(resolved);
    }
    Tcl_DecrRefCount(mountPoint);
}

void NoteResolvedMountPoint(const MountedArchive &archive) {
    if (!archive.resolvedPrefix.empty()) resolvedMounts.push_back(&archive);
}

void ForgetResolvedMountPoint(const MountedArchive &archive) {
    std::erase(resolvedMounts, &archive);
}

bool ToRecordedSpelling(std::string_view path, std::string &recorded) {
    const MountTablesReadLock lock;
    if (resolvedMounts.empty()) return false;
    // The deepest mount point that the path lies below decides.
    const MountedArchive *found = nullptr;
    for (const MountedArchive *archive : resolvedMounts) {
        if (LiesBelow(path, archive->resolvedPrefix) &&
            (found == nullptr || archive->resolvedPrefix.size() > found->resolvedPrefix.size())) {
            found = archive;
        }
    }
    if (found == nullptr) return false;
    recorded.assign(found->prefix).append(path.substr(found->resolvedPrefix.size()));
    return true;
}

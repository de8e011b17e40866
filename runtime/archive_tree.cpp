// One tree of the mounted archives' directories, from the entry table and
// each archive's directory index.
#include "archive_tree.h"

#include "archive_mount.h"

#include <sys/stat.h>

namespace {

// The root as the empty text, so that a child's path is directory + "/" + name.
std::string_view DirectoryKey(std::string_view directory) {
    return directory == "/" ? std::string_view{} : directory;
}

// The archive's members may lie right below the directory: it is the
// archive's mount point or lies below it.
bool Covers(const MountedArchive &archive, std::string_view directory) {
    const std::string &prefix = archive.prefix;
    return directory.starts_with(prefix) && (directory.size() == prefix.size() || directory[prefix.size()] == '/');
}

// The mount point or a directory above it.
bool LeadsToMountPoint(const MountedArchive &archive, std::string_view directory) {
    const std::string &prefix = archive.prefix;
    return prefix.starts_with(directory) && (prefix.size() == directory.size() || prefix[directory.size()] == '/');
}

template <typename Visit>
void ForEachArchive(Visit &&visit) {
    Tcl_HashSearch search;
    for (Tcl_HashEntry *h = Tcl_FirstHashEntry(&MountedArchiveTable, &search); h != nullptr;
         h = Tcl_NextHashEntry(&search)) {
        if (visit(*static_cast<MountedArchive *>(Tcl_GetHashValue(h)))) return;
    }
}

bool HeldImplicitly(std::string_view directory) {
    bool held = false;
    ForEachArchive([&](MountedArchive &archive) {
        held = LeadsToMountPoint(archive, directory) ||
               (Covers(archive, directory) && DirectoriesOf(archive).HoldsBelow(directory));
        return held;
    });
    return held;
}

// Whether the archives answer for the path, and then whether they hold a
// directory there.
bool HeldByArchives(std::string_view path, bool &directory) {
    if (const ArchiveEntry *entry = ArchiveEntryTable.Find(path)) {
        directory = entry->isDirectory;
        return true;
    }
    directory = HeldImplicitly(path);
    return directory;
}

bool IsNativeDirectory(std::string_view path) {
    Tcl_DString native;
    Tcl_UtfToExternalDString(nullptr, path.data(), static_cast<int>(path.size()), &native);
    struct stat buf {};
    const bool directory = stat(Tcl_DStringValue(&native), &buf) == 0 && S_ISDIR(buf.st_mode);
    Tcl_DStringFree(&native);
    return directory;
}

}  // namespace

const ArchiveDirectoryIndex &DirectoriesOf(MountedArchive &archive) {
    // Threads that list the archive's directories at once wait for the one
    // that builds it.
    if (!archive.directoriesBuilt.load(std::memory_order_acquire)) {
        const std::lock_guard building(archive.directoriesBuilding);
        if (!archive.directoriesBuilt.load(std::memory_order_relaxed)) {
            archive.directories.Build(archive.entries);
            archive.directoriesBuilt.store(true, std::memory_order_release);
        }
    }
    return archive.directories;
}

void ForEachRecordedChild(std::string_view directory, FunctionRef<void(const ArchiveEntry &, const char *)> visit) {
    if (!ArchiveFsInitialized) return;
    const MountTablesReadLock lock;
    directory = DirectoryKey(directory);
    ForEachArchive([&](MountedArchive &archive) {
        if (!Covers(archive, directory)) return false;
        DirectoriesOf(archive).ForEachChild(directory, [&](std::string_view, const ArchiveEntry *entry) {
            if (entry == nullptr) return;
            const ArchiveEntry *newest = entry;
            while (newest->newer != nullptr) newest = newest->newer;
            // Each path once: from the archive of the entry that is found by it.
            if (newest->archive == &archive) visit(*newest, newest->fullPath() + directory.size() + 1);
        });
        return false;
    });
}

bool IsDirectory(std::string_view path) {
    path = DirectoryKey(path);
    if (path.empty()) return true;
    if (ArchiveFsInitialized) {
        const MountTablesReadLock lock;
        bool directory = false;
        if (HeldByArchives(path, directory)) return directory;
        std::string recorded;
        if (ToRecordedSpelling(path, recorded) && HeldByArchives(recorded, directory)) return directory;
    }
    return IsNativeDirectory(path);
}

bool ResolveLookupPath(const char *path, std::string &resolved) {
    resolved.clear();
    if (path[0] != '/') {
        Tcl_DString cwd;
        Tcl_DStringInit(&cwd);
        const char *dir = Tcl_GetCwd(nullptr, &cwd);
        resolved = JoinAndNormalizePath(dir ? dir : "", "");
        Tcl_DStringFree(&cwd);
        while (!resolved.empty() && resolved.back() == '/') resolved.pop_back();
    }
    for (std::string_view rest = path; !rest.empty();) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (resolved.empty()) continue;  // the root's parent is the root
            if (!IsDirectory(resolved)) return false;
            resolved.resize(resolved.rfind('/'));
            continue;
        }
        resolved += '/';
        resolved += part;
    }
    if (resolved.empty()) resolved.push_back('/');
    if (std::string recorded; ToRecordedSpelling(resolved, recorded)) resolved = std::move(recorded);
    return true;
}

// Directory listings of the "zvfs" file system: glob within one level, and
// the volumes of the mounted archives.
#include "archive_filesystem.h"
#include "archive_mount.h"
#include "archive_tree.h"

#include <string>

namespace {

// Whether an entry passes a glob's type filter, as a native file with the
// same stat and access answers would: the types an archive can hold are
// directories and plain files; members are readable and read-only, never
// writable nor executable; hidden ones have names beginning with ".".
bool MatchesTypes(const ArchiveEntry &entry, const Tcl_GlobTypeData *types) {
    if (types == nullptr) return true;
    constexpr int refused = TCL_GLOB_PERM_W | TCL_GLOB_PERM_X;
    if ((types->perm & refused) != 0) return false;
    if ((types->perm & TCL_GLOB_PERM_HIDDEN) != 0) {
        const std::string_view path = entry.path();
        if (path.substr(path.rfind('/') + 1).rfind('.', 0) != 0) return false;
    }
    if (types->type == 0) return true;
    return (types->type & (entry.isDirectory ? TCL_GLOB_TYPE_DIR : TCL_GLOB_TYPE_FILE)) != 0;
}

}  // namespace

int ArchiveFsMatchInDirectory(Tcl_Interp *, Tcl_Obj *result, Tcl_Obj *pathPtr, const char *pattern,
                              Tcl_GlobTypeData *types) {
    // Held through the listing: the entries listed are the tables'.
    const MountTablesReadLock lock;
    if (pattern == nullptr) {
        // Tcl asks so about the last, literal component of a glob pattern
        // (glob -join * pkgIndex.tcl, as package loading does): the answer
        // is the path itself when it is recorded.
        const ArchiveEntry *entry = FindNormalizedArchiveEntry(Tcl_GetString(pathPtr));
        if (entry != nullptr && MatchesTypes(*entry, types)) Tcl_ListObjAppendElement(nullptr, result, pathPtr);
        return TCL_OK;
    }
    // The directory as the script wrote it ("d/", "../d", "/m//d/."):
    // a literal name, looked up in its recorded form; the results are
    // spelt from it, as Tcl's native file system spells them.
    const char *written = Tcl_GetString(pathPtr);
    if (*written == '\0') written = "/";  // the empty text stands for the root
    // Tcl also asks every file system for the mount points inside a
    // directory, and takes what is listed then away from a glob restricted
    // to files. Inside a recorded directory every member is this file
    // system's own, so none of them is a mount point; so is everything in a
    // directory that RelativeDirectoryFilesystem serves.
    // Outside them, the members of the level are reported as mount points
    // whatever the glob's types: Tcl adds them to a glob that wants
    // directories (or any type) and leaves them out of one that does not.
    // It spells each one again from the directory as written by cutting it
    // at the length of the directory's normalised path, whose links are
    // resolved: so they must begin with exactly that path.
    const bool mountsWanted = types != nullptr && (types->type & TCL_GLOB_TYPE_MOUNT) != 0;
    if (mountsWanted && ServedAsRelativeDirectory(written)) return TCL_OK;
    std::string directory;
    if (!ResolveLookupPath(written, directory)) return TCL_OK;
    if (mountsWanted && ArchiveEntryTable.Find(directory) != nullptr) return TCL_OK;
    const Tcl_GlobTypeData *filter = mountsWanted ? nullptr : types;
    // The directory's spelling in the results, found at the first of them:
    // most globs while an archive is mounted find no mount point at all.
    std::string spelt;
    std::size_t spelling = 0;
    const auto spell = [&]() {
        const char *base = written;
        if (mountsWanted) {
            Tcl_Obj *normalized = Tcl_FSGetNormalizedPath(nullptr, pathPtr);
            base = normalized != nullptr ? Tcl_GetString(normalized) : "";
        }
        if (*base == '\0') return false;
        spelt = base;
        if (spelt.back() != '/') spelt += '/';
        spelling = spelt.size();
        return true;
    };

    ForEachRecordedChild(directory, [&](const ArchiveEntry &entry, const char *name) {
        if (!Tcl_StringCaseMatch(name, pattern, 0) || !MatchesTypes(entry, filter)) return;
        if (spelling == 0 && !spell()) return;
        spelt.resize(spelling);
        spelt.append(name);
        Tcl_ListObjAppendElement(nullptr, result, Tcl_NewStringObj(spelt.data(), static_cast<int>(spelt.size())));
    });
    return TCL_OK;
}

Tcl_Obj *ArchiveFsListVolumes() {
    Tcl_Obj *volumes = nullptr;
    const MountTablesReadLock lock;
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

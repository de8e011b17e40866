// Relative paths while Tcl's current directory is in an archive.
//
// A `cd` into a recorded directory moves Tcl's current directory, not the
// process's, which stays where the last native `cd` left it. Tcl's native
// file system makes every relative path absolute against Tcl's current
// directory then, except the directory of a glob, which it reads from the
// process's: `glob ../*` would list the parent of that native directory.
// So while Tcl's current directory is a recorded path, this file system
// takes the relative paths that do not lead to a recorded one and serves
// every request for them as one for their absolute path, which the native
// file system (and, for its mount points, the archive's) then answers;
// what a glob finds is spelt again from the relative directory, and a
// message that names the absolute path names the path as written. It takes
// them whatever they name, also what does not exist yet: Tcl remembers the
// file system of a path until the current directory changes, and a
// directory made under a relative name must still be globbed here.
// Tcl asks the archive's file system first, so the paths it records never
// come here. Its type name is the native one's: `file system` tells of the
// file system that really answers.
#include "archive_filesystem.h"
#include "archive_mount.h"
#include "archive_tree.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Set when Tcl's current directory becomes a recorded path; cleared when a
// look finds that it no longer is one. While it is clear, no relative path
// costs this file system more than a test of the flag. The current
// directory is the process's, shared by its threads, and so is the flag
// (a `cd` while another thread uses relative paths races on both).
std::atomic<bool> cwdMayBeRecorded = false;

bool CwdIsRecorded() {
    if (!cwdMayBeRecorded.load(std::memory_order_relaxed)) return false;
    Tcl_Obj *cwd = Tcl_FSGetCwd(nullptr);
    const bool recorded = cwd != nullptr && FindNormalizedArchiveEntry(Tcl_GetString(cwd)) != nullptr;
    if (cwd != nullptr) Tcl_DecrRefCount(cwd);
    cwdMayBeRecorded.store(recorded, std::memory_order_relaxed);
    return recorded;
}

bool IsRelative(const char *path) { return path[0] != '/' && path[0] != '\0' && path[0] != '~'; }

// The absolute path that a claimed path stands for, for as long as it lives.
class AbsolutePath {
public:
    explicit AbsolutePath(Tcl_Obj *pathPtr) {
        std::string resolved;
        if (ResolveLookupPath(Tcl_GetString(pathPtr), resolved)) {
            obj_ = Tcl_NewStringObj(resolved.data(), static_cast<int>(resolved.size()));
            Tcl_IncrRefCount(obj_);
        } else {
            Tcl_SetErrno(ENOENT);
        }
    }
    ~AbsolutePath() {
        if (obj_ != nullptr) Tcl_DecrRefCount(obj_);
    }
    AbsolutePath(const AbsolutePath &) = delete;
    AbsolutePath &operator=(const AbsolutePath &) = delete;

    explicit operator bool() const { return obj_ != nullptr; }
    Tcl_Obj *obj() const { return obj_; }

    // A path that a failed request hands back for its message: the path as
    // written in place of the absolute one.
    void Respell(Tcl_Obj **errorPtr, Tcl_Obj *written) const {
        if (obj_ == nullptr || errorPtr == nullptr || *errorPtr == nullptr) return;
        if (std::strcmp(Tcl_GetString(*errorPtr), Tcl_GetString(obj_)) != 0) return;
        Tcl_DecrRefCount(*errorPtr);
        *errorPtr = written;
        Tcl_IncrRefCount(written);
    }

private:
    Tcl_Obj *obj_ = nullptr;
};

int RelativeFsPathInFilesystem(Tcl_Obj *pathPtr, ClientData *) {
    const char *path = Tcl_GetString(pathPtr);
    if (!IsRelative(path) || !CwdIsRecorded()) return -1;
    std::string resolved;
    if (!ResolveLookupPath(path, resolved)) return -1;
    const MountTablesReadLock lock;
    return ArchiveEntryTable.Find(resolved) == nullptr ? 0 : -1;
}

int RelativeFsStat(Tcl_Obj *pathPtr, Tcl_StatBuf *buf) {
    const AbsolutePath absolute(pathPtr);
    return absolute ? Tcl_FSStat(absolute.obj(), buf) : -1;
}

int RelativeFsLstat(Tcl_Obj *pathPtr, Tcl_StatBuf *buf) {
    const AbsolutePath absolute(pathPtr);
    return absolute ? Tcl_FSLstat(absolute.obj(), buf) : -1;
}

int RelativeFsAccess(Tcl_Obj *pathPtr, int mode) {
    const AbsolutePath absolute(pathPtr);
    return absolute ? Tcl_FSAccess(absolute.obj(), mode) : -1;
}

// The file system that answers for the absolute path, or null.
const Tcl_Filesystem *AnsweringFilesystem(const AbsolutePath &absolute) {
    return absolute ? Tcl_FSGetFileSystemForPath(absolute.obj()) : nullptr;
}

Tcl_Channel RelativeFsOpenFileChannel(Tcl_Interp *interp, Tcl_Obj *pathPtr, int mode, int permissions) {
    const AbsolutePath absolute(pathPtr);
    const Tcl_Filesystem *fs = AnsweringFilesystem(absolute);
    if (fs != nullptr && fs->openFileChannelProc != nullptr) {
        Tcl_Channel channel = fs->openFileChannelProc(interp, absolute.obj(), mode, permissions);
        if (channel != nullptr || interp == nullptr) return channel;
        // The native message names the path it was given.
        const std::string named = std::string("\"") + Tcl_GetString(absolute.obj()) + "\"";
        std::string message = Tcl_GetStringResult(interp);
        if (const std::size_t at = message.find(named); at != std::string::npos) {
            message.replace(at, named.size(), std::string("\"") + Tcl_GetString(pathPtr) + "\"");
            Tcl_SetObjResult(interp, Tcl_NewStringObj(message.data(), static_cast<int>(message.size())));
        }
        return nullptr;
    }
    Tcl_SetErrno(ENOENT);
    if (interp != nullptr) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("couldn't open \"%s\": %s", Tcl_GetString(pathPtr), Tcl_PosixError(interp)));
    }
    return nullptr;
}

// The native file system only moves the process's directory; Tcl then
// records its own current directory from the relative path.
int RelativeFsChdir(Tcl_Obj *pathPtr) {
    const AbsolutePath absolute(pathPtr);
    const Tcl_Filesystem *fs = AnsweringFilesystem(absolute);
    if (fs != nullptr && fs->chdirProc != nullptr) return fs->chdirProc(absolute.obj());
    Tcl_SetErrno(ENOENT);
    return -1;
}

int RelativeFsMatchInDirectory(Tcl_Interp *interp, Tcl_Obj *result, Tcl_Obj *pathPtr, const char *pattern,
                               Tcl_GlobTypeData *types) {
    // Its mount points come with the directory's own listing below.
    if (types != nullptr && (types->type & TCL_GLOB_TYPE_MOUNT) != 0) return TCL_OK;
    const AbsolutePath absolute(pathPtr);
    if (!absolute) return TCL_OK;
    Tcl_Obj *found = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(found);
    const int code = Tcl_FSMatchInDirectory(interp, found, absolute.obj(), pattern, types);
    int count = 0;
    Tcl_Obj **items = nullptr;
    if (code == TCL_OK && Tcl_ListObjGetElements(nullptr, found, &count, &items) == TCL_OK) {
        if (pattern == nullptr) {
            // Only the path itself can be found.
            if (count > 0) Tcl_ListObjAppendElement(nullptr, result, pathPtr);
        } else {
            std::string base = Tcl_GetString(absolute.obj());
            if (base.back() != '/') base += '/';
            std::string spelt = Tcl_GetString(pathPtr);
            if (spelt.back() != '/') spelt += '/';
            const std::size_t spelling = spelt.size();
            for (int i = 0; i < count; ++i) {
                const std::string_view item = Tcl_GetString(items[i]);
                if (!item.starts_with(base)) {
                    Tcl_ListObjAppendElement(nullptr, result, items[i]);
                    continue;
                }
                spelt.resize(spelling);
                spelt.append(item.substr(base.size()));
                Tcl_ListObjAppendElement(nullptr, result,
                                         Tcl_NewStringObj(spelt.data(), static_cast<int>(spelt.size())));
            }
        }
    }
    Tcl_DecrRefCount(found);
    return code;
}

int RelativeFsUtime(Tcl_Obj *pathPtr, struct utimbuf *times) {
    const AbsolutePath absolute(pathPtr);
    return absolute ? Tcl_FSUtime(absolute.obj(), times) : -1;
}

Tcl_Obj *RelativeFsLink(Tcl_Obj *pathPtr, Tcl_Obj *toPtr, int linkAction) {
    const AbsolutePath absolute(pathPtr);
    return absolute ? Tcl_FSLink(absolute.obj(), toPtr, linkAction) : nullptr;
}

const char *const *RelativeFsAttrStrings(Tcl_Obj *pathPtr, Tcl_Obj **objPtrRef) {
    const AbsolutePath absolute(pathPtr);
    return absolute ? Tcl_FSFileAttrStrings(absolute.obj(), objPtrRef) : nullptr;
}

int RelativeFsAttrsGet(Tcl_Interp *interp, int index, Tcl_Obj *pathPtr, Tcl_Obj **objPtrRef) {
    const AbsolutePath absolute(pathPtr);
    return absolute ? Tcl_FSFileAttrsGet(interp, index, absolute.obj(), objPtrRef) : TCL_ERROR;
}

int RelativeFsAttrsSet(Tcl_Interp *interp, int index, Tcl_Obj *pathPtr, Tcl_Obj *objPtr) {
    const AbsolutePath absolute(pathPtr);
    return absolute ? Tcl_FSFileAttrsSet(interp, index, absolute.obj(), objPtr) : TCL_ERROR;
}

int RelativeFsCreateDirectory(Tcl_Obj *pathPtr) {
    const AbsolutePath absolute(pathPtr);
    return absolute ? Tcl_FSCreateDirectory(absolute.obj()) : -1;
}

int RelativeFsRemoveDirectory(Tcl_Obj *pathPtr, int recursive, Tcl_Obj **errorPtr) {
    const AbsolutePath absolute(pathPtr);
    if (!absolute) return -1;
    const int code = Tcl_FSRemoveDirectory(absolute.obj(), recursive, errorPtr);
    if (code != TCL_OK) absolute.Respell(errorPtr, pathPtr);
    return code;
}

int RelativeFsDeleteFile(Tcl_Obj *pathPtr) {
    const AbsolutePath absolute(pathPtr);
    return absolute ? Tcl_FSDeleteFile(absolute.obj()) : -1;
}

int RelativeFsCopyFile(Tcl_Obj *source, Tcl_Obj *target) {
    const AbsolutePath from(source), to(target);
    return from && to ? Tcl_FSCopyFile(from.obj(), to.obj()) : -1;
}

int RelativeFsRenameFile(Tcl_Obj *source, Tcl_Obj *target) {
    const AbsolutePath from(source), to(target);
    return from && to ? Tcl_FSRenameFile(from.obj(), to.obj()) : -1;
}

int RelativeFsCopyDirectory(Tcl_Obj *source, Tcl_Obj *target, Tcl_Obj **errorPtr) {
    const AbsolutePath from(source), to(target);
    if (!from || !to) return -1;
    const int code = Tcl_FSCopyDirectory(from.obj(), to.obj(), errorPtr);
    if (code != TCL_OK) {
        from.Respell(errorPtr, source);
        to.Respell(errorPtr, target);
    }
    return code;
}

}  // namespace

void NoteRecordedWorkingDirectory() { cwdMayBeRecorded.store(true, std::memory_order_relaxed); }

bool ServedAsRelativeDirectory(const char *written) { return IsRelative(written) && CwdIsRecorded(); }

const Tcl_Filesystem RelativeDirectoryFilesystem = {
    "native",
    sizeof(Tcl_Filesystem),
    TCL_FILESYSTEM_VERSION_1,
    RelativeFsPathInFilesystem,
    nullptr,  // duplicate internal representation
    nullptr,  // free internal representation
    nullptr,  // internal to normalised
    nullptr,  // create internal representation
    nullptr,  // normalise path
    nullptr,  // path type
    nullptr,  // separator
    RelativeFsStat,
    RelativeFsAccess,
    RelativeFsOpenFileChannel,
    RelativeFsMatchInDirectory,
    RelativeFsUtime,
    RelativeFsLink,
    nullptr,  // list volumes
    RelativeFsAttrStrings,
    RelativeFsAttrsGet,
    RelativeFsAttrsSet,
    RelativeFsCreateDirectory,
    RelativeFsRemoveDirectory,
    RelativeFsDeleteFile,
    RelativeFsCopyFile,
    RelativeFsRenameFile,
    RelativeFsCopyDirectory,
    RelativeFsLstat,
    nullptr,  // load file: Tcl loads a copy
    nullptr,  // get current directory
    RelativeFsChdir,
};

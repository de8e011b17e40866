// Two of Tcl's commands whose work depends on the current directory,
// adapted to the mounted archives: `cd`, and `file tempfile` while the
// current directory is a recorded path (see archive_fs_relative.cpp); and
// `interp`, so that every interpreter made gets them too.
#include "archive_filesystem.h"
#include "archive_mount.h"
#include "archive_tree.h"
#include "command_wrap.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Tcl keeps the file system it found for a path value, also a relative
// one, and looks again only when the file systems change or the current
// directory moves to another file system. A relative path can lead into an
// archive from one directory and not from another of the same file system:
// after each change of directory every path value is looked at again.
// (Tcl's `cd` and `file tempfile` have done their work when their own
// procedures return.)
int CdCommand(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    const int code = CallWrappedCommand(data, interp, objc, objv);
    if (code == TCL_OK) Tcl_FSMountsChanged(&ArchiveFilesystem);
    return code;
}

Tcl_Obj *NewString(const std::string &text) { return Tcl_NewStringObj(text.data(), static_cast<int>(text.size())); }

// The directory part of a template, as Tcl's `file tempfile` takes it:
// `file dirname` of it.
std::string TemplateDirectory(Tcl_Obj *templateObj) {
    int count = 0;
    Tcl_Obj *parts = Tcl_FSSplitPath(templateObj, &count);
    Tcl_IncrRefCount(parts);
    std::string directory = ".";
    if (count > 1) {
        Tcl_Obj *joined = Tcl_FSJoinPath(parts, count - 1);
        Tcl_IncrRefCount(joined);
        directory = Tcl_GetString(joined);
        Tcl_DecrRefCount(joined);
    }
    Tcl_DecrRefCount(parts);
    return directory;
}

// `file tempfile ?nameVar? ?template?`. Tcl makes the file in the
// template's directory taken as a native path, relative to the process's
// directory, which a `cd` into an archive does not move; and it makes the
// file in its default directory instead when that directory is not the
// native file system's, as a relative one is while the current directory
// is a recorded path. So the template is given with the directory that
// the relative one leads to, and the name the script gets is spelt from
// the directory as written again, as on disk.
int TempfileCommand(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc != 3) return CallWrappedCommand(data, interp, objc, objv);
    const std::string written = Tcl_GetString(objv[2]);
    if (written.find('/') == std::string::npos || !ServedAsRelativeDirectory(written.c_str())) {
        return CallWrappedCommand(data, interp, objc, objv);
    }
    const std::string directory = TemplateDirectory(objv[2]);
    std::string absolute;
    if (!ResolveLookupPath(directory.c_str(), absolute)) {
        // A ".." after something that is not a directory, as the disk
        // refuses it; `absolute` names that thing.
        Tcl_Obj *blocking = NewString(absolute);
        Tcl_IncrRefCount(blocking);
        Tcl_SetErrno(Tcl_FSAccess(blocking, F_OK) == 0 ? ENOTDIR : ENOENT);
        Tcl_DecrRefCount(blocking);
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("can't create temporary file: %s", Tcl_PosixError(interp)));
        return TCL_ERROR;
    }
    // The file's name without its directory, or "./" for a template that
    // names only a directory: Tcl then chooses the name.
    const std::size_t slash = written.find_last_of('/');
    const std::string tail = slash + 1 == written.size() ? "./" : written.substr(slash + 1);
    const std::string base = absolute == "/" ? "/" : absolute + "/";
    Tcl_Obj *templateObj = NewString(base + tail);
    std::vector<Tcl_Obj *> words(objv, objv + objc);
    words[2] = templateObj;
    Tcl_IncrRefCount(templateObj);
    const int code = CallWrappedCommand(data, interp, objc, words.data());
    Tcl_DecrRefCount(templateObj);
    if (code != TCL_OK) return code;

    Tcl_Obj *made = Tcl_ObjGetVar2(interp, objv[1], nullptr, 0);
    const std::string name = made != nullptr ? Tcl_GetString(made) : "";
    if (!name.starts_with(base)) return TCL_OK;
    // Tcl spells a file made in "/" with a doubled slash.
    const std::size_t rest = name.find_first_not_of('/', base.size());
    if (rest == std::string::npos) return TCL_OK;
    if (Tcl_ObjSetVar2(interp, objv[1], nullptr, NewString(directory + "/" + name.substr(rest)), TCL_LEAVE_ERR_MSG) ==
        nullptr) {
        return TCL_ERROR;
    }
    return TCL_OK;
}

// The interpreter that `interp create` made, from the path it returns. A
// path of fewer than two list elements names a child by its whole text
// ({x} names the child "{x}"), which a lookup takes as a list: it is given
// as the list of that one text.
Tcl_Interp *CreatedChild(Tcl_Interp *interp, Tcl_Obj *path) {
    int length = 0;
    if (Tcl_ListObjLength(nullptr, path, &length) != TCL_OK) return nullptr;
    Tcl_Obj *lookup = length < 2 ? Tcl_NewListObj(1, &path) : path;
    Tcl_IncrRefCount(lookup);
    Tcl_Interp *child = Tcl_GetChild(interp, Tcl_GetString(lookup));
    Tcl_DecrRefCount(lookup);
    return child;
}

int AfterInterpCreate(ClientData[], Tcl_Interp *interp, int result) {
    if (result != TCL_OK) return result;
    Tcl_Obj *path = Tcl_GetObjResult(interp);
    Tcl_IncrRefCount(path);
    if (Tcl_Interp *child = CreatedChild(interp, path)) WrapDirectoryCommands(child);
    // The result stays the path, whatever a failed lookup left there.
    Tcl_SetObjResult(interp, path);
    Tcl_DecrRefCount(path);
    return result;
}

// The current directory is the thread's, not the interpreter's: a child
// moves it for its parent, and a parent for its children. `interp create`
// (or a unique beginning of `create`) gives the new interpreter the same
// commands, its own `interp` among them.
int InterpCommand(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc >= 2) {
        const std::string_view word = Tcl_GetString(objv[1]);
        if (!word.empty() && std::string_view("create").starts_with(word)) {
            Tcl_NRAddCallback(interp, AfterInterpCreate, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return CallWrappedCommand(data, interp, objc, objv);
}

}  // namespace

void WrapDirectoryCommands(Tcl_Interp *interp) {
    // A safe interpreter holds Tcl's own `cd` and `file tempfile` hidden,
    // under these names, until a script exposes them.
    const bool safe = Tcl_IsSafe(interp) != 0;
    WrapCommand(interp, safe ? "cd" : "::cd", safe, CdCommand);
    WrapCommand(interp, safe ? "tcl:file:tempfile" : "::tcl::file::tempfile", safe, TempfileCommand);
    WrapCommand(interp, "::interp", false, InterpCommand);
}

// Wrapping a Tcl command in place, its non-recursive procedure included.
#include "command_wrap.h"

// Tcl's command and interpreter records, for what its interface does not
// give: a command's non-recursive procedure, and the hidden commands.
// Start-up requires the very Tcl release of these headers, so the records
// are laid out as the library's.
#include <tclInt.h>

#include <memory>

namespace {

struct WrappedCommand {
    Tcl_ObjCmdProc *proc;  // ours
    Tcl_ObjCmdProc *originalProc;
    Tcl_ObjCmdProc *originalNreProc;
    ClientData originalClientData;
    Tcl_CmdDeleteProc *originalDeleteProc;
    ClientData originalDeleteData;
};

// Called from C rather than by Tcl's evaluation, a non-recursive command
// runs its work to the end before it returns.
int CallNonRecursive(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    return Tcl_NRCallObjProc(interp, static_cast<const WrappedCommand *>(data)->proc, data, objc, objv);
}

void DeleteWrapped(ClientData data) {
    const std::unique_ptr<WrappedCommand> wrapped(static_cast<WrappedCommand *>(data));
    if (wrapped->originalDeleteProc != nullptr) wrapped->originalDeleteProc(wrapped->originalDeleteData);
}

void WrapToken(Tcl_Command token, Tcl_ObjCmdProc *proc) {
    Tcl_CmdInfo info;
    if (Tcl_GetCommandInfoFromToken(token, &info) == 0 || info.isNativeObjectProc != 1) return;
    if (info.deleteProc == DeleteWrapped && static_cast<const WrappedCommand *>(info.deleteData)->proc == proc) return;
    auto *command = reinterpret_cast<Command *>(token);
    auto *wrapped =
        new WrappedCommand{proc, info.objProc, command->nreProc, info.objClientData, info.deleteProc, info.deleteData};
    info.objProc = wrapped->originalNreProc != nullptr ? CallNonRecursive : proc;
    info.objClientData = wrapped;
    info.deleteProc = DeleteWrapped;
    info.deleteData = wrapped;
    Tcl_SetCommandInfoFromToken(token, &info);
    // Tcl drops the non-recursive procedure along with the one replaced.
    if (wrapped->originalNreProc != nullptr) command->nreProc = proc;
}

}  // namespace

void WrapCommand(Tcl_Interp *interp, const char *name, bool hidden, Tcl_ObjCmdProc *proc) {
    Tcl_Command token = nullptr;
    if (!hidden) {
        token = Tcl_FindCommand(interp, name, nullptr, TCL_GLOBAL_ONLY);
    } else if (Tcl_HashTable *table = reinterpret_cast<Interp *>(interp)->hiddenCmdTablePtr) {
        // Tcl's interface finds no hidden command but by exposing it.
        if (Tcl_HashEntry *entry = Tcl_FindHashEntry(table, name)) token = static_cast<Tcl_Command>(Tcl_GetHashValue(entry));
    }
    if (token != nullptr) WrapToken(token, proc);
}

int CallWrappedCommand(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    const auto *wrapped = static_cast<const WrappedCommand *>(data);
    if (wrapped->originalNreProc != nullptr) {
        return wrapped->originalNreProc(wrapped->originalClientData, interp, objc, objv);
    }
    return wrapped->originalProc(wrapped->originalClientData, interp, objc, objv);
}

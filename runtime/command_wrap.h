// A procedure of ours in the place of Tcl's own procedure of a command.
#pragma once
#include <tcl.h>

// Puts `proc` in the place of the procedure of the global command `name`,
// a visible one or, with `hidden`, the hidden command of that name: it
// stays hidden, and runs `proc` once a script exposes it. `proc` gets as
// its client data what CallWrappedCommand needs to run Tcl's own
// procedure. Where Tcl runs its own procedure non-recursively (as it runs
// `interp`), it runs `proc` so too: Tcl's work is then only scheduled when
// CallWrappedCommand returns, and `proc` acts after it through
// Tcl_NRAddCallback. Leaves a command that `proc` already wraps, or one of
// string arguments, as it is.
void WrapCommand(Tcl_Interp *interp, const char *name, bool hidden, Tcl_ObjCmdProc *proc);

// Tcl's own procedure of a command that WrapCommand wrapped.
int CallWrappedCommand(ClientData wrapped, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

/*
 * Registers the orvane::makeZIP and orvane::Nagle commands, with no client data or delete
 * procedures.
 */
#include "runtime.h"
#include "runtime_commands.h"

int RegisterRuntimeCommands(Tcl_Interp *interp) {
    Tcl_CreateObjCommand(interp, "orvane::makeZIP", MakeZipCommand, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "orvane::Nagle", NagleCommand, nullptr, nullptr);
    return TCL_OK;
}

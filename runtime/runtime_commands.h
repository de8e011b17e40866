// The script commands orvane adds to its interpreter (orvane::makeZIP,
// orvane::Nagle); RegisterRuntimeCommands in runtime.h creates them.
#pragma once
#include <tcl.h>

// orvane::makeZIP Name_of_ZIP_file [options]: one in-process engine run.
int MakeZipCommand(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

// orvane::Nagle channelID ?ON|OFF?: TCP_NODELAY of a socket channel.
int NagleCommand(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

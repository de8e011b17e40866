// Stand-ins for the cipher package and the runtime commands, so that the
// program links until they arrive.
#include "runtime.h"

int SpritzPackageInit(Tcl_Interp *) { return TCL_OK; }
int RegisterRuntimeCommands(Tcl_Interp *) { return TCL_OK; }

// Entry points of the runtime core that start-up calls.
#pragma once
#include <tcl.h>

int ArchivePackageInit(Tcl_Interp *interp);
int ArchiveMount(Tcl_Interp *interp, const char *archiveName, const char *mountPoint);
int SpritzPackageInit(Tcl_Interp *interp);
int RegisterRuntimeCommands(Tcl_Interp *interp);

// orvane: mounts the archive appended to its own executable, initialises Tcl
// and Tk from the script libraries inside it, sources the application's
// start-up scripts and runs the Tk event loop.
#include "runtime.h"

#include <tcl.h>
#include <tk.h>

#include <cstdio>
#include <string>

// Re-derives Tcl's system encoding. Internal to Tcl but exported by its
// shared library; needed once the encoding files inside the mount are reachable.
extern "C" void TclpSetInitialEncodings(void);

namespace {

// Mount point of the program's own archive, and prefix of every start-up path.
const std::string mountPrefix;
const std::string tclLibraryDir = mountPrefix + "/tcl8.6";
const std::string tkLibraryDir = mountPrefix + "/tk8.6";
const char *const startupScripts[] = {"/init_modules.tcl", "/orvaneCmds.tcl", "/spritz.tcl"};

constexpr int global = TCL_GLOBAL_ONLY;

Tcl_Obj *ToUtf8Obj(const char *word) {
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(nullptr, word, -1, &ds);
    Tcl_Obj *value = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return value;
}

}  // namespace

int main(int argc, char **argv) {
    Tcl_FindExecutable(argv[0]);
    Tcl_Interp *interp = Tcl_CreateInterp();
    // The exact release of the Tcl headers this program is built against.
    if (!Tcl_PkgRequireEx(interp, "Tcl", TCL_PATCH_LEVEL, 1, nullptr)) return 1;

    ArchivePackageInit(interp);
    Tcl_SetVar(interp, "extname", mountPrefix.c_str(), global);
    // Without an appended archive start-up goes on: Tcl may still find its library.
    ArchiveMount(interp, Tcl_GetNameOfExecutable(), mountPrefix.c_str());

    Tcl_SetVar2(interp, "env", "TCL_LIBRARY", tclLibraryDir.c_str(), global);
    Tcl_SetVar(interp, "tcl_interactive", "0", global);
    if (Tcl_Init(interp) != TCL_OK) {
        std::fputs("Unable to initialize TCL.\n", stdout);
        return 1;
    }
    Tcl_SetVar(interp, "auto_path", (" " + tclLibraryDir).c_str(), global | TCL_APPEND_VALUE);
    Tcl_SetVar(interp, "tcl_libPath", tclLibraryDir.c_str(), global);
    Tcl_SetVar(interp, "tcl_library", tclLibraryDir.c_str(), global);
    TclpSetInitialEncodings();
    Tcl_Eval(interp, "set origSysEncoding [encoding system]");

    Tcl_SetVar2Ex(interp, "argv0", nullptr, ToUtf8Obj(argv[0]), global);
    Tcl_SetVar2Ex(interp, "argc", nullptr, Tcl_NewIntObj(argc - 1), global);
    Tcl_Obj *words = Tcl_NewListObj(0, nullptr);
    for (int i = 1; i < argc; ++i) Tcl_ListObjAppendElement(nullptr, words, ToUtf8Obj(argv[i]));
    Tcl_SetVar2Ex(interp, "argv", nullptr, words, global);

    Tcl_SetVar2(interp, "env", "TK_LIBRARY", tkLibraryDir.c_str(), global);
    Tcl_SetVar(interp, "TK_LIBRARY", tkLibraryDir.c_str(), global);
    if (Tk_Init(interp) != TCL_OK) {
        std::fputs("Unable to initialize TK\n", stdout);
        return 1;
    }
    Tcl_StaticPackage(interp, "Tk", Tk_Init, nullptr);

    Tk_InitConsoleChannels(interp);
    for (int which : {TCL_STDIN, TCL_STDOUT, TCL_STDERR}) {
        if (Tcl_Channel channel = Tcl_GetStdChannel(which)) Tcl_RegisterChannel(interp, channel);
    }
    Tk_CreateConsoleWindow(interp);

    if (SpritzPackageInit(interp) == TCL_ERROR) return 1;
    Tcl_StaticPackage(interp, "spritz", SpritzPackageInit, nullptr);
    if (RegisterRuntimeCommands(interp) == TCL_ERROR) return 1;

    // A missing or failing start-up script is skipped without a word.
    for (const char *script : startupScripts) {
        Tcl_Eval(interp, ("source " + mountPrefix + script).c_str());
    }

    Tk_MainLoop();
    Tcl_DeleteInterp(interp);
    Tcl_Exit(0);
}

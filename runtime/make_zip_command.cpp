#include "engine.h"
#include "runtime_commands.h"

#include <cstring>
#include <vector>

int MakeZipCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "Name_of_ZIP_file [options]");
        return TCL_ERROR;
    }
    // Every word reaches the engine, which takes any number of them: a word
    // dropped here would be a name not archived or an option not applied.
    // The command word stands where the engine expects its program name; the
    // texts belong to the words, which outlive the run.
    std::vector<char *> argv;
    argv.reserve(static_cast<std::size_t>(objc) + 1);
    for (int k = 0; k < objc; ++k) {
        argv.push_back(Tcl_GetString(objv[k]));
    }
    argv.push_back(nullptr);

    engine_main(objc, argv.data());

    // Bytes as the engine wrote them, with no encoding conversion.
    const std::size_t length = strnlen(result_buffer, sizeof result_buffer);
    Tcl_SetObjResult(interp, Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char *>(result_buffer),
                                                 static_cast<int>(length)));
    return TCL_OK;
}

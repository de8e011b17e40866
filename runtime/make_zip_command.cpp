#include "engine.h"
#include "runtime_commands.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Words after the command word that reach the engine; the rest are dropped.
constexpr int max_engine_words = 20000;
} // namespace

int MakeZipCommand(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "Name_of_ZIP_file [options]");
        return TCL_ERROR;
    }
    // The command word stands where the engine expects its program name; the
    // texts belong to the words, which outlive the run.
    const int count = std::min(objc, max_engine_words + 1);
    std::vector<char *> argv;
    argv.reserve(static_cast<std::size_t>(count) + 1);
    for (int k = 0; k < count; ++k) {
        argv.push_back(Tcl_GetString(objv[k]));
    }
    argv.push_back(nullptr);

    engine_main(count, argv.data());

    // Bytes as the engine wrote them, with no encoding conversion.
    const std::size_t length = strnlen(result_buffer, sizeof result_buffer);
    Tcl_SetObjResult(interp, Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char *>(result_buffer),
                                                 static_cast<int>(length)));
    return TCL_OK;
}

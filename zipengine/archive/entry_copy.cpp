#include "archive/entry_copy.h"

#include "frame/run_frame.h"
#include "util/exit_codes.h"

engine_code read_local_header(zip_entry &, const zip_entry &) {
    engine_fail(code_comperr, "reading local headers not built yet");
}

engine_code zipcopy(zip_entry &) { engine_fail(code_comperr, "copying entries not built yet"); }

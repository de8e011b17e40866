#include "archive/input_splits.h"

#include "frame/run_frame.h"
#include "util/exit_codes.h"

std::string input_split_path(const std::string &, uint64_t) {
    engine_fail(code_comperr, "input splits not built yet");
}

split_answer ask_split_read_path(uint64_t) {
    engine_fail(code_comperr, "input splits not built yet");
}

engine_code copy_entry_data(uint64_t) {
    engine_fail(code_comperr, "copying entry data not built yet");
}

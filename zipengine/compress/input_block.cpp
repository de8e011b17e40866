#include "compress/input_block.h"

#include "frame/run_frame.h"
#include "util/exit_codes.h"

size_t read_input_block(unsigned char *, size_t) {
    engine_fail(code_comperr, "reading input blocks is not built yet");
}

#include "archive/archive_reader.h"

#include "frame/run_frame.h"
#include "util/exit_codes.h"

engine_code scanzipf_reg() { engine_fail(code_comperr, "archive reader not built yet"); }

int get_entry_unix_mtime(const zip_entry &, time_t &, time_t &, time_t &) {
    engine_fail(code_comperr, "archive reader not built yet");
}

bool stream_at_signature(archive_input &, const unsigned char[4]) {
    engine_fail(code_comperr, "archive reader not built yet");
}

bool scan_to_next_signature(archive_input &) { engine_fail(code_comperr, "archive reader not built yet"); }

bool sig_is_zip64_end_record() { engine_fail(code_comperr, "archive reader not built yet"); }

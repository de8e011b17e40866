#include "archive/archive_tester.h"

#include "frame/run_frame.h"
#include "util/exit_codes.h"

int probe_unzip_version(const char *) { engine_fail(code_comperr, "archive test: probe_unzip_version not built yet"); }
void test_archive_with_unzip(const char *) {
    engine_fail(code_comperr, "archive test: test_archive_with_unzip not built yet");
}
int replace_split_file(const char *, const char *) {
    engine_fail(code_comperr, "splits: replace_split_file not built yet");
}
int set_file_type(const char *) { return 0; }

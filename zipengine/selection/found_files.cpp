#include "frame/run_frame.h"
#include "util/exit_codes.h"
#include "frame/run_state.h"
#include "selection/name_selection.h"

int pattern_filter(const char *) { engine_fail(code_comperr, "name selection: pattern_filter not built yet"); }
int walk_path(const char *) { engine_fail(code_comperr, "name selection: walk_path not built yet"); }
int add_found_file(const char *) { engine_fail(code_comperr, "name selection: add_found_file not built yet"); }
int select_archive_entries(const char *) {
    engine_fail(code_comperr, "name selection: select_archive_entries not built yet");
}
int check_duplicate_names() { engine_fail(code_comperr, "name selection: check_duplicate_names not built yet"); }
found_iterator remove_found(found_iterator record) { return run.names.found_list.erase(record); }
bool cmp_found_by_name(const found_file &a, const found_file &b) { return a.disk_name < b.disk_name; }
bool cmp_found_by_zname(const found_file &a, const found_file &b) { return a.stored_name < b.stored_name; }

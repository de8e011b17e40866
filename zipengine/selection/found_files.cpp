// The found list: the files on disk that become new entries.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "archive/entry_list.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "names/name_compare.h"
#include "names/name_encoding.h"
#include "selection/name_selection.h"
#include "selection/own_files.h"
#include "selection/selection_rules.h"

namespace {

// Progress is considered only on every 100th file offered.
constexpr uint64_t scan_display_every = 100;

// "Scanning files ." on a long walk, so a quiet run does not look hung.
void show_scan_progress() {
    name_selection_state &names = run.names;
    const time_t now = std::time(nullptr);
    // Counting before the modulo test makes the 100th call pass it. The first call records the
    // start time.
    if (names.scan_count++ == 0) names.scan_start_time = now;
    if (names.scan_count % scan_display_every != 0) return;
    // Nothing shows before scan_delay_secs. Example: first file at t=0, 100th at t=6; 6-0 > 5, so
    // "Scanning files " is written.
    if (now - names.scan_start_time <= names.scan_delay_secs) return;
    // The first showing writes the heading. Later ones add a dot only when more than scan_dot_secs
    // have passed since the last.
    if (names.scan_last_dot_time == 0) {
        emit_message("Scanning files ", 0);
        names.scan_last_dot_time = now;
    } else if (now - names.scan_last_dot_time > names.scan_dot_secs) {
        // The dot goes straight to the stream with no line end and is flushed to appear now;
        // scan_dots_begun records that a line of dots is open.
        std::FILE *stream = run.frame.message_stream;
        std::fputc('.', stream);
        std::fflush(stream);
        names.scan_dots_begun = 1;
        names.scan_last_dot_time = now;
    }
}

}  // namespace

int add_found_file(const char *path) {
    const engine_settings &s = run.settings;
    if (s.messages_on) show_scan_progress();

    const std::string stored = external_to_internal_name(path, current_name_rules());
    // A path whose stored name comes out empty is passed over, except with paths kept and no
    // recursion, where it goes to engine_error.
    if (stored.empty()) {
        if (s.keep_paths && s.recurse_mode == recursion::none) engine_error("empty name without -j or -r");
        return 0;
    }
    const std::string external = internal_to_external_name(stored.c_str());
    const std::string display = local_to_display_string(stored.c_str());
    // Patterns see the full, unmapped path whatever -j and -k make of it.
    std::string filter_name = external;
    if (s.dos_names || !s.keep_paths)
        filter_name = internal_to_external_name(
            external_to_internal_name(path, {.keep_paths = true, .dos_names = false}).c_str());
    const bool patterns = !run.names.pattern_table.empty();

    // A file whose name an entry already has replaces that entry's data source instead of adding a
    // second record. A rejected one leaves the entry as it was.
    if (zip_entry *entry = find_entry_by_name(external.c_str())) {
        if (patterns && !pattern_filter(filter_name.c_str())) {
            if (s.verbosity > 0) write_diagnostic("excluding %s\n", display.c_str());
            return 0;
        }
        entry->mark = entry_mark::act;
        entry->disk_name = path;
        // The entry's data now comes from disk, not from the old archive.
        entry->disk_name_from_archive = false;
        entry->display_name = display;
        entry->dos_flag = s.dos_names;
        return 0;
    }
    // A new file the patterns reject is passed over without a diagnostic.
    if (patterns && !pattern_filter(filter_name.c_str())) return 0;
    // The archive never goes into itself, under whatever name the walk
    // meets it (the update run keeps an entry of its name unchanged).
    if (is_own_file(path, s.store_symlinks ? symlinks::examine : symlinks::follow)) {
        if (s.verbosity > 0) write_diagnostic("file matches zip file -- skipping\n");
        return 0;
    }
    found_file record;
    record.disk_name = path;
    record.stored_name = stored;
    record.external_name = external;
    record.display_name = display;
    // Made through the wide form; per the header it is empty when the name is not valid locally.
    record.utf8_name = wide_to_utf8_string(local_to_wide_string(stored.c_str()));
    record.dos_flag = s.dos_names;
    run.names.found_list.push_back(std::move(record));
    return 0;
}

found_iterator remove_found(found_iterator record) { return run.names.found_list.erase(record); }

bool cmp_found_by_name(const found_file &a, const found_file &b) {
    return compare_names(a.disk_name.c_str(), b.disk_name.c_str()) < 0;
}

bool cmp_found_by_zname(const found_file &a, const found_file &b) {
    return compare_names(a.stored_name.c_str(), b.stored_name.c_str()) < 0;
}

// Works on a vector of iterators, so the found list keeps its found order; only records are erased
// from it.
int check_duplicate_names() {
    found_list_type &found = run.names.found_list;
    if (found.empty()) return 0;
    std::vector<found_iterator> order;
    order.reserve(found.size());
    for (auto record = found.begin(); record != found.end(); ++record) order.push_back(record);

    // The same path met twice (named, then walked into) is one file.
    auto by_path = [](found_iterator a, found_iterator b) { return cmp_found_by_name(*a, *b); };
    // stable_sort keeps equal paths in found order, so the first record found is kept and later
    // copies are erased.
    std::stable_sort(order.begin(), order.end(), by_path);
    std::vector<found_iterator> kept;
    kept.reserve(order.size());
    for (found_iterator record : order) {
        // Equal paths sit next to each other after the sort, so comparing with the last kept
        // record finds every repeat. Erasing a list node leaves the other iterators valid.
        if (!kept.empty() && kept.back()->disk_name == record->disk_name)
            remove_found(record);
        else
            kept.push_back(record);
    }

    auto by_stored = [](found_iterator a, found_iterator b) { return cmp_found_by_zname(*a, *b); };
    // Only the first pair of equal stored names is reported. Example: "a/x.c" and "b/x.c" under -j
    // both store "x.c", giving the warning and code_parms.
    std::stable_sort(kept.begin(), kept.end(), by_stored);
    for (size_t i = 1; i < kept.size(); ++i) {
        if (kept[i - 1]->stored_name != kept[i]->stored_name) continue;
        const std::string indent(21, ' ');
        std::string text = "  first full name: " + kept[i - 1]->disk_name + "\n" + indent +
                           " second full name: " + kept[i]->disk_name + "\n" + indent +
                           "name in zip file repeated: " + kept[i]->stored_name;
        // A hint about -j when paths are not kept, since cutting paths is a likely cause.
        if (!run.settings.keep_paths) text += "\n" + indent + "this may be a result of using -j";
        emit_warning(text.c_str(), "");
        return code_parms;
    }
    return 0;
}

// The end of the output run: closing the output, the archive test, putting
// the new archive in the old one's place, and the log summary.
#include "compress/entry_compression.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "phases/output_run.h"
#include "archive/archive_tester.h"
#include "archive/split_placement.h"
#include "archive/split_set_files.h"
#include "archive/split_test_names.h"
#include "platform/file_replace.h"
#include "platform/unix_file.h"
#include "selection/own_files.h"
#include "util/exit_codes.h"
#include "util/format_utils.h"
#include "util/wiped_text.h"

#include <cstdio>
#include <ctime>

namespace {

const std::string &output_path() {
    const engine_settings &settings = run.settings;
    return settings.out_path ? *settings.out_path : *settings.archive_name;
}

// Flushes the output (and cuts the file after the end records, where a
// grown archive or a rewind left older bytes). A failure here is reported
// before anything is replaced. An archive grown in place stays open until
// its test has passed, so a failed test can still put the old directory
// back.
void flush_output() {
    archive_writer &output = run.output;
    FILE *stream = output.temp_archive_stream.get();
    bool written = run.output_run.to_stdout ? fflush(stream) == 0 && !ferror(stream) : cut_after_position(stream);
    if (!written)
        engine_fail(run.settings.grow_archive ? code_write : code_temp, output.temp_archive_path.c_str());
}

// Every handle is cleared as its stream closes; a close that fails ends the
// run before anything is replaced.
void close_output() {
    archive_writer &output = run.output;
    output.local_header_split_stream.reset();
    // The last split may still be named as the split of the last local
    // header: from here on only temp_archive_path names it.
    output.local_header_split_path.clear();
    if (output.temp_archive_stream)
        close_or_fail(output.temp_archive_stream, output.temp_archive_path.c_str());
}

// A split archive's earlier splits take their names first: the last split
// under the archive's name is what makes the new set the archive.
void put_new_archive_in_place() {
    archive_writer &output = run.output;
    debug_line("sd: Replacing old zip file\n");
    // Counted before the new archive takes the name.
    const uint64_t old_split_count = recorded_split_count(output_path());
    const std::string splits_placed = place_waiting_splits(output_path());
    const std::string temp_path = output.temp_archive_path.str();
    engine_code result =
        replace(output_path().c_str(), temp_path.c_str(), run.update.archive_mode, run.frame.message_stream);
    if (result != code_ok) {
        emit_warning("new zip file left as: ", temp_path.c_str());
        warn_splits_in_place(splits_placed);
        // Cleared first, so the failure leaves the new archive in place.
        output.temp_archive_path.clear();
        engine_fail(result, "was replacing the original zip file");
    }
    remove_splits_left_by_old_set(output_path(), old_split_count, output.output_split_number + 1);
}

void write_log_summary() {
    FILE *log = run.frame.log_stream.get();
    if (log == nullptr)
        return;
    const progress_state &progress = run.progress;
    fprintf(log, "\nTotal %ld entries (", static_cast<long>(progress.files_total));
    if (run.output_run.good_bytes_done == progress.bytes_total) {
        print_size(log, progress.bytes_total);
        fputs(" bytes)", log);
    } else {
        fputs("planned ", log);
        print_size(log, progress.bytes_total);
        fputs(" bytes, actual ", log);
        print_size(log, run.output_run.good_bytes_done);
        fputs(" bytes)", log);
    }
    write_log_done_line(log);
}

}  // namespace

void write_log_done_line(FILE *log) {
    const time_t now = time(nullptr);
    struct tm local {};
    char when[64];
    localtime_r(&now, &local);
    fprintf(log, "\nDone %s", asctime_r(&local, when));
    fflush(log);
}

void close_and_replace() {
    const bool to_stdout = run.output_run.to_stdout;
    const bool grow = run.settings.grow_archive != 0;
    flush_output();
    if (!grow)
        close_output();
    run.reader.input_archive_stream.close();
    release_deflate(true);
    if (run.settings.test_after_write && !to_stdout) {
        name_split_set_for_test();
        test_archive_with_unzip(run.output.temp_archive_path.c_str());
    }
    // The password served the entries and the test's {p}; nothing after needs it.
    wipe_text(run.settings.encryption_password);
    last_interrupt_check();
    close_output();
    if (!to_stdout && !grow)
        put_new_archive_in_place();
    run.output.temp_archive_path.clear();
    if (!to_stdout) {
        // The archive in its place is a new file: -m must not delete it.
        note_own_path(output_path().c_str());
        // A replaced archive took its mode before its name.
        if (grow && run.update.archive_mode != 0)
            set_file_mode(output_path().c_str(), run.update.archive_mode);
        debug_line("sd: Setting file type\n");
        set_file_type(output_path().c_str());
    }
    write_log_summary();
    run.output_run.output_buffer.reset();
    run.output_run.archive_complete = true;
}

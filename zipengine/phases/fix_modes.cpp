// The fix modes' announcement and the -FF run: a new archive made of what
// the salvage scan finds, with a central directory of its own.
#include "phases/fix_modes.h"

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "archive/split_placement.h"
#include "archive/split_set_files.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "phases/output_run.h"
#include "phases/setup_displays.h"
#include "phases/update_run.h"
#include "platform/file_replace.h"
#include "util/format_utils.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Bytes handed to setvbuf for full buffering of the temporary archive.
constexpr size_t output_buffer_size = 16384;

void debug(const char *text) {
    if (run.settings.show_debug)
        write_debug_line(text);
}

// The stream with a buffer of that size, freed only after the stream is
// closed, whoever closes it last.
shared_stream with_output_buffer(shared_stream stream, const std::string &path) {
    // Shared so that the deleter below can keep the buffer alive as long as the stream handle.
    // With nothrow, a failed allocation ends the run with code_mem instead of throwing.
    std::shared_ptr<char[]> buffer(new (std::nothrow) char[output_buffer_size]);
    if (!buffer)
        engine_fail(code_mem, path.c_str());
    FILE *raw = stream.get();
    setvbuf(raw, buffer.get(), _IOFBF, output_buffer_size);
    // The new handle wraps the same FILE, but its deleter only releases the original handle, so
    // closing stays with that handle. The captured buffer copy lives as long as this deleter does.
    return shared_stream(raw, [owner = std::move(stream), buffer](FILE *) mutable { owner.reset(); });
}

void open_temporary_archive() {
    archive_writer &output = run.output;
    std::string path;
    shared_stream stream = create_temp_archive_file(path);
    // The path is recorded before buffering, so it still names the file if the buffer allocation
    // ends the run.
    output.temp_archive_path.set_temporary(path);
    output.temp_archive_stream = with_output_buffer(std::move(stream), path);
}

void write_salvaged_directory() {
    debug("Writing central directory (-FF)\n");
    central_totals totals;
    const char *path = run.output.temp_archive_path.c_str();
    // Every entry the scan left in the entry list is listed. Unlike the normal output run, -FF
    // applies no -DF or -FS filter here.
    int result = write_central_headers(run.entries.entry_list, [](const zip_entry &) { return true; }, totals);
    if (result != code_ok)
        engine_fail(static_cast<engine_code>(result), path);
    if (run.entries.entry_count() == 0)
        emit_warning("zip file empty", "");
    result = write_end_records_for(totals);
    if (result != code_ok)
        engine_fail(static_cast<engine_code>(result), path);
}

void close_temporary_archive() {
    archive_writer &output = run.output;
    // Cuts off whatever followed the end records. With -g a failure is reported as a write error
    // on the archive itself, otherwise as a temporary-file error.
    if (!cut_after_position(output.temp_archive_stream.get()))
        engine_fail(run.settings.grow_archive ? code_write : code_temp, output.temp_archive_path.c_str());
    output.local_header_split_stream.reset();
    output.temp_archive_stream.reset();
}

// Puts the new archive at the output path; with -g or the archive "-" it
// stays under its temporary name, and the user is told where.
void put_new_archive_in_place() {
    const engine_settings &settings = run.settings;
    temp_path_text &temp_path = run.output.temp_archive_path;
    const std::string path = temp_path.str();
    if (settings.grow_archive || settings.archive_name.value_or("") == "-") {
        emit_warning("new zip file left as: ", path.c_str());
        // Cleared so that the file is no longer treated as temporary and stays where it is.
        temp_path.clear();
        return;
    }
    const std::string out_path = settings.out_path.value_or("");
    // Counted before replace, while the output path still names the old split set.
    const uint64_t old_split_count = recorded_split_count(out_path);
    const int result = replace(out_path.c_str(), path.c_str(), run.update.archive_mode, run.frame.message_stream);
    if (result != code_ok) {
        emit_warning("new zip file left as: ", path.c_str());
        // Cleared before engine_fail, so the failure leaves the new archive under its temporary
        // name.
        temp_path.clear();
        engine_fail(static_cast<engine_code>(result), "was replacing the original zip file");
    }
    temp_path.clear();
    // The 1 is the new archive's split count, since the salvage writes a single file. Any splits
    // the old set had beyond it are removed.
    remove_splits_left_by_old_set(out_path, old_split_count, 1);
}

void write_log_totals() {
    FILE *log = run.frame.log_stream.get();
    if (log == nullptr)
        return;
    fprintf(log, "\nTotal %ld entries (", static_cast<long>(run.progress.files_total));
    print_size(log, run.progress.bytes_total);
    fputs(" bytes)", log);
    write_log_done_line(log);
}

}  // namespace

void announce_fix_mode() {
    if (!run.settings.messages_on)
        return;
    switch (run.settings.fix_mode) {
    case archive_fix::fix:
        emit_message_line("Fix archive (-F) - assume mostly intact archive", "");
        break;
    case archive_fix::fix_harder:
        emit_message_line("Fix archive (-FF) - salvage what can", "");
        break;
    case archive_fix::none:
        break;
    }
}

// Order matters: the temporary archive must be open before the scan copies entries into it, and
// the directory is written only after the scan has filled the entry list. The input is closed and
// the last interrupt is checked before the old archive is replaced.
void salvage_archive() {
    debug("Open zip file and create temp file (-FF)\n");
    const std::string out_path = run.settings.out_path.value_or("");
    probe_output(out_path, true);
    debug("Creating new zip file (-FF)\n");
    open_temporary_archive();
    // A failed scan ends the run with the scan's own code, naming the input archive rather than
    // the temporary file.
    if (engine_code code = scanzipf_reg(); code != code_ok)
        engine_fail(code, run.settings.archive_name.value_or("").c_str());
    write_salvaged_directory();
    close_temporary_archive();
    run.reader.input_archive_stream.close();
    last_interrupt_check();
    put_new_archive_in_place();
    write_log_totals();
    end_run(code_ok);
}

// The central directory and the end records of the new archive.
#include "archive/record_output.h"
#include "compress/entry_compression.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "phases/output_run.h"
#include "util/exit_codes.h"
#include "util/format_utils.h"

#include <cstdio>

namespace {

// Under -DF and -FS only the entries written in this run are listed (and
// those whose old data had to be copied over).
bool listed_in_new_archive(const zip_entry &entry) {
    if (!run.settings.difference_mode && !run.settings.filesync)
        return true;
    // copied_over is looked up by entry address, so an entry must keep its place in the list
    // between copying and this check.
    return entry.mark == entry_mark::act || run.output_run.copied_over.count(&entry) != 0;
}

void write_totals_line(const central_totals &totals) {
    // snprintf cuts a longer line rather than writing past the 160 bytes.
    char text[160];
    snprintf(text, sizeof text, "total bytes=%s, compressed=%s -> %d%% savings\n",
             format_offset_unsigned(totals.uncompressed).c_str(),
             format_offset_unsigned(totals.compressed).c_str(),
             compression_percent(totals.uncompressed, totals.compressed));
    if (run.settings.verbosity > 0 && run.frame.message_stream != nullptr) {
        fputs(text, run.frame.message_stream);
        fflush(run.frame.message_stream);
    }
    if (run.settings.log_info && run.frame.log_stream) {
        fputs(text, run.frame.log_stream.get());
        fflush(run.frame.log_stream.get());
    }
}

}  // namespace

int write_central_headers(std::list<zip_entry> &entries, const std::function<bool(const zip_entry &)> &listed,
                          central_totals &totals) {
    // Reset so that a reused struct starts from zero. The directory begins wherever the output
    // stands now.
    totals = central_totals{};
    totals.directory_offset = run.output.output_offset();
    for (zip_entry &entry : entries) {
        if (!listed(entry))
            continue;
        int result = write_central_header(entry);
        // A failing header stops the loop at once; the totals then cover only the entries before
        // it, and the caller ends the run.
        if (result != code_ok)
            return result;
        totals.uncompressed += entry.uncompressed_size;
        totals.compressed += entry.compressed_size;
        totals.entries++;
    }
    // Example: offsets of 1000 before and 1460 after give a directory of 460 bytes.
    totals.directory_size = run.output.output_offset() - totals.directory_offset;
    return code_ok;
}

int write_end_records_for(const central_totals &totals) {
    // The archive comment is the reader's, which read_comments may already have replaced under -z.
    return write_end_records(totals.entries, totals.directory_size, totals.directory_offset,
                             run.reader.archive_comment);
}

void write_central_directory() {
    debug_line("sd: Writing central directory\n");
    central_totals totals;
    int result = write_central_headers(run.entries.entry_list, listed_in_new_archive, totals);
    if (result != code_ok)
        engine_fail(static_cast<engine_code>(result), run.output.temp_archive_path.c_str());
    // Counts only listed entries, so under -DF or -FS a run that lists none warns even when the
    // entry list holds entries.
    if (totals.entries == 0)
        emit_warning("zip file empty", "");
    // Built only when a verbose message or -li could show it; write_totals_line checks each
    // destination again.
    if (run.settings.verbosity > 0 || run.settings.log_info)
        write_totals_line(totals);
    debug_line("sd: Writing end of central directory\n");
    result = write_end_records_for(totals);
    if (result != code_ok)
        engine_fail(static_cast<engine_code>(result), run.output.temp_archive_path.c_str());
}

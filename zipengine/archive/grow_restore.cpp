// engine_fail's restore of an archive grown in place.
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "phases/output_run.h"
#include "archive/grow_restore.h"
#include "util/exit_codes.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <stdio_ext.h>
#include <unistd.h>

// The entries this run added lie where the old directory goes back, so only
// the entries read from the archive are listed again. Whatever the failed
// run left (in the stream's buffer and in the file) is dropped first: the
// file is cut back to the old directory's offset, so on a full disk the
// restore fits where the old archive did; readers that look for the end
// records at the file's end find them there.
void restore_grown_archive() {
    archive_writer &output = run.output;
    FILE *stream = output.temp_archive_stream.get();
    if (stream == nullptr)
        return;
    const uint64_t directory = run.reader.central_dir_offset;
    __fpurge(stream);
    clearerr(stream);
    if (ftruncate(fileno(stream), static_cast<off_t>(directory)) != 0 ||
        fseeko(stream, static_cast<off_t>(directory), SEEK_SET) != 0)
        engine_fail(code_write, output.temp_archive_path.c_str());
    output.start_at(directory);
    // The directory is written afresh: what the failed run's directory
    // counted does not belong to it.
    output.central_dir_start_split = output_position::no_split;
    output.central_dir_start_offset = 0;
    output.central_entries_this_split = 0;
    output.central_entries_written = 0;

    std::list<zip_entry> &entries = run.entries.entry_list;
    const size_t old_count = std::min(run.output_run.old_entry_count, entries.size());
    const zip_entry *first_added = old_count == entries.size() ? nullptr : &*std::next(entries.begin(), static_cast<long>(old_count));
    bool in_old = true;
    central_totals totals;
    int result = write_central_headers(
        entries,
        [&](const zip_entry &entry) {
            if (&entry == first_added)
                in_old = false;
            return in_old;
        },
        totals);
    if (result == code_ok)
        result = write_end_records_for(totals);
    if (result != code_ok)
        engine_fail(static_cast<engine_code>(result), output.temp_archive_path.c_str());
    if (!cut_after_position(stream))
        engine_fail(code_write, output.temp_archive_path.c_str());
}

#include "archive/kept_entries.h"

#include "archive/entry_copy.h"
#include "archive/input_splits.h"
#include "archive/kernel_copy.h"
#include "archive/record_output.h"
#include "frame/run_frame.h"
#include "frame/run_signals.h"
#include "frame/run_state.h"
#include "zip_records.h"

#include <cstdio>
#include <optional>

namespace {

// Planned copies held at once before they are written.
constexpr size_t held_entries = 4096;

archive_input &input() { return run.reader.input_archive_stream; }

// A copy that puts the entry's old header and data into the new archive
// as they lie (plan_copies_verbatim).
struct verbatim_entry {
    zip_entry *central;
    std::vector<unsigned char> header;
    bool zip64;  // what putlocal sets for it

    uint64_t length() const { return header.size() + central->compressed_size; }
};

// Verbatim entries one right after the other on one input split, not
// written yet: the range [start, end) of that split.
struct verbatim_run {
    uint64_t split = 0;
    uint64_t split_size = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    std::vector<verbatim_entry> entries;
};

// The input stands on the given split (open again if a failure closed it).
bool input_on_split(uint64_t split) {
    if (input().is_open() && run.reader.input_split_number == split)
        return true;
    input().close();
    run.reader.input_split_number = split;
    return input().open(input_split_path(run.settings.in_path.value_or(""), split));
}

// The ordinary copy of a planned entry, from its data on (after a kernel
// copy the input may stand elsewhere).
template <typename write_copy>
engine_code ordinary_copy(zip_entry &central, uint64_t data_offset, zip_entry *&failed, write_copy write) {
    engine_code code = code_read;
    if (input_on_split(central.disk_start) && input().seek(data_offset))
        code = write();
    if (code != code_ok)
        failed = &central;
    return code;
}

// Puts the output back to where the writer's count says it stands, after
// a kernel copy that went further.
void return_output_to_count() {
    FILE *stream = run.output.temp_archive_stream.get();
    if (stream == nullptr || fflush(stream) != 0 ||
        fseeko(stream, static_cast<off_t>(run.output.split_bytes_written), SEEK_SET) != 0)
        engine_fail(code_write, "seek failed on output file");
}

// Writes the held entries: all in one kernel copy, and where the kernel
// refuses or stops short, the rest one by one the ordinary way.
engine_code write_run(verbatim_run &held, zip_entry *&failed) {
    if (held.entries.empty())
        return code_ok;
    std::vector<verbatim_entry> entries = std::move(held.entries);
    held.entries.clear();
    uint64_t moved = 0;
    if (input_on_split(held.split) && input().seek(held.start))
        moved = copy_archive_data_in_kernel(input(), held.end - held.start);
    uint64_t done = 0;
    bool ordinary = false;
    for (verbatim_entry &entry : entries) {
        if (!ordinary && done + entry.length() <= moved) {
            count_verbatim_copy(*entry.central, entry.header.size(), entry.zip64);
            done += entry.length();
            continue;
        }
        if (!ordinary && moved > done)
            return_output_to_count();
        ordinary = true;
        const uint64_t data_offset = held.start + done + entry.header.size();
        done += entry.length();
        const auto write = [&] { return write_verbatim_copy(*entry.central, entry.header, entry.zip64); };
        if (engine_code code = ordinary_copy(*entry.central, data_offset, failed, write); code != code_ok)
            return code;
    }
    return code_ok;
}

}  // namespace

engine_code copy_kept_entries(const std::vector<zip_entry *> &entries, zip_entry *&failed) {
    // Salvaged entries (-FF) take what their local headers say: zipcopy's.
    if (run.settings.fix_mode == archive_fix::fix_harder) {
        for (zip_entry *central : entries) {
            check_interrupt();
            if (engine_code code = zipcopy(*central); code != code_ok) {
                failed = central;
                return code;
            }
        }
        return code_ok;
    }
    verbatim_run held;
    for (zip_entry *central : entries) {
        check_interrupt();
        if (!held.entries.empty() && (central->disk_start != held.split || held.entries.size() >= held_entries))
            if (engine_code code = write_run(held, failed); code != code_ok)
                return code;
        entry_copy_plan plan;
        if (engine_code code = plan_entry_copy(*central, plan, header_reading::at_offset); code != code_ok) {
            if (engine_code earlier = write_run(held, failed); earlier != code_ok)
                return earlier;
            failed = central;
            return code;
        }
        // The held entries go out before this one, whichever way it goes.
        bool zip64 = false;
        const uint64_t ahead = held.entries.empty() ? 0 : held.end - held.start;
        const bool verbatim = plan_copies_verbatim(*central, plan, zip64, ahead);
        const uint64_t at = plan.old_header_offset;
        verbatim_entry entry{central, std::move(plan.old_header), zip64};
        if (verbatim && !held.entries.empty() && at != held.end)
            if (engine_code code = write_run(held, failed); code != code_ok)
                return code;
        if (verbatim && held.entries.empty()) {
            const std::optional<uint64_t> size = kernel_copy_source_size(input());
            held.split = central->disk_start;
            held.split_size = size.value_or(0);
            held.start = held.end = at;
        }
        // The data must end on this split: a kernel copy does not run on
        // into the next.
        if (verbatim && at + entry.length() <= held.split_size) {
            held.end += entry.length();
            held.entries.push_back(std::move(entry));
            continue;
        }
        if (engine_code code = write_run(held, failed); code != code_ok)
            return code;
        const auto write = [&] {
            return verbatim ? write_verbatim_copy(*central, entry.header, zip64) : write_planned_copy(*central, plan);
        };
        if (engine_code code = ordinary_copy(*central, at + entry.header.size(), failed, write); code != code_ok)
            return code;
    }
    return write_run(held, failed);
}

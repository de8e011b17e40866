// The output run's walks: the old entries, each written, copied, deleted
// or dropped as its mark and the run's action say, then the new files.
#include "archive/archive_writer.h"
#include "archive/entry_copy.h"
#include "archive/kept_entries.h"
#include "compress/entry_compression.h"
#include "frame/progress.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "phases/output_run.h"
#include "selection/name_selection.h"
#include "util/exit_codes.h"
#include "util/format_utils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t size_missing = UINT64_MAX;

// Results of compress_entry that are not failures of the run.
constexpr int file_unreadable = code_open;
constexpr int name_kind_clash = -1;

enum class old_entry_case { replace, copy, remove, drop, sync_delete, keep };

old_entry_case case_of(const zip_entry &entry) {
    const engine_settings &settings = run.settings;
    const bool act = entry.mark == entry_mark::act;
    if (act) {
        switch (settings.run_action) {
        case archive_action::delete_entries: return old_entry_case::remove;
        case archive_action::copy_entries: return old_entry_case::copy;
        default: return old_entry_case::replace;
        }
    }
    if (settings.run_action == archive_action::copy_entries)
        return old_entry_case::drop;
    if (settings.filesync)
        return old_entry_case::sync_delete;
    return old_entry_case::keep;
}

std::string line(const char *prefix, const std::string &name) { return prefix + name; }

// " (size)" after a name with -du.
std::string with_size(const char *prefix, const zip_entry &entry) {
    std::string text = line(prefix, entry.display_name);
    if (run.settings.display_usize)
        text += " (" + size_4_text(entry.uncompressed_size) + ")";
    return text;
}

void end_line() { emit_message("", 1); }

// A whole progress line on both streams, as the running statistics go.
void complete_line(const std::string &text) { finish_progress_line(text.c_str(), text.c_str()); }

void copy_unchanged(zip_entry &entry) {
    engine_code result = zipcopy(entry);
    if (result != code_ok)
        engine_fail(static_cast<engine_code>(result), format_message("was copying %s", entry.display_name.c_str()));
}

// The system's text for the failed access, on the process's standard error
// as perror writes it.
void report_failed_access(const char *what, int failure_errno) {
    fprintf(stderr, "%s: %s\n", what, strerror(failure_errno));
    fflush(stderr);
}

void must_match_fails(const zip_entry &entry) {
    if (run.settings.must_match)
        engine_fail(code_open, format_message("was zipping %s", entry.disk_name.c_str()));
}

// How compress_entry's result is reported. A file the run could not read
// is no failure: its warnings are written and false comes back.
struct compress_report {
    const char *failure_name;   // names the file in "was zipping %s"
    const char *access_prefix;  // starts the perror-style line on standard error
    bool system_text_in_log;    // the log gets "zip warning: <system text>"
};

bool compressed(zip_entry &entry, const compress_report &report) {
    errno = 0;
    int result = compress_entry(entry);
    int failure_errno = errno;
    if (result == code_ok)
        return true;
    end_line();
    if (result != file_unreadable && result != name_kind_clash)
        engine_fail(static_cast<engine_code>(result), format_message("was zipping %s", report.failure_name));
    run.output_run.some_input_unreadable = true;
    if (result == file_unreadable) {
        report_failed_access(report.access_prefix, failure_errno);
        if (report.system_text_in_log && run.frame.log_stream) {
            fprintf(run.frame.log_stream.get(), "zip warning: %s\n", strerror(failure_errno));
            fflush(run.frame.log_stream.get());
        }
        emit_warning("could not open for reading: ", entry.display_name.c_str());
        must_match_fails(entry);
    } else {
        emit_warning("file and directory with the same name: ", entry.display_name.c_str());
    }
    return false;
}

// Takes the local flags and extra block of the old entry's local header,
// which the compressor merges with the new ones.
void take_local_header(zip_entry &entry) {
    zip_entry local;
    engine_code result = read_local_header(local, entry);
    if (result == code_ok) {
        entry.local_flags = local.local_flags;
        entry.local_extra = std::move(local.local_extra);
        return;
    }
    // A quit at the missing-split prompt ends the run like any other quit.
    if (result == code_abort)
        engine_fail(code_abort, "user requested abort");
    emit_warning("could not read local entry information: ", entry.display_name.c_str());
    entry.local_flags = entry.flags;
    entry.local_extra.clear();
}

void replace_entry(zip_entry &entry) {
    const engine_settings &settings = run.settings;
    const uint64_t planned = entry.uncompressed_size == size_missing ? 0 : entry.uncompressed_size;
    const bool unchanged = settings.filesync && entry.current;
    if (!(unchanged && settings.verbosity == 0))
        show_running_stats();
    if (settings.run_action == archive_action::freshen) {
        std::string text = line("freshening: ", entry.display_name);
        progress_piece(text.c_str(), text.c_str());
    } else if (unchanged) {
        if (settings.verbosity > 0)
            progress_piece(line("      ok: ", entry.display_name).c_str(),
                           line(" current: ", entry.display_name).c_str());
    } else {
        std::string text = line("updating: ", entry.display_name);
        progress_piece(text.c_str(), text.c_str());
    }
    take_local_header(entry);

    if (unchanged) {
        copy_unchanged(entry);
        end_line();
    } else if (!compressed(entry, {entry.disk_name.c_str(), entry.display_name.c_str(), false})) {
        emit_warning("will just copy entry over: ", entry.display_name.c_str());
        if (entry.archived_size)
            entry.uncompressed_size = *entry.archived_size;
        copy_unchanged(entry);
        entry.mark = entry_mark::keep;
        // Its old data is in the new archive: it stays listed (also under
        // -FS), and -m leaves its file alone.
        run.output_run.copied_over.insert(&entry);
    }
    progress_state &progress = run.progress;
    progress.files_done++;
    run.output_run.good_bytes_done += entry.uncompressed_size == size_missing ? 0 : entry.uncompressed_size;
    progress.bytes_done += planned;
}

// Rewinds the output to where it stood before a failed copy, so nothing of
// the bad entry stays behind and no good entry is overwritten.
struct output_mark {
    uint64_t split_number;
    uint64_t split_bytes;
};

output_mark note_output() {
    const archive_writer &output = run.output;
    return {output.output_split_number, output.split_bytes_written};
}

void rewind_output(const output_mark &mark, engine_code result) {
    archive_writer &output = run.output;
    if (output.output_split_number != mark.split_number || !output.rewind_to(mark.split_bytes))
        engine_fail(static_cast<engine_code>(result), "could not seek in output file");
}

// Returns true when the entry stays in the new archive.
bool copy_entry(zip_entry &entry) {
    show_running_stats();
    uint64_t &skip_split = run.reader.skip_split;
    if (skip_split != entry.disk_start + 1)
        skip_split = 0;
    bool kept = true;
    if (skip_split != 0) {
        std::string text = line(" skipping: ", entry.display_name);
        finish_progress_line(text.c_str(), text.c_str());
        kept = false;
    } else {
        std::string text = with_size(" copying: ", entry);
        progress_piece(text.c_str(), text.c_str());
        const output_mark before = note_output();
        engine_code result = zipcopy(entry);
        if (result == code_abort)
            engine_fail(code_abort, "user requested abort");
        if (result != code_ok) {
            if (run.settings.fix_mode != archive_fix::fix) {
                format_message("was copying %s", entry.display_name.c_str());
                std::string context = run.frame.message_text;
                emit_warning("(try -F to attempt to fix)", "");
                engine_fail(static_cast<engine_code>(result), context.c_str());
            }
            rewind_output(before, result);
            emit_warning("bad - skipping: ", entry.display_name.c_str());
            kept = false;
        } else {
            end_progress_lines();
        }
    }
    progress_state &progress = run.progress;
    progress.files_done++;
    (kept ? run.output_run.good_bytes_done : run.output_run.bad_bytes_done) += entry.compressed_size;
    progress.bytes_done += entry.compressed_size;
    return kept;
}

void delete_entry(const zip_entry &entry) {
    show_running_stats();
    complete_line(with_size("deleting: ", entry));
    run.progress.files_done++;
    run.output_run.good_bytes_done += entry.compressed_size;
    run.progress.bytes_done += entry.compressed_size;
}

void sync_delete_entry(const zip_entry &entry) {
    show_blank_running_stats();
    complete_line(with_size("deleting: ", entry));
}

// Copies the consecutive entries the run keeps from it on (none when the
// archive grows in place or under -DF); returns the first entry after them.
std::list<zip_entry>::iterator copy_kept_run(std::list<zip_entry>::iterator it, std::list<zip_entry>::iterator end) {
    std::vector<zip_entry *> kept;
    for (; it != end && case_of(*it) == old_entry_case::keep; ++it)
        kept.push_back(&*it);
    check_interrupt();
    if (run.settings.grow_archive || run.settings.difference_mode)
        return it;
    zip_entry *failed = nullptr;
    engine_code result = copy_kept_entries(kept, failed);
    if (result != code_ok)
        engine_fail(result, format_message("was copying %s", failed->display_name.c_str()));
    return it;
}

}  // namespace

void walk_old_entries() {
    std::list<zip_entry> &entries = run.entries.entry_list;
    if (!entries.empty())
        debug_line("sd: Going through old zip file\n");
    for (auto it = entries.begin(); it != entries.end();) {
        if (case_of(*it) == old_entry_case::keep) {
            it = copy_kept_run(it, entries.end());
            continue;
        }
        check_interrupt();
        zip_entry &entry = *it;
        bool stays = true;
        switch (case_of(entry)) {
        case old_entry_case::replace:
            replace_entry(entry);
            break;
        case old_entry_case::copy:
            stays = copy_entry(entry);
            break;
        case old_entry_case::remove:
            delete_entry(entry);
            stays = false;
            break;
        case old_entry_case::drop:
            stays = false;
            break;
        case old_entry_case::sync_delete:
            sync_delete_entry(entry);
            break;
        case old_entry_case::keep:  // copied above, a run at a time
            break;
        }
        it = stays ? std::next(it) : entries.erase(it);
    }
    run.output_run.old_entry_count = entries.size();
}

void walk_new_files() {
    debug_line("sd: Zipping up new entries\n");
    name_selection_state &names = run.names;
    // Files from `it` to `ahead` (lead of them) were offered to be
    // compressed ahead; the window takes more as entries are done.
    found_iterator ahead = names.found_list.begin();
    size_t lead = 0;
    for (auto it = names.found_list.begin(); it != names.found_list.end();) {
        check_interrupt();
        if (lead == 0)
            ahead = it;
        for (; ahead != names.found_list.end() && compress_ahead_has_room(); ++ahead, ++lead)
            compress_ahead(ahead->disk_name, ahead->size);
        found_file &found = *it;
        zip_entry entry;
        entry.disk_name = found.disk_name;
        entry.stored_name = found.stored_name;
        entry.external_name = found.external_name;
        entry.display_name = found.display_name;
        if (found.utf8_name && !string_is_ascii(found.utf8_name->c_str()))
            entry.utf8_name = found.utf8_name;
        entry.mark = entry_mark::act;
        entry.dos_flag = found.dos_flag;

        show_running_stats();
        std::string text = line("  adding: ", entry.display_name);
        progress_piece(text.c_str(), text.c_str());
        const bool written = compressed(entry, {entry.display_name.c_str(), "zip warning", true});
        const uint64_t size = found.size < 0 ? 0 : static_cast<uint64_t>(found.size);
        progress_state &progress = run.progress;
        if (!written) {
            progress.files_done++;
            progress.bytes_done += size;
            run.output_run.skipped_files++;
            run.output_run.bad_bytes_done += size;
        } else {
            progress.files_done++;
            run.output_run.good_bytes_done += entry.uncompressed_size;
            progress.bytes_done += size;
            run.entries.entry_list.push_back(std::move(entry));
        }
        if (lead > 0)
            --lead;
        it = remove_found(it);
    }
}

void report_unreadable_files() {
    const output_run_state &state = run.output_run;
    if (state.skipped_files == 0)
        return;
    char text[256];
    snprintf(text, sizeof text,
             "\nzip warning: Not all files were readable\n  files/entries read:  %lu (%s bytes)  skipped:  %lu (%s bytes)",
             static_cast<unsigned long>(run.progress.files_total - state.skipped_files),
             size_4_text(state.good_bytes_done).c_str(), static_cast<unsigned long>(state.skipped_files),
             size_4_text(state.bad_bytes_done).c_str());
    FILE *messages = run.frame.message_stream;
    if (run.settings.messages_on && messages != nullptr) {
        fprintf(messages, "%s\n", text);
        fflush(messages);
    }
    if (run.frame.log_stream) {
        fputs(text, run.frame.log_stream.get());
        fflush(run.frame.log_stream.get());
    }
}

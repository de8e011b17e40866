// -sf, -su and -sU: what the run would work on, instead of working.
#include "phases/update_run.h"

#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "names/name_encoding.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

// Where the listing goes: the message stream in the modes that show it,
// the log always.
struct listing_streams {
    FILE *messages = nullptr;
    FILE *log = nullptr;
};

// One listed line: the prefix, the name, a line end.
void put_line(FILE *stream, const char *prefix, const std::string &name) {
    // A null stream writes nothing. This is how the log-only modes pass no message stream, and how
    // a run without a log passes none.
    if (stream != nullptr)
        fprintf(stream, "%s%s\n", prefix, name.c_str());
}

// first_name_position 0 means no names were given, so the whole archive is listed. Otherwise the
// header follows the action, and add and update share the last header.
const char *listing_header() {
    if (run.settings.first_name_position == 0)
        return "Archive contains:\n";
    switch (run.settings.run_action) {
    case archive_action::delete_entries: return "Would Delete:\n";
    case archive_action::freshen: return "Would Freshen:\n";
    case archive_action::copy_entries: return "Would Copy:\n";
    case archive_action::add:
    case archive_action::update: break;
    }
    return "Would Add/Update:\n";
}

// The plain name modes fall through so the same line reaches the log. The unicode-only modes
// return early, and only the names_and_unicode modes go on to the escaped line after the switch.
void list_entry(const zip_entry &entry, show_files mode, FILE *messages, FILE *log) {
    switch (mode) {
    case show_files::names:
    case show_files::names_and_unicode:
        put_line(messages, "  ", entry.display_name);
        [[fallthrough]];
    case show_files::names_to_log:
    case show_files::names_and_unicode_to_log:
        put_line(log, "  ", entry.display_name);
        break;
    case show_files::unicode:
    case show_files::unicode_to_log: {
        // Falls back to display_name when the entry has no Unicode name, so every entry gets
        // exactly one line.
        const std::string &name = entry.unicode_display_name ? *entry.unicode_display_name : entry.display_name;
        if (mode == show_files::unicode)
            put_line(messages, "  ", name);
        put_line(log, "  ", name);
        return;
    }
    case show_files::none: return;
    }
    if ((mode == show_files::names_and_unicode || mode == show_files::names_and_unicode_to_log) &&
        entry.unicode_display_name) {
        if (mode == show_files::names_and_unicode)
            put_line(messages, "     Escaped Unicode:  ", *entry.unicode_display_name);
        put_line(log, "     Escaped Unicode:  ", *entry.unicode_display_name);
    }
}

// With escape_unicode set, the escaped form of the external name is used when the conversion
// yields one; otherwise the display name is kept.
std::string found_file_listed_name(const found_file &record) {
    if (run.settings.escape_unicode) {
        if (std::optional<std::string> escaped = local_to_escaped_form(record.external_name.c_str()))
            return *escaped;
    }
    return record.display_name;
}

} // namespace

void list_planned_work() {
    engine_settings &s = run.settings;
    frame_state &frame = run.frame;
    show_files mode = s.show_files_mode;
    // Only the three modes without _to_log write to the message stream. The other modes pass null,
    // and put_line then skips that stream.
    bool shown = mode == show_files::names || mode == show_files::names_and_unicode || mode == show_files::unicode;
    FILE *messages = shown ? frame.message_stream : nullptr;
    FILE *log = frame.log_stream.get();

    const char *header = listing_header();
    if (shown && s.messages_on && messages != nullptr) {
        end_message_line();
        fputs(header, messages);
    }
    if (log != nullptr) {
        end_log_line();
        fputs(header, log);
    }

    // Without names every entry is counted. With names, entries marked keep are left out, so only
    // those the run would act on are listed and totalled.
    bool everything = s.first_name_position == 0;
    uint64_t count = 0;
    uint64_t bytes = 0;
    for (const zip_entry &entry : run.entries.entry_list) {
        if (!everything && entry.mark == entry_mark::keep)
            continue;
        ++count;
        bytes += entry.uncompressed_size;
        list_entry(entry, mode, messages, log);
    }
    for (const found_file &record : run.names.found_list) {
        ++count;
        // A negative size is not added to the byte total.
        if (record.size > 0)
            bytes += static_cast<uint64_t>(record.size);
        std::string name = found_file_listed_name(record);
        put_line(messages, "  ", name);
        put_line(log, "  ", name);
    }
    // The total goes to the message stream when messages are on, or when there is no log, so it is
    // always written somewhere.
    if ((s.messages_on || log == nullptr) && frame.message_stream != nullptr)
        fprintf(frame.message_stream, "Total %" PRIu64 " entries (%" PRIu64 " bytes)\n", count, bytes);
    if (log != nullptr)
        fprintf(log, "Total %" PRIu64 " entries (%" PRIu64 " bytes)\n", count, bytes);
    // Nothing was written: no moved file is deleted, the archive's time
    // stays as it is.
    s.move_files = false;
    s.archive_time_latest = false;
    // end_run ends the run with code 0 before any output is prepared, so the archive is never
    // touched.
    end_run(code_ok);
}

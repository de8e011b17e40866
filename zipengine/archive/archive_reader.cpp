#include "archive/archive_reader.h"

#include "archive/central_directory.h"
#include "archive/directory_location.h"
#include "archive/entry_list.h"
#include "format/extra_fields.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "phases/fix_modes.h"
#include "util/format_utils.h"

#include <cerrno>
#include <cstdio>

namespace {

bool fixing() { return run.settings.fix_mode == archive_fix::fix; }
bool salvaging() { return run.settings.fix_mode == archive_fix::fix_harder; }

enum class archive_presence { readable, absent, unreadable };

// Only an archive that is not there is a new one: one that is there but
// cannot be read must not be replaced by an archive of the new files alone.
archive_presence archive_presence_of(const std::optional<std::string> &name) {
    if (!name || name->empty() || *name == "-")
        return archive_presence::absent;
    FILE *test = fopen(name->c_str(), "rb");
    if (test == nullptr)
        return errno == ENOENT ? archive_presence::absent : archive_presence::unreadable;
    fclose(test);
    return archive_presence::readable;
}


// The count of the end records against the entries read. An old writer
// counted modulo 65536; under -F entries skipped as damaged make up the
// difference, so it only warns.
engine_code check_entry_count(uint64_t expected) {
    const uint64_t found = run.entries.entry_count();
    if (found == expected)
        return code_ok;
    emit_warning(format_message("expected %s entries but found %s", format_offset_unsigned(expected).c_str(),
                                format_offset_unsigned(found).c_str()),
                 "");
    if (found % 65536 == expected) {
        emit_warning("Off by mod 64KB - assume archive from old zip, continuing ...", "");
        return code_ok;
    }
    return fixing() ? code_ok : code_form;
}

engine_code read_archive() {
    end_record_values end;
    if (engine_code code = read_end_record(end); code != code_ok)
        return code;
    // A count of 0 from a writer that counted modulo 65536 is told apart
    // by the directory's size.
    if (end.total_entries == 0 && end.directory_size == 0)
        return code_ok;
    directory_location where;
    if (engine_code code = locate_directory(end, where); code != code_ok)
        return code;
    engine_code code = read_central_directory(where);
    if (code == code_ok)
        code = check_entry_count(where.total_entries);
    if (run.entries.entry_count() > 0)
        sort_entry_lookups();
    return code;
}

}  // namespace

engine_code scanzipf_reg() {
    const engine_settings &settings = run.settings;
    archive_reader_state &reader = run.reader;
    reader.archive_comment.clear();
    reader.preamble_length = 0;
    reader.archive_exists = 0;
    run.entries.entries_by_name.clear();
    run.entries.entries_by_unicode_name.clear();
    run.entries.entry_list.clear();

    const archive_presence presence = archive_presence_of(settings.archive_name);
    if (presence == archive_presence::unreadable && !salvaging())
        return code_open;
    if (presence != archive_presence::readable) {
        if (run.setup.archive_on_stdout || salvaging()) {
            if (salvaging())
                salvage_scan_archive();
            return code_ok;
        }
        if (settings.in_path == settings.out_path)
            return code_ok;
        if (fixing())
            emit_warning("No .zip file found\n        ",
                         "(If all you have are splits (.z01, .z02, ...) and no .zip, try -FF)");
        return code_open;
    }
    reader.archive_exists = 1;
    if (salvaging()) {
        salvage_scan_archive();
        return code_ok;
    }
    engine_code code = read_archive();
    reader.input_archive_stream.close();
    return code;
}

int get_entry_unix_mtime(const zip_entry &entry, time_t &access, time_t &modification, time_t &creation) {
    extra_field_times times;
    int found = 0;
    if (!entry.local_extra.empty())
        found = parse_time_extra_fields(entry.local_extra.data(), entry.local_extra.size(), false, times);
    if (found == 0 && !entry.central_extra.empty())
        found = parse_time_extra_fields(entry.central_extra.data(), entry.central_extra.size(), true, times);
    access = times.access;
    modification = times.modification;
    creation = times.creation;
    return found;
}

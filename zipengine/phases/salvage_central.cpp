// The salvage scan's central directory headers: what belongs only there
// (attributes, comment, central extra field) goes to the entry copied under
// the same name and time, whose local header is then written again.
#include "phases/salvage_scan.h"

#include "archive/entry_list.h"
#include "archive/record_output.h"
#include "format/extra_fields.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "zip_records.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zr = zip_records;

namespace {

// Central header fields after the signature.
constexpr size_t central_values = zr::central_header_size - 4;
constexpr uint32_t dos_time_bits = 0xFFFFFFFFu;
constexpr uint16_t zip64_version_needed = 45;

struct central_values_read {
    uint16_t version_made_by = 0;
    uint16_t flags = 0;
    uint32_t dos_time = 0;
    uint32_t crc = 0;
    uint16_t internal_attributes = 0;
    uint32_t external_attributes = 0;
    std::string name;
    std::vector<unsigned char> extra;
    std::string comment;
};

const char *read_failure_text() {
    return run.reader.input_archive_stream.failed() ? strerror(errno) : "unexpected end of file";
}

void skip_entry(salvage_scan &scan) {
    emit_warning("skipping this entry...", "");
    scan.central_seen = true;
}

// Reads the header after its signature; false (after the warnings) when it
// cannot be used.
bool read_central_header(central_values_read &header, salvage_scan &scan) {
    archive_input &input = run.reader.input_archive_stream;
    unsigned char fixed[central_values];
    if (!input.read_exact(fixed, sizeof fixed)) {
        emit_warning("reading central directory: ", read_failure_text());
        emit_warning("bad archive - error reading central directory", "");
        skip_entry(scan);
        return false;
    }
    auto at = [&](size_t field) { return fixed + field - 4; };
    namespace ch = zr::central_header;
    header.version_made_by = zr::get16(at(ch::version_made_by));
    header.flags = zr::get16(at(ch::flags));
    header.dos_time = zr::get32(at(ch::dos_time));
    header.crc = zr::get32(at(ch::crc32));
    header.internal_attributes = zr::get16(at(ch::internal_attributes));
    header.external_attributes = zr::get32(at(ch::external_attributes));
    const size_t name_length = zr::get16(at(ch::name_length));
    const size_t extra_length = zr::get16(at(ch::extra_length));
    const size_t comment_length = zr::get16(at(ch::comment_length));
    if (name_length == 0) {
        emit_warning("zero-length name for entry #",
                     format_message("%lu", static_cast<unsigned long>(run.entries.entry_count() + 1)));
        skip_entry(scan);
        return false;
    }
    if (!input.read_block(header.name, name_length) || !input.read_block(header.extra, extra_length) ||
        !input.read_block(header.comment, comment_length)) {
        emit_warning("error reading entry:  ", read_failure_text());
        skip_entry(scan);
        return false;
    }
    return true;
}

// The copied entry of that name and DOS time; of several copies of one name,
// the first in name order with the time.
zip_entry *find_copied_entry(const central_values_read &header) {
    std::vector<zip_entry *> &sorted = run.entries.entries_by_name;
    const char *name = header.name.c_str();
    auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                               [](const zip_entry *entry, const char *key) { return cmp_key_to_entry(key, entry) > 0; });
    for (; it != sorted.end() && cmp_key_to_entry(name, *it) == 0; ++it)
        if (((*it)->dos_time & dos_time_bits) == header.dos_time)
            return *it;
    return nullptr;
}

// Writes the entry's local header again, over the one its copy wrote. The
// header's Zip64 field is the entry's own, not that of the entry copied
// last. A header that would change its length (a name or field that only
// the central header gave) is refused by the writer, since it would run
// into the entry's data; the entry then stays as its header says.
// Sizes past 4 GiB that a header without a Zip64 field cannot hold stay in
// the entry's descriptor alone (a streamed Zip64 entry may be written so):
// that header gives them as unknown, and the version its central one needs.
engine_code rewrite_local_header(zip_entry &entry) {
    archive_writer &output = run.output;
    const bool zip64_field = find_extra_field(zr::extra_tag::zip64, entry.local_extra).has_value();
    const bool big = entry.compressed_size > UINT32_MAX || entry.uncompressed_size > UINT32_MAX;
    const bool sizes_in_descriptor = big && !zip64_field && (entry.local_flags & zr::flag_data_descriptor) != 0;
    FILE *stream = output.temp_archive_stream.get();
    const off_t back = ftello(stream);
    if (back < 0 || fseeko(stream, static_cast<off_t>(entry.header_offset), SEEK_SET) != 0) {
        run.reader.input_archive_stream.close();
        emit_warning("writing archive seek: ", strerror(errno));
        return code_write;
    }
    output.entry_needs_zip64 = zip64_field;
    zip_entry as_copied = entry;
    int result = code_ok;
    if (sizes_in_descriptor) {
        entry.version_needed = std::max<uint16_t>(entry.version_needed, zip64_version_needed);
        zip_entry header = entry;
        header.compressed_size = 0;
        header.uncompressed_size = 0;
        result = putlocal(header, true);
        header.compressed_size = entry.compressed_size;
        header.uncompressed_size = entry.uncompressed_size;
        entry = std::move(header);
    } else {
        result = putlocal(entry, true);
    }
    if (result == code_logic)
        entry = std::move(as_copied);
    else if (result != code_ok)
        emit_warning("Error rewriting local header", "");
    if (fseeko(stream, back, SEEK_SET) != 0) {
        run.reader.input_archive_stream.close();
        emit_warning("write archive seek: ", strerror(errno));
        return code_write;
    }
    if (ftello(stream) != back) {
        run.reader.input_archive_stream.close();
        emit_warning("seek after local: ", strerror(errno));
        return code_write;
    }
    return code_ok;
}

// The entry takes what only its central header holds.
void take_central_values(zip_entry &entry, central_values_read &header) {
    if ((entry.crc & dos_time_bits) != header.crc)
        emit_warning(format_message("local (%lu) and cen (%lu) crc mismatch", static_cast<unsigned long>(entry.crc),
                                    static_cast<unsigned long>(header.crc)),
                     "");
    entry.version_made_by = header.version_made_by;
    entry.central_extra = std::move(header.extra);
    // The central header writer puts in a Zip64 field for the values that
    // need one; the old one would describe values its header no longer marks.
    remove_extra_field(zr::extra_tag::zip64, entry.central_extra);
    entry.comment = std::move(header.comment);
    entry.internal_attributes = header.internal_attributes;
    entry.external_attributes = header.external_attributes;
    entry.dos_flag = (header.version_made_by >> 8) == 0;
    if (run.settings.unicode_mismatch != unicode_mismatch_action::no_unicode && !entry.utf8_name) {
        // The copy's header may have lost bit 11 (it was written without a
        // UTF-8 name); the central header still tells.
        if ((entry.flags | header.flags) & zr::flag_utf8_name) {
            entry.utf8_name = entry.stored_name;
            entry.flags |= zr::flag_utf8_name;
            entry.local_flags |= zr::flag_utf8_name;
        } else {
            read_central_unicode_path(entry);
        }
    }
}

}  // namespace

engine_code salvage_central_header(salvage_scan &scan, const std::string &place) {
    const engine_settings &settings = run.settings;
    if (!scan.central_seen) {
        emit_message_line("Central Directory found...", "");
        if (run.entries.entry_count() > 0)
            sort_entry_lookups();
    }
    if (settings.verbosity > 0)
        emit_message(format_message(" Cen   %s: ", place.c_str()), 0);
    central_values_read header;
    if (!read_central_header(header, scan))
        return code_ok;
    zip_entry *entry = find_copied_entry(header);
    if (entry == nullptr) {
        emit_message_line(format_message("no local entry: %s", header.name.c_str()), "");
        scan.central_seen = true;
        return code_ok;
    }
    if (settings.verbosity > 0)
        emit_message(format_message("updating: %s", header.name.c_str()), 0);
    take_central_values(*entry, header);
    if (settings.verbosity > 0)
        warn_unusual_entry(*entry);
    engine_code code = rewrite_local_header(*entry);
    scan.central_seen = true;
    if (settings.verbosity > 0)
        emit_message("", 1);
    return code;
}

// The salvage scan's central directory headers: what belongs only there
// (attributes, comment, central extra field) goes to the entry copied under
// the same name and time, whose local header is then written again.
#include "phases/salvage_scan.h"

#include "archive/entry_list.h"
#include "archive/record_output.h"
#include "format/extra_fields.h"
#include "format/record_writers.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "util/run_failure.h"
#include "zip_records.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace zr = zip_records;

namespace {

// Central header fields after the signature.
constexpr size_t central_values = zr::central_header_size - 4;
constexpr uint32_t dos_time_bits = 0xFFFFFFFFu;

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

// Counts the bytes of a local header instead of writing them.
class header_length_sink final : public record_sink {
public:
    explicit header_length_sink(const output_position &position) : record_sink() {
        static_cast<output_position &>(*this) = position;
    }
    size_t length = 0;

    size_t write_archive_bytes(const void *, size_t size, write_kind) override { return length = size; }
    size_t rewrite_local_header(const void *, size_t size) override { return length = size; }
    void make_room_for_record(size_t) override {}
};

// The length the entry's local header would have if written again now, or
// 0 when it cannot be written at all.
size_t rewritten_header_length(const zip_entry &entry) {
    header_length_sink sink(run.output);
    zip_entry copy = entry;
    try {
        record_writer::local_header(sink, run_record_options(), copy, true);
    } catch (const run_failure &) {
        return 0;
    }
    return sink.length;
}

// The length of the local header its copy wrote at offset in the new
// archive, or 0 when it cannot be read back.
size_t written_header_length(FILE *stream, uint64_t offset) {
    unsigned char fixed[zr::local_header_size];
    if (fflush(stream) != 0 ||
        pread(fileno(stream), fixed, sizeof fixed, static_cast<off_t>(offset)) != static_cast<ssize_t>(sizeof fixed) ||
        !zr::has_signature(fixed, zr::local_header_sig))
        return 0;
    return zr::local_header_size + zr::get16(fixed + zr::local_header::name_length) +
           zr::get16(fixed + zr::local_header::extra_length);
}

// Writes the entry's local header again, over the one its copy wrote. The
// header's Zip64 field is the entry's own, not that of the entry copied
// last; a header that would not keep its length (a name or field that only
// the central header gave) stays as it was written, since it would run
// into the entry's data.
engine_code rewrite_local_header(zip_entry &entry) {
    archive_writer &output = run.output;
    FILE *stream = output.temp_archive_stream.get();
    output.entry_needs_zip64 = find_extra_field(zr::extra_tag::zip64, entry.local_extra).has_value();
    const size_t new_length = rewritten_header_length(entry);
    if (new_length == 0 || new_length != written_header_length(stream, entry.header_offset)) {
        emit_warning("local header would change its length - kept as copied: ", entry.display_name.c_str());
        return code_ok;
    }
    const off_t back = ftello(stream);
    if (back < 0 || fseeko(stream, static_cast<off_t>(entry.header_offset), SEEK_SET) != 0) {
        run.reader.input_archive_stream.close();
        emit_warning("writing archive seek: ", strerror(errno));
        return code_write;
    }
    // A rewrite adds no bytes to the archive.
    const uint64_t counted = output.output_offset;
    if (putlocal(entry, true) != 0)
        emit_warning("Error rewriting local header", "");
    output.output_offset = counted;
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
    entry.comment = std::move(header.comment);
    entry.internal_attributes = header.internal_attributes;
    entry.external_attributes = header.external_attributes;
    entry.dos_flag = (header.version_made_by >> 8) == 0;
    if (run.settings.unicode_mismatch != unicode_mismatch_action::no_unicode && !entry.utf8_name) {
        if (entry.flags & zr::flag_utf8_name)
            entry.utf8_name = entry.stored_name;
        else
            read_central_unicode_path(entry);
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

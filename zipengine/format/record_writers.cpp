/*
 * Builds the ZIP records an archive needs (local headers written first and rewritten in place,
 * data descriptors, central directory headers and the end records) and hands each one whole to a
 * record_sink. local_header decides per entry whether Zip64 is used and records that in
 * out.entry_needs_zip64, which data_descriptor and a later rewrite of the same header read back,
 * so an entry's header must be written before its descriptor or rewrite. central_header adds its
 * own Zip64 field to the central extra block and raises version_needed to match. end_records reads
 * the split and offset state the sink has gathered while the central directory was written.
 */
#include "format/record_writers.h"

#include "format/extra_fields.h"
#include "format/record_buffer.h"
#include "util/run_failure.h"
#include "zip_records.h"

#include <string>

namespace zr = zip_records;

namespace {

// Largest size or offset a 32-bit field can hold as itself; anything above needs a Zip64 value.
constexpr uint64_t max32 = 0xFFFFFFFFu;
// Version numbers are kept times ten: 45 is 4.5, which Zip64 needs, and 20 is 2.0.
constexpr uint16_t zip64_version_needed = 45;
constexpr uint16_t plain_version_needed = 20;
constexpr uint16_t zip64_end_made_by = 0x031F;  // Unix, version 3.1

void warn(const record_options &options, const char *text, const char *suffix) {
    if (options.warn != nullptr)
        options.warn(text, suffix);
}

// Warns with the entry's name, then ends the run by throwing run_failure with code_big; it never
// returns.
[[noreturn]] void refuse_big_entry(const record_options &options, const zip_entry &entry, const char *context) {
    warn(options, "Entry too big:", entry.display_name.c_str());
    throw run_failure{code_big, context, 0};
}

// True when either size exceeds 0xFFFFFFFF, e.g. a compressed size of 0x100000000 (4 GiB).
bool is_big(const zip_entry &entry) {
    return entry.compressed_size > max32 || entry.uncompressed_size > max32;
}

uint32_t low32(uint64_t value) { return static_cast<uint32_t>(value); }
// Values above max32 become the Zip64 marker: 0x100000000 gives the marker, while 0xFFFFFFFF stays
// 0xFFFFFFFF.
uint32_t saturated32(uint64_t value) { return value > max32 ? zr::zip64_marker32 : low32(value); }

// Which flags a header may set bit 11 in by itself.
enum class utf8_flag { only_if_set, set_in_flags, set_in_both };

// The name a header carries, with the -pp prefix in front: the UTF-8
// name, or the stored name with a Unicode Path field for the UTF-8 one.
// The field describes the name as written, prefix included, as readers
// check it. Without a UTF-8 name bit 11 is cleared.
std::string header_name(zip_entry &entry, const record_options &options, utf8_flag rule, extra_block &extra) {
    // Bit 11 of either flags word says the header's name is UTF-8.
    constexpr auto utf8_bit = zr::flag_utf8_name;
    const std::string prefix(options.path_prefix);
    // With no UTF-8 name, bit 11 is cleared in both flags words, so neither header can claim UTF-8
    // for a name in the local character set.
    if (!entry.utf8_name) {
        entry.flags &= static_cast<uint16_t>(~utf8_bit);
        entry.local_flags &= static_cast<uint16_t>(~utf8_bit);
        return prefix + entry.stored_name;
    }
    // set_in_flags and set_in_both turn bit 11 on; only_if_set keeps whatever flags the entry
    // already had.
    if (rule != utf8_flag::only_if_set)
        entry.flags |= utf8_bit;
    if (rule == utf8_flag::set_in_both)
        entry.local_flags |= utf8_bit;
    // The test reads entry.flags for both headers: once bit 11 is on there, the UTF-8 name itself
    // is written.
    if ((entry.flags & utf8_bit) != 0)
        return prefix + *entry.utf8_name;
    // Bit 11 is off, so the stored name goes out and the UTF-8 name rides in a Unicode Path field,
    // both with the prefix.
    put_extra_field(extra, make_unicode_path_field(prefix + entry.stored_name, prefix + *entry.utf8_name));
    return prefix + entry.stored_name;
}

// The local Zip64 field holds both sizes as 64-bit values, uncompressed first, after its tag and
// data length.
extra_block local_zip64_field(uint64_t uncompressed_size, uint64_t compressed_size) {
    record_buffer field;
    field.put16(zr::extra_tag::zip64);
    field.put16(static_cast<uint16_t>(zr::zip64_local_extra_data_size));
    field.put64(uncompressed_size);
    field.put64(compressed_size);
    return field.bytes();
}

// Any write shorter than the record gives code_temp (10); a full write gives code_ok.
int written_or_short(size_t written, size_t wanted) { return written < wanted ? code_temp : code_ok; }

// The central header finds a local header that lies there through a Zip64
// field, and so asks for version 4.5.
bool place_needs_zip64(const record_place &place) {
    return place.offset > max32 || place.split > zr::zip64_marker16;
}

}  // namespace

namespace record_writer {

int local_header(record_sink &out, const record_options &options, zip_entry &entry, bool rewrite,
                 header_sizes sizes) {
    // A disk name of "-" marks standard input.
    const bool from_stdin = entry.disk_name == "-";
    // The size is not known before the data of standard input are written.
    const bool zip64_by_choice = options.zip64_always || (!options.zip64_never && from_stdin);
    bool zip64_field = false;
    // First write: the field is reserved when the sizes already exceed 32 bits or Zip64 is chosen,
    // and that choice is kept in out.entry_needs_zip64 for the descriptor and the rewrite.
    if (!rewrite) {
        out.entry_needs_zip64 = false;
        if (is_big(entry) && options.zip64_never)
            refuse_big_entry(options, entry, "Large entry support disabled with -fz- but needed");
        if (is_big(entry) || zip64_by_choice) {
            out.entry_needs_zip64 = true;
            zip64_field = true;
        }
    } else {
        // The first write left whether the header holds a Zip64 field.
        const bool had_field = out.entry_needs_zip64;
        out.entry_needs_zip64 = false;
        if (is_big(entry) && options.zip64_never)
            refuse_big_entry(options, entry, "Large entry support disabled with -fz- but entry needs");
        // The sizes are known now, also those of standard input.
        if (is_big(entry) || options.zip64_always) {
            out.entry_needs_zip64 = true;
            // Sizes grew past 32 bits with no field reserved: the header cannot grow in place, so
            // the run ends.
            if (!had_field)
                refuse_big_entry(options, entry, "Poor compression resulted in unexpectedly large entry - try -fz");
            out.archive_needs_zip64 = true;
        } else if (had_field) {
            // The field stays, so the header keeps the size of its first write.
            entry.version_needed = plain_version_needed;
        }
        // A field written once stays on rewrite, even when not needed, so both writes have the
        // same length.
        zip64_field = had_field;
    }
    if (out.entry_needs_zip64 && entry.version_needed < zip64_version_needed)
        entry.version_needed = zip64_version_needed;
    // Zero sizes are used only on a first write with follow_data; a rewrite always writes the real
    // sizes.
    const bool sizes_follow = !rewrite && sizes == header_sizes::follow_data;
    const uint64_t compressed_size = sizes_follow ? 0 : entry.compressed_size;
    const uint64_t uncompressed_size = sizes_follow ? 0 : entry.uncompressed_size;
    if (zip64_field)
        put_extra_field(entry.local_extra, local_zip64_field(uncompressed_size, compressed_size));

    const utf8_flag rule =
        options.force_utf8 || options.utf8_locale ? utf8_flag::set_in_both : utf8_flag::only_if_set;
    const std::string name = header_name(entry, options, rule, entry.local_extra);
    // The version needed of both headers agrees, also for a header that
    // lands past 4 GiB (a copied entry moved there included).
    const size_t header_size = zr::local_header_size + name.size() + entry.local_extra.size();
    // A rewrite sits where the first write went; a first write asks the sink where a record of
    // header_size will land.
    const record_place place =
        rewrite ? record_place{entry.disk_start, entry.header_offset} : out.place_of_record(header_size);
    // A header beyond 32-bit offsets or split numbers is found only through a Zip64 field in the
    // central header, so version 4.5 is set here to match it.
    if (!options.zip64_never && place_needs_zip64(place) && entry.version_needed < zip64_version_needed)
        entry.version_needed = zip64_version_needed;

    record_buffer header;
    header.put32(zr::local_header_sig);
    header.put16(entry.version_needed);
    header.put16(entry.local_flags);
    header.put16(entry.method);
    header.put32(low32(entry.dos_time));
    header.put32(low32(entry.crc));
    // Under Zip64 both size fields hold the marker; the true sizes are in the extra field.
    header.put32(out.entry_needs_zip64 ? zr::zip64_marker32 : low32(compressed_size));
    header.put32(out.entry_needs_zip64 ? zr::zip64_marker32 : low32(uncompressed_size));
    header.put_length16(name.size(), "name too long for a local header");
    header.put_length16(entry.local_extra.size(), "local extra field too long");
    header.put_bytes(name);
    header.put_bytes(entry.local_extra);

    if (rewrite) {
        // A header of another size would overwrite the entry's data or leave
        // a gap before them: the first one stays.
        const std::optional<size_t> first_size = out.first_local_header_size();
        // With no known first size nothing is compared; with a different size the old header is
        // kept and code_logic (5) is returned.
        if (first_size && *first_size != header.size()) {
            warn(options, "local header would change its size, not rewritten: ", entry.display_name.c_str());
            return code_logic;
        }
    }
    const size_t written = rewrite ? out.rewrite_local_header(header.data(), header.size())
                                   : out.write_archive_bytes(header.data(), header.size(), write_kind::local_header);
    return written_or_short(written, header.size());
}

int data_descriptor(record_sink &out, const zip_entry &entry) {
    record_buffer descriptor;
    descriptor.put32(zr::data_descriptor_sig);
    descriptor.put32(low32(entry.crc));
    // Follows the Zip64 choice local_header stored for this entry, so it must run after that
    // header.
    if (out.entry_needs_zip64) {
        descriptor.put64(entry.compressed_size);
        descriptor.put64(entry.uncompressed_size);
    } else {
        descriptor.put32(low32(entry.compressed_size));
        descriptor.put32(low32(entry.uncompressed_size));
    }
    const size_t written = out.write_archive_bytes(descriptor.data(), descriptor.size(), write_kind::other_record);
    return written_or_short(written, descriptor.size());
}

int central_header(record_sink &out, const record_options &options, zip_entry &entry) {
    const utf8_flag rule = options.force_utf8 ? utf8_flag::set_in_flags : utf8_flag::only_if_set;
    const std::string name = header_name(entry, options, rule, entry.central_extra);

    // Under -fz the uncompressed size always goes to the Zip64 field, while the compressed size
    // goes there only when large: a 100-byte entry gets an 8-byte field, uncompressed marker and
    // compressed 100.
    const bool zip64_uncompressed = entry.uncompressed_size > max32 || options.zip64_always;
    const bool zip64_compressed = entry.compressed_size > max32;
    const bool zip64_offset = entry.header_offset > max32;
    const bool zip64_disk = entry.disk_start > zr::zip64_marker16;
    if (zip64_uncompressed || zip64_compressed || zip64_offset || zip64_disk) {
        if (options.zip64_never) {
            warn(options, "Large entry support disabled using -fz- but needed", "");
            return code_big;
        }
        // Values appear only when needed and in this fixed order; e.g. an offset of 5 GiB on split
        // 70000 gives 8 + 4 = 12 data bytes.
        record_buffer values;
        if (zip64_uncompressed)
            values.put64(entry.uncompressed_size);
        if (zip64_compressed)
            values.put64(entry.compressed_size);
        if (zip64_offset)
            values.put64(entry.header_offset);
        if (zip64_disk)
            values.put32(low32(entry.disk_start));
        record_buffer field;
        field.put16(zr::extra_tag::zip64);
        field.put16(static_cast<uint16_t>(values.size()));
        field.put_bytes(values.bytes());
        put_central_zip64_field(entry.central_extra, field.bytes());
        // As its local header says (local_header raises it alike for a
        // header past 4 GiB): a copied entry's list entry never had its
        // local header written and may still name an older version.
        if (entry.version_needed < zip64_version_needed)
            entry.version_needed = zip64_version_needed;
    }

    record_buffer header;
    header.put32(zr::central_header_sig);
    header.put16(entry.version_made_by);
    header.put16(entry.version_needed);
    header.put16(entry.flags);
    header.put16(entry.method);
    header.put32(low32(entry.dos_time));
    header.put32(low32(entry.crc));
    // Uses the same limit as zip64_compressed, so the marker shows exactly when the field holds
    // the value.
    header.put32(saturated32(entry.compressed_size));
    header.put32(zip64_uncompressed ? zr::zip64_marker32 : low32(entry.uncompressed_size));
    header.put_length16(name.size(), "name too long for a central header");
    header.put_length16(entry.central_extra.size(), "central extra field too long");
    header.put_length16(entry.comment.size(), "entry comment too long");
    // When zip64_disk is false disk_start is at most the 16-bit marker, so the cast keeps its
    // value.
    header.put16(zip64_disk ? zr::zip64_marker16 : static_cast<uint16_t>(entry.disk_start));
    header.put16(entry.internal_attributes);
    header.put32(low32(entry.external_attributes));
    header.put32(saturated32(entry.header_offset));
    header.put_bytes(name);
    header.put_bytes(entry.central_extra);
    header.put_bytes(entry.comment);

    const size_t written = out.write_archive_bytes(header.data(), header.size(), write_kind::central_header);
    return written_or_short(written, header.size());
}

namespace {

// Counts and split numbers above 0xFFFE are saturated: 0xFFFE stays, 0xFFFF becomes the marker.
constexpr uint64_t max16_count = 0xFFFE;  // 0xFFFF itself says "see the Zip64 end record"

uint16_t saturated16(uint64_t value) {
    return value > max16_count ? zr::zip64_marker16 : static_cast<uint16_t>(value);
}

bool end_needs_zip64(const record_sink &out, const record_options &options, uint64_t total_entries,
                     uint64_t directory_size, uint64_t directory_offset) {
    // Whenever the end record saturates a field, readers need the Zip64
    // end record to find the true value.
    return options.zip64_always || out.archive_needs_zip64 || total_entries > 0xFFFF ||
           directory_size > max32 || directory_offset > max32 || out.central_dir_start_offset > max32 ||
           out.output_split_number > max16_count ||
           (out.central_dir_start_split != output_position::no_split && out.central_dir_start_split > max16_count);
}

size_t end_records_size(bool zip64, size_t comment_size) {
    return (zip64 ? zr::zip64_end_size + zr::zip64_locator_size : 0) + zr::end_record_size + comment_size;
}

}  // namespace

int end_records(record_sink &out, const record_options &options, uint64_t total_entries, uint64_t directory_size,
                uint64_t directory_offset, std::string_view comment) {
    // Checked before any record is built, so nothing is written for a comment too long.
    if (comment.size() > max_length16)
        throw run_failure{code_big, "archive comment too long", 0};
    // The records name the split they lie on: move to the next split first
    // when they would not fit, then fill them in.
    bool zip64 = end_needs_zip64(out, options, total_entries, directory_size, directory_offset);
    // Making room may move the output to the next split, which changes output_split_number.
    out.make_room_for_record(end_records_size(zip64, comment.size()));
    // After a move to a new split, that split's number can now need Zip64, so the test is repeated
    // and room made again for the larger records.
    if (!zip64 && end_needs_zip64(out, options, total_entries, directory_size, directory_offset)) {
        zip64 = true;
        out.make_room_for_record(end_records_size(zip64, comment.size()));
    }
    // The Zip64 end record begins at the current split position; the locator below points back to
    // it.
    out.zip64_end_record_split = out.output_split_number;
    out.zip64_end_record_offset = out.split_bytes_written;
    // No split was recorded for the directory's start, so split 0 is written.
    if (out.central_dir_start_split == output_position::no_split)
        out.central_dir_start_split = 0;

    record_buffer records;
    if (zip64) {
        records.put32(zr::zip64_end_sig);
        records.put64(zr::zip64_end_rest_size);
        records.put16(zip64_end_made_by);
        records.put16(zip64_version_needed);
        records.put32(low32(out.output_split_number));
        records.put32(low32(out.central_dir_start_split));
        records.put64(out.central_entries_this_split);
        records.put64(total_entries);
        records.put64(directory_size);
        records.put64(out.central_dir_start_offset);

        records.put32(zr::zip64_locator_sig);
        records.put32(low32(out.zip64_end_record_split));
        records.put64(out.zip64_end_record_offset);
        // Total split count: splits are numbered from 0, so last split 2 gives 3.
        records.put32(low32(out.output_split_number + 1));
    }
    records.put32(zr::end_record_sig);
    records.put16(saturated16(out.output_split_number));
    records.put16(saturated16(out.central_dir_start_split));
    records.put16(saturated16(out.central_entries_this_split));
    records.put16(saturated16(out.central_entries_written));
    records.put32(saturated32(directory_size));
    // Under -fz the offset is always the marker, and the Zip64 end record written then carries it.
    records.put32(options.zip64_always || out.central_dir_start_offset > max32 ? zr::zip64_marker32
                                                                               : low32(out.central_dir_start_offset));
    records.put_length16(comment.size(), "archive comment too long");
    records.put_bytes(comment);

    // All end records go out in one write, after room was made for them on this split.
    const size_t written = out.write_archive_bytes(records.data(), records.size(), write_kind::other_record);
    return written_or_short(written, records.size());
}

}  // namespace record_writer

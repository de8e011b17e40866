/*
 * Reads and edits the extra blocks of local and central headers. Every read goes through field_at,
 * which hands out a field only when its header and data lie inside the block, so each walk ends at
 * the first field that would overrun. find_field, built on walk_fields, serves putting, removing
 * and the Zip64 and Unicode readers, all of which act on the first field with a tag. Merging and
 * the time parser walk with field_at directly, so there a bare 4-byte header at the very end
 * counts as an empty field. Edits keep the other fields in order and append a resized field at the
 * end.
 */
#include "format/extra_fields.h"

#include "format/record_buffer.h"
#include "util/run_failure.h"
#include "zip_records.h"

#include <zlib.h>

using zip_records::extra_field_header_size;
using zip_records::get16;
using zip_records::get32;
using zip_records::get64;

namespace {

// One field of a block, header at `offset`, its data wholly inside the block.
struct field_view {
    size_t offset;
    uint16_t tag;
    size_t data_size;
    size_t total() const { return extra_field_header_size + data_size; }
};

// The field whose header starts at offset, when its header and data lie
// inside the block.
std::optional<field_view> field_at(const unsigned char *block, size_t length, size_t offset) {
    // The offset is tested before the subtraction, so length - offset never wraps; with length 10
    // and offset 6, only a field of 0 data bytes fits.
    if (offset > length || length - offset < extra_field_header_size)
        return std::nullopt;
    const field_view field{offset, get16(block + offset), get16(block + offset + 2)};
    if (field.data_size > length - offset - extra_field_header_size)
        return std::nullopt;
    return field;
}

// Visits the fields whose header starts more than 4 bytes before the end of
// the block (a bare header at the very end is not a field), stopping at the
// first one that runs past the end. The visitor returns false to stop.
template <typename visitor>
void walk_fields(const unsigned char *block, size_t length, visitor visit) {
    size_t offset = 0;
    // At least 5 bytes must remain, so a trailing 4-byte header is never visited, even one stating
    // 0 data bytes: a block of 4 bytes yields no field.
    while (offset + extra_field_header_size < length) {
        std::optional<field_view> field = field_at(block, length, offset);
        if (!field || !visit(*field))
            return;
        offset += field->total();
    }
}

std::optional<field_view> find_field(uint16_t tag, const unsigned char *block, size_t length) {
    std::optional<field_view> found;
    // Only the first field with the tag is found, and a field behind an overrunning one is never
    // reached.
    walk_fields(block, length, [&](const field_view &field) {
        if (field.tag != tag)
            return true;
        found = field;
        return false;
    });
    return found;
}

uint16_t field_tag(const extra_block &field) {
    // A field shorter than its header is a caller's mistake, reported as a logic failure rather
    // than read past its end.
    if (field.size() < extra_field_header_size)
        throw run_failure{code_logic, "extra field without its header", 0};
    return get16(field.data());
}

void remove_field(extra_block &block, const field_view &field) {
    const auto start = block.begin() + static_cast<std::ptrdiff_t>(field.offset);
    block.erase(start, start + static_cast<std::ptrdiff_t>(field.total()));
}

void remove_and_append(extra_block &block, const field_view &old_field, const extra_block &field) {
    // Removing first shifts the later fields down, so the new field lands after all the remaining
    // ones.
    remove_field(block, old_field);
    block.insert(block.end(), field.begin(), field.end());
}

}  // namespace

std::optional<size_t> find_extra_field(uint16_t tag, const unsigned char *block, size_t length) {
    if (block == nullptr)
        return std::nullopt;
    std::optional<field_view> field = find_field(tag, block, length);
    if (!field)
        return std::nullopt;
    return field->offset;
}

std::optional<uint16_t> overrunning_extra_field(const extra_block &block) {
    size_t offset = 0;
    // Unlike walk_fields, this loop also checks a bare 4-byte header at the end. Each field taken
    // lies inside the block, so the offset never passes the size and the subtraction cannot wrap.
    while (block.size() - offset >= extra_field_header_size) {
        const std::optional<field_view> field = field_at(block.data(), block.size(), offset);
        // The loop has already made sure the header fits, so field_at fails here only on the data
        // size, which is read from the header's second half.
        if (!field)
            return get16(block.data() + offset + 2);
        offset += field->total();
    }
    return std::nullopt;
}

void put_extra_field(extra_block &block, const extra_block &field) {
    const uint16_t tag = field_tag(field);
    std::optional<field_view> old_field = find_field(tag, block.data(), block.size());
    if (!old_field) {
        block.insert(block.end(), field.begin(), field.end());
    } else if (old_field->total() == field.size()) {
        std::copy(field.begin(), field.end(), block.begin() + static_cast<std::ptrdiff_t>(old_field->offset));
    } else {
        remove_and_append(block, *old_field, field);
    }
}

void remove_extra_field(uint16_t tag, extra_block &block) {
    if (std::optional<field_view> field = find_field(tag, block.data(), block.size()))
        remove_field(block, *field);
}

void put_central_zip64_field(extra_block &block, const extra_block &field) {
    std::optional<field_view> old_field = find_field(zip_records::extra_tag::zip64, block.data(), block.size());
    if (!old_field) {
        block.insert(block.end(), field.begin(), field.end());
    } else if (old_field->offset == 0 && old_field->total() == block.size()) {
        block = field;  // the only field: in place when of the same size, else replaced
    } else {
        remove_and_append(block, *old_field, field);
    }
}

extra_block merge_extra_fields(const extra_block &old_block, const extra_block &new_block) {
    extra_block merged;
    merged.reserve(old_block.size() + new_block.size());
    // Stops at the first old field that does not fit, so trailing bytes forming no whole field are
    // dropped. For example, old UT then ux merged with a new block holding ux gives the old UT,
    // then the new ux.
    for (size_t offset = 0;;) {
        std::optional<field_view> field = field_at(old_block.data(), old_block.size(), offset);
        if (!field)
            break;
        // A new block of 4 bytes or fewer holds no field, so the search is skipped and every old
        // field is kept.
        const bool replaced = new_block.size() > extra_field_header_size &&
                              find_field(field->tag, new_block.data(), new_block.size()).has_value();
        if (!replaced) {
            const auto start = old_block.begin() + static_cast<std::ptrdiff_t>(offset);
            merged.insert(merged.end(), start, start + static_cast<std::ptrdiff_t>(field->total()));
        }
        offset += field->total();
    }
    // The new block goes in whole, including any bytes after its last field.
    merged.insert(merged.end(), new_block.begin(), new_block.end());
    return merged;
}

int parse_time_extra_fields(const unsigned char *block, size_t length, bool central, extra_field_times &times) {
    using namespace zip_records::extra_tag;
    if (block == nullptr)
        return 0;
    int found = 0;
    bool new_style = false;  // a "UT" or "Ux" field was seen: "UX" no longer counts
    auto time_at = [](const unsigned char *p) { return static_cast<std::time_t>(get32(p)); };
    for (size_t offset = 0;;) {
        std::optional<field_view> field = field_at(block, length, offset);
        if (!field)
            break;
        const unsigned char *data = block + offset + extra_field_header_size;
        const size_t size = field->data_size;
        // "UX" holds the access time in its first 4 bytes and the modification time in the next 4.
        // It counts only while no "UT" or "Ux" has come before it.
        if (field->tag == old_unix_times && size >= 8 && !new_style) {
            times.access = time_at(data);
            times.modification = time_at(data + 4);
            found |= zip_records::extended_time_has_mtime | zip_records::extended_time_has_atime;
        } else if (field->tag == new_unix) {
            // The first "Ux" drops the bits an earlier "UX" set, though the times that field wrote
            // stay in `times`.
            if (!new_style)
                found = 0;
            new_style = true;
        } else if (field->tag == extended_time) {
            new_style = true;
            if (size == 0) {
                found = 0;
            } else {
                // The flag byte replaces whatever an earlier field set, so a later "UT" overrides
                // an earlier one.
                found = data[0];
                size_t next = 1;
                // Each time present takes 4 bytes, in the order of the bits.
                auto take = [&](int bit, std::time_t &time) {
                    if ((found & bit) == 0)
                        return;
                    // A time whose 4 bytes are missing loses its bit. For example, with all three
                    // bits and 9 data bytes, modification sits at 1-4 and access at 5-8, while
                    // creation would need 9-12, so only bits 0 and 1 remain.
                    if (next + 4 > size) {
                        found &= ~bit;
                        return;
                    }
                    time = time_at(data + next);
                    next += 4;
                };
                take(zip_records::extended_time_has_mtime, times.modification);
                if (!central) {
                    take(zip_records::extended_time_has_atime, times.access);
                    // Creation time is read only when the access time was, so a creation bit
                    // without the access bit is dropped.
                    if ((found & zip_records::extended_time_has_atime) == 0)
                        found &= ~zip_records::extended_time_has_ctime;
                    take(zip_records::extended_time_has_ctime, times.creation);
                }
            }
        }
        offset += field->total();
    }
    return found;
}

bool apply_zip64_extra(zip_entry &entry) {
    std::optional<field_view> field =
        find_field(zip_records::extra_tag::zip64, entry.local_extra.data(), entry.local_extra.size());
    if (!field)
        return false;
    const unsigned char *data = entry.local_extra.data() + field->offset + extra_field_header_size;
    size_t next = 0;
    // A field too short for the values it should hold gives only those it has.
    auto take = [&](uint64_t &size) {
        if (next + 8 > field->data_size)
            return;
        size = get64(data + next);
        next += 8;
    };
    if (entry.uncompressed_size == zip_records::zip64_marker32) {
        take(entry.uncompressed_size);
        if (entry.compressed_size == zip_records::zip64_marker32)
            take(entry.compressed_size);
    } else if (entry.compressed_size == zip_records::zip64_marker32) {
        take(entry.compressed_size);
    }
    // Returns true even when the field was too short to supply a size.
    return true;
}

namespace {

uint32_t crc_of(const std::string &text) {
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef *>(text.data()), static_cast<uInt>(text.size())));
}

}  // namespace

unicode_path_field read_unicode_path_field(const extra_block &block, zip_entry &entry) {
    // Cleared first, so every result except matched leaves the entry without a UTF-8 name.
    entry.utf8_name.reset();
    std::optional<field_view> field =
        find_field(zip_records::extra_tag::unicode_path, block.data(), block.size());
    if (!field || field->data_size < zip_records::unicode_path_fixed_size)
        return unicode_path_field::absent;
    const unsigned char *data = block.data() + field->offset + extra_field_header_size;
    // The fixed part is the version byte followed by the 4-byte CRC of the name the field was
    // written for.
    if (data[0] > zip_records::unicode_path_version)
        return unicode_path_field::newer_version;
    if (get32(data + 1) != crc_of(entry.stored_name))
        return unicode_path_field::mismatched;
    const size_t name_size = field->data_size - zip_records::unicode_path_fixed_size;
    // An empty UTF-8 name means the stored name serves as it.
    if (name_size == 0) {
        entry.utf8_name = entry.stored_name;
    } else {
        const char *name = reinterpret_cast<const char *>(data + zip_records::unicode_path_fixed_size);
        std::string utf8(name, name_size);
        // The name is cut at its first NUL, so data "ab\0c" gives "ab".
        utf8.resize(utf8.find('\0') == std::string::npos ? name_size : utf8.find('\0'));
        entry.utf8_name = std::move(utf8);
    }
    return unicode_path_field::matched;
}

extra_block make_unicode_path_field(const std::string &stored_name, const std::string &utf8_name) {
    record_buffer field;
    field.put16(zip_records::extra_tag::unicode_path);
    // The stated size counts the fixed part and the name. Above 65535, put_length16 ends the run
    // instead of letting the field wrap.
    field.put_length16(zip_records::unicode_path_fixed_size + utf8_name.size(), "UTF-8 Path Extra Field");
    field.put_bytes(&zip_records::unicode_path_version, 1);
    field.put32(crc_of(stored_name));
    field.put_bytes(utf8_name);
    return field.bytes();
}

// Extra fields of local and central headers: finding, putting and merging
// fields, and reading the Zip64, time and Unicode Path fields.
//
// A block is a sequence of fields, each a 2-byte tag, a 2-byte data size
// and the data. Every reader here stays inside the block: a field whose
// data would run past the block's end ends the walk.
#pragma once
#include "format/zip_entry.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

using extra_block = std::vector<unsigned char>;

// Offset of the header of the first field with the tag, or nothing.
std::optional<size_t> find_extra_field(uint16_t tag, const unsigned char *block, size_t length);
inline std::optional<size_t> find_extra_field(uint16_t tag, const extra_block &block) {
    return find_extra_field(tag, block.data(), block.size());
}

// The data size the first field states when its data would run past the
// end of the block; nothing when every field lies inside it. Fewer than 4
// bytes after the last field are no field: writers pad blocks so.
std::optional<uint16_t> overrunning_extra_field(const extra_block &block);

// Puts a whole field (header and data) into the block: over a field with
// the same tag and size in place; else the old field of that tag goes and
// the new one is appended after the others.
void put_extra_field(extra_block &block, const extra_block &field);
// Takes the first field with the tag out of the block, if there is one.
void remove_extra_field(uint16_t tag, extra_block &block);
// The central Zip64 field: overwritten in place only when it is the
// block's one field and of the same size; otherwise as put_extra_field.
void put_central_zip64_field(extra_block &block, const extra_block &field);

// The fields of the old block that the new block does not replace, in
// their order, then the whole new block.
extra_block merge_extra_fields(const extra_block &old_block, const extra_block &new_block);

// Times from the "UT", "UX" and "Ux" fields. Bits of the result: 0
// modification, 1 access, 2 creation time found. The central form of "UT"
// carries at most the modification time.
struct extra_field_times {
    std::time_t access = 0;
    std::time_t modification = 0;
    std::time_t creation = 0;
};
int parse_time_extra_fields(const unsigned char *block, size_t length, bool central, extra_field_times &times);

// Takes the 64-bit sizes of a local Zip64 field for the sizes that read
// 0xFFFFFFFF. True when the local extra block holds a Zip64 field (the
// entry uses Zip64 sizes).
bool apply_zip64_extra(zip_entry &entry);

// What a Unicode Path field says about the entry's name.
enum class unicode_path_field {
    absent,          // no usable field; utf8_name cleared
    newer_version,   // version above 1: skipped; utf8_name cleared
    matched,         // its CRC is that of stored_name: utf8_name set
    mismatched,      // stored_name changed since: utf8_name cleared
};
// Reads the Unicode Path field of a block for the entry (the local or the
// central one): sets or clears its utf8_name.
unicode_path_field read_unicode_path_field(const extra_block &block, zip_entry &entry);

// The Unicode Path field for a UTF-8 name of a stored name.
extra_block make_unicode_path_field(const std::string &stored_name, const std::string &utf8_name);

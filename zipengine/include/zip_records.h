// Byte layouts of the ZIP records, and the little-endian readers and writers
// that both the engine and the runtime's archive reader use over raw buffers.
//
// Every record starts with "PK" and two bytes below 16. Offsets below are
// from the start of the record; sizes are the fixed part before any
// variable-length name, extra field or comment.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zip_records {

// ---- little-endian access ------------------------------------------------

inline uint16_t get16(const unsigned char *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t get32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t get64(const unsigned char *p) {
    return static_cast<uint64_t>(get32(p)) | (static_cast<uint64_t>(get32(p + 4)) << 32);
}
inline void put16(unsigned char *p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put32(unsigned char *p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline void put64(unsigned char *p, uint64_t v) {
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// True when the four bytes at p are the given signature.
inline bool has_signature(const unsigned char *p, uint32_t signature) {
    return get32(p) == signature;
}

// ---- signatures (as read by get32) ---------------------------------------

inline constexpr uint32_t local_header_sig = 0x04034b50;       // "PK\3\4"
inline constexpr uint32_t central_header_sig = 0x02014b50;     // "PK\1\2"
inline constexpr uint32_t data_descriptor_sig = 0x08074b50;    // "PK\7\8"
inline constexpr uint32_t spanning_marker_sig = 0x08074b50;    // same bytes
inline constexpr uint32_t zip64_end_sig = 0x06064b50;          // "PK\6\6"
inline constexpr uint32_t zip64_locator_sig = 0x07064b50;      // "PK\6\7"
inline constexpr uint32_t end_record_sig = 0x06054b50;         // "PK\5\6"

// ---- local file header ---------------------------------------------------

inline constexpr std::size_t local_header_size = 30;
namespace local_header {
inline constexpr std::size_t signature = 0;
inline constexpr std::size_t version_needed = 4;
inline constexpr std::size_t flags = 6;
inline constexpr std::size_t method = 8;
inline constexpr std::size_t dos_time = 10;
inline constexpr std::size_t dos_date = 12;
inline constexpr std::size_t crc32 = 14;
inline constexpr std::size_t compressed_size = 18;
inline constexpr std::size_t uncompressed_size = 22;
inline constexpr std::size_t name_length = 26;
inline constexpr std::size_t extra_length = 28;
inline constexpr std::size_t name = 30;
}  // namespace local_header

// ---- central directory header --------------------------------------------

inline constexpr std::size_t central_header_size = 46;
namespace central_header {
inline constexpr std::size_t signature = 0;
inline constexpr std::size_t version_made_by = 4;
inline constexpr std::size_t version_needed = 6;
inline constexpr std::size_t flags = 8;
inline constexpr std::size_t method = 10;
inline constexpr std::size_t dos_time = 12;
inline constexpr std::size_t dos_date = 14;
inline constexpr std::size_t crc32 = 16;
inline constexpr std::size_t compressed_size = 20;
inline constexpr std::size_t uncompressed_size = 24;
inline constexpr std::size_t name_length = 28;
inline constexpr std::size_t extra_length = 30;
inline constexpr std::size_t comment_length = 32;
inline constexpr std::size_t disk_number_start = 34;
inline constexpr std::size_t internal_attributes = 36;
inline constexpr std::size_t external_attributes = 38;
inline constexpr std::size_t local_header_offset = 42;
inline constexpr std::size_t name = 46;
}  // namespace central_header

// ---- data descriptor -----------------------------------------------------

inline constexpr std::size_t data_descriptor_size = 16;
inline constexpr std::size_t data_descriptor_zip64_size = 24;
namespace data_descriptor {
inline constexpr std::size_t signature = 0;
inline constexpr std::size_t crc32 = 4;
inline constexpr std::size_t compressed_size = 8;
inline constexpr std::size_t uncompressed_size = 12;        // 4-byte form
inline constexpr std::size_t uncompressed_size_zip64 = 16;  // 8-byte form
}  // namespace data_descriptor

// ---- Zip64 end of central directory record -------------------------------

inline constexpr std::size_t zip64_end_size = 56;
namespace zip64_end {
inline constexpr std::size_t signature = 0;
inline constexpr std::size_t record_size = 4;  // size of the rest of the record
inline constexpr std::size_t version_made_by = 12;
inline constexpr std::size_t version_needed = 14;
inline constexpr std::size_t this_split = 16;
inline constexpr std::size_t directory_split = 20;
inline constexpr std::size_t entries_this_split = 24;
inline constexpr std::size_t entries_total = 32;
inline constexpr std::size_t directory_size = 40;
inline constexpr std::size_t directory_offset = 48;
}  // namespace zip64_end
// The value of record_size that a 56-byte record carries.
inline constexpr uint64_t zip64_end_rest_size = zip64_end_size - 12;

// ---- Zip64 end of central directory locator ------------------------------

inline constexpr std::size_t zip64_locator_size = 20;
namespace zip64_locator {
inline constexpr std::size_t signature = 0;
inline constexpr std::size_t end_record_split = 4;
inline constexpr std::size_t end_record_offset = 8;
inline constexpr std::size_t total_splits = 16;
}  // namespace zip64_locator

// ---- end of central directory record -------------------------------------

inline constexpr std::size_t end_record_size = 22;
namespace end_record {
inline constexpr std::size_t signature = 0;
inline constexpr std::size_t this_split = 4;
inline constexpr std::size_t directory_split = 6;
inline constexpr std::size_t entries_this_split = 8;
inline constexpr std::size_t entries_total = 10;
inline constexpr std::size_t directory_size = 12;
inline constexpr std::size_t directory_offset = 16;
inline constexpr std::size_t comment_length = 20;
inline constexpr std::size_t comment = 22;
}  // namespace end_record

// ---- spanning marker and encryption header -------------------------------

inline constexpr std::size_t spanning_marker_size = 4;
inline constexpr std::size_t encryption_header_size = 12;

// ---- extra fields --------------------------------------------------------

// Each field: 2-byte tag, 2-byte data size, then the data.
inline constexpr std::size_t extra_field_header_size = 4;
namespace extra_tag {
inline constexpr uint16_t zip64 = 0x0001;
inline constexpr uint16_t unicode_path = 0x7075;      // "up"
inline constexpr uint16_t extended_time = 0x5455;     // "UT"
inline constexpr uint16_t old_unix_times = 0x5855;    // "UX"
inline constexpr uint16_t new_unix = 0x7855;          // "Ux"
inline constexpr uint16_t unix_uid_gid = 0x7875;      // "ux"
}  // namespace extra_tag

inline constexpr std::size_t zip64_local_extra_data_size = 16;  // two 8-byte sizes
inline constexpr uint8_t unicode_path_version = 1;
inline constexpr std::size_t unicode_path_fixed_size = 5;       // version + CRC-32
inline constexpr uint8_t extended_time_has_mtime = 0x01;
inline constexpr uint8_t extended_time_has_atime = 0x02;
inline constexpr uint8_t extended_time_has_ctime = 0x04;
inline constexpr std::size_t extended_time_local_total = 13;    // with the 4-byte field header
inline constexpr std::size_t extended_time_central_total = 9;
inline constexpr std::size_t unix_uid_gid_data_size = 11;
inline constexpr uint8_t unix_uid_gid_version = 1;
inline constexpr uint8_t unix_uid_gid_id_size = 4;

// Values that, in a 32- or 16-bit field, mean "look in the Zip64 extra field".
inline constexpr uint32_t zip64_marker32 = 0xFFFFFFFFu;
inline constexpr uint16_t zip64_marker16 = 0xFFFFu;

// ---- general purpose flag bits -------------------------------------------

inline constexpr uint16_t flag_encrypted = 0x0001;
inline constexpr uint16_t flag_data_descriptor = 0x0008;
inline constexpr uint16_t flag_utf8_name = 0x0800;

}  // namespace zip_records

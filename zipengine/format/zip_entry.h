// One archive entry of the run: an entry read from an existing archive (or
// recovered by the salvage scan) or made for a new file. Lengths of names,
// extra blocks and the comment are their sizes: never stored twice; the
// record writers check them against their 16-bit fields.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the run does with an entry.
enum class entry_mark : int {
    keep = 0,         // copied unchanged (with -FS deleted, with -DF left out)
    act = 1,          // selected for the run's action; a new entry
    ask_comment = 2,  // kept unchanged, but its comment is asked for (-c)
};

struct zip_entry {
    uint16_t version_made_by = 0;   // high byte host system, low byte version x 10
    uint16_t version_needed = 0;
    uint16_t flags = 0;             // central header's flags (bit 0 encrypted, 3 descriptor, 11 UTF-8)
    uint16_t method = 0;            // 0 stored, 8 deflated
    uint64_t dos_time = 0;          // MS-DOS date-time, 32 bits used
    uint64_t crc = 0;               // CRC-32, 32 bits used
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
    uint64_t disk_start = 0;        // split holding the local header
    uint16_t internal_attributes = 0;
    uint16_t local_flags = 0;       // local header's flags
    uint64_t header_offset = 0;     // local header's offset within its split
    uint64_t external_attributes = 0;
    // The old archive's uncompressed size of an entry the update run plans
    // to replace (it sets uncompressed_size to the file's size): a copy
    // made after all, when the file cannot be read, needs it back.
    std::optional<uint64_t> archived_size;

    std::string disk_name;          // the file on disk behind the entry
    // disk_name was made from the entry's own stored name (an archive chose
    // it), not from a name the command line gave.
    bool disk_name_from_archive = false;
    std::vector<unsigned char> local_extra;
    std::vector<unsigned char> central_extra;
    std::string comment;            // entry comment bytes
    std::string stored_name;        // as stored, in the local character set
    std::string external_name;      // key of the by-name lookup
    std::string display_name;
    std::optional<std::string> utf8_name;
    std::optional<std::string> unicode_name;          // key of the Unicode lookup
    std::optional<std::string> unicode_display_name;

    entry_mark mark = entry_mark::keep;
    int file_up_to_date = 0;  // kept, but its file is up to date: -m deletes it
    int current = 0;          // the file on disk matches the entry (-FS)
    int dos_flag = 0;         // made on MS-DOS, or its name made DOS-like (-k)
};

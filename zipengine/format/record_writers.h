// The ZIP records the engine writes: local headers (first write and rewrite
// in place), data descriptors, central directory headers and the end
// records. Each record is assembled whole, its lengths taken from the
// entry's texts and blocks and checked against their 16-bit fields, and
// handed to the archive writer in one piece. The run's entry points
// (putlocal, write_central_header, ...) are in archive/record_output.h;
// these take what they need as parameters.
#pragma once
#include "format/record_sink.h"
#include "format/zip_entry.h"

#include <string_view>

// Writes one warning line: the text, then the suffix.
using warning_writer = void (*)(const char *text, const char *suffix);

// The settings the record writers follow.
struct record_options {
    bool zip64_always = false;     // -fz: Zip64 fields on every entry
    bool zip64_never = false;      // -fz-: entries that need Zip64 are refused
    bool force_utf8 = false;       // -UN=UTF8: names stored as UTF-8
    bool utf8_locale = false;      // the process's character set is UTF-8
    std::string_view path_prefix;  // -pp, put in front of every name
    warning_writer warn = nullptr;
};

// What the first write of a local header holds in its size fields.
enum class header_sizes {
    entry,      // the entry's sizes
    // Zeros (in the Zip64 field too): the data's sizes are known only once
    // they are written, and a data descriptor (bit 3) or the rewrite gives
    // them. The entry's sizes, what the file is expected to come to, still
    // decide whether the header reserves a Zip64 field.
    follow_data,
};

namespace record_writer {

// The local header of an entry; with rewrite, the same header again, in
// place, once the sizes are known (sizes then plays no part). 0; 10 on a
// short write; 5 (after a warning) when the rewritten header would not
// have the size of the one it replaces, which then stays as it was. Ends
// the run with code 6 when the entry needs Zip64 it cannot have, or a name
// or extra block is longer than its 16-bit length field allows.
int local_header(record_sink &out, const record_options &options, zip_entry &entry, bool rewrite,
                 header_sizes sizes = header_sizes::entry);

// The data descriptor after an entry's data; 8-byte sizes when the entry
// uses Zip64. 0, or 10 on a short write.
int data_descriptor(record_sink &out, const zip_entry &entry);

// The central directory header of an entry; the Zip64 field it needs goes
// into its central extra block. 0; 10 on a short write; 6 when it needs
// Zip64 under -fz- (after a warning). Ends the run with code 6 when a
// length does not fit its field.
int central_header(record_sink &out, const record_options &options, zip_entry &entry);

// The end records, all on one split: the Zip64 end record and locator when
// a value does not fit the end record, or under -fz, then the end of
// central directory record with the archive comment. 0, or 10 on a short
// write.
int end_records(record_sink &out, const record_options &options, uint64_t total_entries,
                uint64_t directory_size, uint64_t directory_offset, std::string_view comment);

}  // namespace record_writer

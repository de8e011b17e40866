// The run's record writers: the ZIP records of format/record_writers.h
// written through the run's archive writer with the run's settings, and
// the readers of extra fields that follow the run's Unicode setting.
#pragma once
#include "format/record_writers.h"
#include "format/zip_entry.h"

#include <cstdint>
#include <string_view>
#include <vector>

// The local header of an entry: first write (rewrite false) before its
// data, or the rewrite in place once its sizes are known (the caller has
// positioned the stream at the header; a split kept open for it is then
// finished). 0; 10 on a short write; 5 (after a warning) when a rewrite
// would change the header's size (a name or extra field changed since the
// first write): the first header stays. Sets run.output.entry_needs_zip64.
// Ends the run with code 6 when the entry needs Zip64 it cannot have, or a
// name or extra block is too long for its 16-bit length field. sizes: what
// a first write holds in its size fields (format/record_writers.h).
int putlocal(zip_entry &entry, bool rewrite, header_sizes sizes = header_sizes::entry);

// The bytes putlocal(entry, false) would write once bytes_ahead more bytes
// went out, not written: the entry changes as putlocal changes it, and
// needs_zip64 receives what putlocal would set in
// run.output.entry_needs_zip64. Without splits, as only then may bytes lie
// ahead.
std::vector<unsigned char> local_header_bytes(zip_entry &entry, bool &needs_zip64, uint64_t bytes_ahead);

// The data descriptor after the entry's data. 0, or 10 on a short write.
int write_data_descriptor(const zip_entry &entry);

// The central directory header of an entry (its central extra block may
// gain the Zip64 field). 0; 10 on a short write; 6 when it needs Zip64
// under -fz-.
int write_central_header(zip_entry &entry);

// The end records after the central directory, all on one split. 0, or 10
// on a short write.
int write_end_records(uint64_t total_entries, uint64_t directory_size, uint64_t directory_offset,
                      std::string_view comment);

// Sets or clears the entry's utf8_name from the Unicode Path field of its
// local or central extra block. A field of a newer version is skipped with
// a warning; a field that no longer matches the name is handled as -UN
// says (quit: the run ends with code 3).
void read_local_unicode_path(zip_entry &entry);
void read_central_unicode_path(zip_entry &entry);

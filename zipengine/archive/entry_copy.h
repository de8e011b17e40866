// Reading an entry's local header, and copying an existing entry unchanged
// into the new archive.
#pragma once
#include "format/zip_entry.h"
#include "util/exit_codes.h"

#include <cstdint>
#include <vector>

// Reads the local header of the central entry into local (made from the
// local header, with the central sizes). Results: code_ok, code_eof,
// code_form, code_mem, code_abort, code_read. The input stays open on
// success for the caller.
engine_code read_local_header(zip_entry &local, const zip_entry &central);

// Copies the entry's local header and data into the new archive and moves
// its disk_start and header_offset there. With -FF the entry comes from the
// salvage scan, the input standing just after its local header signature,
// and takes what the local header says; when the search for its data
// descriptor fails after reading into later splits, the input is closed,
// with input_split_number at the entry's first split, so that the scan
// reads the later splits again. Results: code_ok, code_eof, code_form,
// code_mem, code_abort, code_temp, code_read.
engine_code zipcopy(zip_entry &entry);

// The copy of an old entry (not under -FF) made ready to write.
struct entry_copy_plan {
    zip_entry local;                        // the copy's local header, before putlocal
    std::vector<unsigned char> old_header;  // the local header as it lies in the old archive
    uint64_t old_header_offset = 0;         // where, in the entry's split
};

// How plan_entry_copy reads the local header: through the input stream,
// which then stands at the entry's data, or at the header's offset, the
// stream left anywhere (for a caller that positions it itself).
enum class header_reading { stream, at_offset };

// The first half of zipcopy: reads the entry's local header, warns where
// it disagrees with the central header, and brings the central entry in
// line with the copy. Results as zipcopy's.
engine_code plan_entry_copy(zip_entry &central, entry_copy_plan &plan,
                            header_reading reading = header_reading::stream);

// The second half: writes the planned copy's header and data from the
// input's position, and moves the central entry's disk_start and
// header_offset there. Results as zipcopy's.
engine_code write_planned_copy(zip_entry &central, entry_copy_plan &plan);

// True when the planned copy, written once bytes_ahead more bytes went
// out (unsplit output only), writes the local header as it lies in the
// old archive, and the data right after it: the new archive then holds
// both byte for byte as the old one. The central entry then takes the
// header's name flags, as write_planned_copy has it do; zip64 receives
// what putlocal would set for the entry.
bool plan_copies_verbatim(zip_entry &central, const entry_copy_plan &plan, bool &zip64, uint64_t bytes_ahead);

// A verbatim copy (plan_copies_verbatim) put at the output's position by a
// kernel copy: counted as write_planned_copy counts its writes.
void count_verbatim_copy(zip_entry &central, uint64_t header_length, bool zip64);

// A verbatim copy written the ordinary way: its old header, then the data
// from the input's position. Results as zipcopy's.
engine_code write_verbatim_copy(zip_entry &central, const std::vector<unsigned char> &header, bool zip64);

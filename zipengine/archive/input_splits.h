// The splits of the archive being read: their names, the prompt for a
// split that cannot be opened, and copying old archive bytes to the output
// across splits.
#pragma once
#include "format/descriptor_match.h"
#include "util/exit_codes.h"

#include <cstdint>
#include <string>

// The path of input split n (from 0) of the archive named base: base itself
// for the last split, else base with "z01", "z02", ... for its last three
// characters. Ends the run with code 6 above 99999 splits.
std::string input_split_path(const std::string &base, uint64_t split_number);

// The answers of the missing-split prompt.
enum class split_answer {
    retry,        // try to open the split again (in_path may have changed)
    end_archive,  // no more splits (-FF only)
    skip,         // skip this split (-F, -FF)
    quit,         // also end of input
};

// Asks what to do about input split n, which cannot be opened.
split_answer ask_split_read_path(uint64_t split_number);

// Copies length bytes from the position of input_archive_stream to the
// output (kind 0), going on into the next splits. Results: code_ok,
// code_eof (the user ended reading), code_form (a split was skipped),
// code_mem, code_abort (the user quit), code_temp (write error), code_read
// (read error, or the input ended before length bytes came).
engine_code copy_entry_data(uint64_t length);

// -FF: copies an entry's data from the position of input_archive_stream up
// to its data descriptor (format/descriptor_match.h tells where that lies),
// which is not copied, going on into the next splits as copy_entry_data
// does, and leaves the input just after it, with descriptor_found set and
// the descriptor's values in the found_descriptor fields of the reader
// state. code_read when the input ended first, code_temp on a write error;
// the results of the next split's opening as copy_entry_data's.
engine_code copy_entry_data_to_descriptor(const descriptor_expectation &expected);

// Entry compression's part of the run state: the file being read, and the
// run's deflate state, created by the run's first deflated entry (with the
// run's level) and ended at the run's end.
#pragma once
#include "compress/entry_deflate.h"
#include "compress/input_block.h"

#include <memory>

struct compression_state {
    input_file_reader input;
    std::unique_ptr<entry_deflater> deflater;
    // The largest file deflated in one piece (tests make it small).
    size_t whole_limit = whole_file_limit;
};

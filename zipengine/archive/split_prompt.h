// The questions of the split writer (-sp): where the next split goes, shown
// like every question (frame/messages.h).
#pragma once
#include <cstdint>

// Split mode 2: asks where split split_number goes, before it is created;
// an answer may change the output path. End of input ends the run (code 9):
// nobody is there to answer.
void ask_split_write_path(uint64_t split_number);

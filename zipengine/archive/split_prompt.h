// The questions of the split writer (-sp): where the next split goes. The
// person at the terminal sees the text on standard error while the run
// waits; the run's captured messages and the log get it as well.
#pragma once
#include <cstdint>

// Split mode 2: asks where split split_number goes, before it is created;
// an answer may change the output path. End of input ends the run (code 9):
// nobody is there to answer.
void ask_split_write_path(uint64_t split_number);

// Writes prompt text to the person (standard error) and to the captured
// messages and the log.
void show_prompt_text(const char *text);

// The bell of -sb, before the question for a new split.
void ring_bell();

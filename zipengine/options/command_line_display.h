// The command line as displays and logs show it.
#pragma once
#include <cstddef>
#include <string>

// Word `index` of the rearranged arg_vector as every display and log shows
// it: a password given with -P is replaced by a mask.
std::string arg_display_word(std::size_t index);

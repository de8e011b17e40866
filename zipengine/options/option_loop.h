// The option loop's part of the run state: the parser's state over
// arg_vector and where the rearranged words hold a password.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "options/option_parser.h"

// A word of arg_vector that holds a password: its last `secret_length`
// characters are the password.
struct secret_word {
    size_t index;
    size_t secret_length;
};

struct option_loop_state {
    parser_state parser;
    std::vector<secret_word> secret_words;
};

// Word `index` of the rearranged arg_vector as every display and log shows
// it: a password given with -P is replaced by a mask.
std::string arg_display_word(size_t index);

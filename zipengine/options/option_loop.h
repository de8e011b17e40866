// The option loop, the first phase of a run, and its part of the run state:
// the parser's state over arg_vector and where the rearranged words hold a
// password.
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

// Turns arg_vector into settings, the archive name and the names, option by
// option in the order given; help, licence and version reports end the run.
void parse_options();

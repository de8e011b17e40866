// The command-line parser: walks an argument vector one option or name
// word at a time, and the helpers that copy, free and extend such vectors.
//
// Options come first: name words met among them are skipped and the
// vector is rearranged so that, once parsed, it holds the command word,
// every option word in the order given, then every name word in the order
// given. Parse errors end the run with code 16.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An argument vector: the command word, then the other words.
using arg_words = std::vector<std::string>;

// Word positions below 0 (see next_option).
enum : int32_t {
    position_value_next_word = -1,   // the value was the next word
    position_next_word = -2,         // go on with the next word
    position_list_opened = -3,       // a list took its first value from the next word
    position_list_item = -4,         // a list item was returned
    position_name_phase = -5,        // a name word was returned after the options
    position_list_ended = -6,        // a lone "@" ended a list
    position_after_double_dash = -7, // every later word is a name word
};

// The caller's parse state: default-constructed before the first call and
// passed back unchanged on every later call.
struct parser_state {
    int32_t word_count = 0;        // out: words in the vector, command word included
    int32_t word_index = 0;        // word being parsed; 0 before the first call
    int32_t word_position = 0;     // 0 at a word's start, >0 last character used, <0 a state above
    std::optional<std::string> value;  // out: the value, or the text of a name word
    bool negated = false;          // out: the option had a trailing "-"
    int32_t first_name_index = -1; // first skipped name word (-1 none)
    int32_t option_index = -1;     // option_table row of the last option
};

// Returns the next option id, opt_name_word for a name word (text in
// state.value) or opt_end when no word is left. May reorder the vector and
// insert an "@" after a list that reaches its end.
uint64_t next_option(arg_words &vector, parser_state &state);

// The run's own copy of a NULL-terminated word array: the first max_words
// words, or with max_words 0 every word up to the NULL entry (none for a
// negative max_words or a NULL array).
arg_words copy_arg_vector(const char *const *vector, int max_words);
// Releases every word; returns the number of words released.
int free_arg_vector(arg_words &vector);
// Puts a copy of word before entry `position` (at the end when position is
// past it); returns the new word count. A NULL word changes nothing.
int insert_into_arg_vector(arg_words &vector, const char *word, int position);

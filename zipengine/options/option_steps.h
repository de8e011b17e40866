// The option loop's steps, shared by its files: the handlers of the
// options, the readers of the values that need checking, and the name words.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Bytes per progress dot when -dd, -dg or -ds leave it open: 10 MB.
inline constexpr int64_t default_dot_size = 10 * 1024 * 1024;

// One option as the parser returned it.
struct option_use {
    uint64_t id;
    std::optional<std::string> value;  // owned: moved into a setting or dropped
    bool negated;
};

// Acts on one option; an id without a handler ends the run.
void handle_option(option_use &use);

// -ds, -s, -t and -tt, -UN, -Z: read and check the value, then set.
void set_dot_size(const std::string &value);
void set_split_size(const std::string &value);
void set_date(uint64_t &setting, const std::string &value, bool before_date);
void set_unicode_handling(const std::string &value);
void set_compression_method(const std::string &value);

// The path of an archive as given in a word: ".zip" added unless -A.
std::string archive_path(const std::string &word);

// A name word: the archive name first, then the names or -R patterns.
void handle_name_word(std::string word, int word_index);

// Names and patterns the command line gives: the names to add, update or
// delete, and the -i, -x and -R patterns.
#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct filter_pattern {
    char kind;            // 'i' include, 'x' exclude, 'R' recursion pattern
    std::string pattern;  // external form of the stored name
};

struct name_selection_state {
    // Names given on the command line or read with -@, in order.
    std::vector<std::string> command_line_names;
    int command_line_name_count = 0;
    // Patterns as the option loop adds them, until build_pattern_table.
    std::vector<filter_pattern> filter_list;
    std::vector<filter_pattern> pattern_table;
    int pattern_count = 0;
    int include_pattern_count = 0;
    int recurse_pattern_count = 0;
};

// Adds a pattern of kind 'i', 'x' or 'R', or with "@path" every line of
// the file path as one pattern; returns the new pattern_count.
int add_filter(char kind, const char *pattern);
// Moves the patterns added so far into pattern_table, once all are in;
// returns pattern_count.
int build_pattern_table();
// Appends a name to command_line_names; returns the new count.
int add_command_line_name(const char *name);
// The next non-empty line of the stream (leading CR and LF skipped), or
// nothing at end of input or for a line longer than 9000 bytes.
std::optional<std::string> read_name_line(FILE *stream);

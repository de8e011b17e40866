// Names and patterns the command line gives, and what they select: the
// files on disk to add (the found list) and the archive entries a name
// touches (their mark).
#pragma once
#include "platform/file_identity.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <list>
#include <optional>
#include <string>
#include <vector>

struct filter_pattern {
    char kind;            // 'i' include, 'x' exclude, 'R' recursion pattern
    std::string pattern;  // external form of the stored name
};

// One file on disk that is to become a new entry.
struct found_file {
    std::string disk_name;      // the path the file is read from
    std::string stored_name;    // its name in the archive
    std::string external_name;
    std::string display_name;
    std::optional<std::string> utf8_name;  // none when not valid locally
    int dos_flag = 0;           // -k was in force when stored_name was made
    int64_t size = 0;           // set by the update run; 0 unless regular
};

using found_list_type = std::list<found_file>;
using found_iterator = found_list_type::iterator;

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

    // The files to add, in the order they were found.
    found_list_type found_list;

    // The files the run writes (selection/own_files.h), by identity; the
    // archive's and the --out file's are taken at the first question.
    std::vector<file_identity_key> own_files;
    bool named_outputs_noted = false;

    // "Scanning files" display of a long walk.
    uint64_t scan_count = 0;
    time_t scan_start_time = 0;
    time_t scan_last_dot_time = 0;  // 0 until "Scanning files " was shown
    int scan_dots_begun = 0;
    int scan_delay_secs = 5;
    int scan_dot_secs = 2;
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
// nothing at end of input. A line longer than 9000 bytes ends the run.
std::optional<std::string> read_name_line(FILE *stream);

// 1 when a name (external form) is selected by the patterns, else 0.
int pattern_filter(const char *name);

// Offers a path to the run: a file or "-" (standard input) is added, a
// directory too and, with -r or -R, everything below it; a path that does
// not exist is taken as a pattern over the archive's entries. Returns 0,
// -1 when nothing matched the name, or an error code.
int walk_path(const char *path);
// Adds one file to the found list, or marks the entry that already has its
// name; files the patterns reject and the archive itself are passed over.
// Returns 0 or an error code (4).
int add_found_file(const char *path);
// -U: marks the entries whose stored or Unicode name matches the name as a
// pattern. 0 when some entry matched, else -1.
int select_archive_entries(const char *name);
// Drops repeated paths from the found list; 16 (after a warning) when two
// files would get the same stored name, else 0.
int check_duplicate_names();
// Takes the record out of the found list; returns the one after it.
found_iterator remove_found(found_iterator record);
// Byte-wise order of disk_name, and of stored_name.
bool cmp_found_by_name(const found_file &a, const found_file &b);
bool cmp_found_by_zname(const found_file &a, const found_file &b);

/*
 * Sorts the command-line name words into the archive name, names to work on, or -R patterns,
 * driven by name_state in run.settings. The first name word becomes the archive, or the stdout
 * archive for "-". It fills in_path and out_path when they are unset, and may pull further names
 * from standard input. Later words become names or filters. The first "--" is consumed, and the
 * pattern table is built once before the first name word is taken.
 */
#include "options/name_words.h"

#include <cstdio>
#include <utility>

#include "archive/stdout_archive.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "names/zip_suffix.h"
#include "selection/name_selection.h"

namespace {

void take_archive_name(const std::string &word) {
    engine_settings &s = run.settings;
    if (word == "-") {
        select_stdout_archive();
    } else {
        s.archive_name = archive_path(word);
    }
    // This debug line dereferences archive_name, so it relies on the archive name being set by
    // then.
    if (s.show_debug) {
        FILE *messages = run.frame.message_stream;
        std::fprintf(messages, "sd: Zipfile name '%s'\n", s.archive_name->c_str());
        std::fflush(messages);
    }
    // Each path defaults to the archive name only when nothing has set it already.
    if (!s.in_path) s.in_path = s.archive_name;
    if (!s.out_path) s.out_path = s.archive_name;
    s.name_state = name_word_state::archive_seen;

    // Each line read from stdin becomes a name, or an 'R' filter under patterns_from_here.
    // Clearing names_from_stdin afterwards stops this function from reading stdin a second time.
    if (s.names_from_stdin) {
        while (auto name = read_name_line(stdin)) {
            s.name_state = name_word_state::names_seen;
            if (s.recurse_mode == recursion::patterns_from_here) add_filter('R', name->c_str());
            else add_command_line_name(name->c_str());
        }
        s.names_from_stdin = false;
        s.stdin_held_names = true;
    }
    // From here on, every later word is taken as a -R pattern instead of a name.
    if (s.recurse_mode == recursion::patterns_from_here) s.name_state = name_word_state::recurse_patterns;
}

}  // namespace

std::string archive_path(const std::string &word) {
    // With -A (adjust_sfx) the word is kept as given; otherwise "arc" becomes "arc.zip".
    return add_zip_suffix(word.c_str(), run.settings.adjust_sfx ? zip_suffix_rule::never
                                                                : zip_suffix_rule::add_when_missing);
}

void handle_name_word(std::string word, int word_index) {
    engine_settings &s = run.settings;
    // Every option, and so every -i and -x pattern, comes before the first
    // name word.
    if (s.recurse_mode != recursion::patterns_from_here && s.name_state == name_word_state::archive_name &&
        run.names.pattern_table.empty())
        build_pattern_table();

    // Only the first "--" is special, and a second one falls through as an ordinary name word;
    // before the archive name it is fatal.
    if (word == "--" && !s.double_dash_seen) {
        s.double_dash_seen = true;
        if (s.name_state == name_word_state::archive_name) engine_fail(code_parms, "can't use -- before archive name");
        return;
    }
    switch (s.name_state) {
    case name_word_state::recurse_patterns:
        add_filter('R', word.c_str());
        // A first_name_position of 0 means unset, so only the first pattern's index is kept.
        if (s.first_name_position == 0) s.first_name_position = word_index;
        break;
    case name_word_state::archive_name:
        take_archive_name(word);
        break;
    case name_word_state::archive_seen:
    case name_word_state::names_seen:
        add_command_line_name(word.c_str());
        // The first plain name records its index, and the switch to names_seen keeps later names
        // from overwriting it.
        if (s.name_state == name_word_state::archive_seen) {
            s.first_name_position = word_index;
            s.name_state = name_word_state::names_seen;
        }
        break;
    }
}

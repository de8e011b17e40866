// The run set-up's checks of the whole command line: refusals end the run
// (code 16), corrections warn and go on.
#pragma once

// The password may not be empty; the -pp prefix takes only safe characters.
void check_password_and_prefix();
// Splits need an output name ending in ".zip".
void check_split_name();
// -v shows progress dots; the patterns are complete now; -O alone copies.
void settle_dots_patterns_and_copy_mode();
// The combinations of -O, -U, -F, -FF and -DF, and a selection with nothing
// to select from.
void check_option_combinations();
// The store suffixes: refused when missing, dropped at -9 or for ";" or ":".
void settle_store_suffixes();
// Options that do nothing with -d, -U, -k, -A or standard output are reset
// with a warning.
void correct_ignored_options();
// Splitting, -FS and standard output with actions they cannot serve.
void check_split_and_mode_combinations();

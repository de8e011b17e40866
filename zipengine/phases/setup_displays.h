// The displays the run set-up writes before anything else: -sd lines, the
// command line of -sc, the option table of -so, and the log file.
#pragma once

// "sd: " and the text, straight to the message stream, flushed.
void write_debug_line(const char *text);
// -sc: every word of the command line, a password masked; ends the run.
[[noreturn]] void show_command_line();
// -so: the option table on standard output; ends the run.
[[noreturn]] void show_option_table();
// -lf: opens the log file (or standard output for "-") and writes its
// header; without -lf, -li is dropped.
void open_log_file();

/*
 * Runs set-up's display and log actions: a debug line, a listing of the command line, a table of
 * the known options, and opening the log file. The command-line listing ends the run with
 * code_abort and the option table ends it with code_ok, so neither returns to its caller.
 * open_log_file either points the log at standard output, refusing options that would share or
 * need that stream, or opens a named file; a named file also gets a header with the time and the
 * arguments.
 */
#include "phases/setup_displays.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "options/command_line_display.h"
#include "options/option_table.h"
#include "selection/own_files.h"

namespace {

const char *value_type_word(int32_t type) {
    // Unknown value types show as "unk" so the table column is never blank by mistake.
    switch (type) {
    case value_none: return "";
    case value_required: return "req";
    case value_optional: return "opt";
    case value_list: return "list";
    case value_one_char: return "char";
    case value_number: return "num";
    default: return "unk";
    }
}

const char *negatable_word(int32_t negatable) {
    switch (negatable) {
    case 0: return "";
    case 1: return "neg";
    default: return "unk";
    }
}

bool has_white_space(const std::string &word) {
    for (unsigned char c : word)
        if (std::isspace(c)) return true;
    return false;
}

// The last component of the path has no suffix: the log gets ".log".
bool needs_log_suffix(const std::string &path) {
    // Only the last path component is searched for a dot: "logs.d/run" gets ".log", "run.txt" does
    // not.
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.find('.', start) == std::string::npos;
}

void write_log_header(std::FILE *log) {
    const time_t now = std::time(nullptr);
    std::fputs("---------\n", log);
    // asctime's text already ends in a newline, so the format adds none.
    std::fprintf(log, "Zip log opened %s", std::asctime(std::localtime(&now)));
    std::fputs("command line arguments:\n ", log);
    const size_t count = run.frame.arg_vector.size();
    // Starting at 1 leaves out the program name; words holding white space are quoted so the
    // logged line can be told apart word by word.
    for (size_t i = 1; i < count; ++i) {
        const std::string word = arg_display_word(i);
        std::fprintf(log, has_white_space(word) ? "\"%s\" " : "%s ", word.c_str());
    }
    std::fputs("\n\n", log);
    run.frame.log_stream.flush();
}

}  // namespace

void write_debug_line(const char *text) {
    std::FILE *stream = run.frame.message_stream;
    // Flushed at once so the line appears even if the run ends soon after.
    std::fprintf(stream, "sd: %s", text);
    std::fflush(stream);
}

void show_command_line() {
    std::FILE *stream = run.frame.message_stream;
    std::fputs("command line:\n", stream);
    const size_t count = run.frame.arg_vector.size();
    for (size_t i = 0; i < count; ++i) std::fprintf(stream, "'%s'  ", arg_display_word(i).c_str());
    std::fputc('\n', stream);
    std::fflush(stream);
    engine_fail(code_abort, "show command line");
}

void show_option_table() {
    const char *const row_format = " %-2s  %-18s %-4s %-3s %-30s\n";
    std::printf("available options:\n");
    std::printf(row_format, "sh", "long", "val", "neg", "description");
    std::printf(row_format, "--", "----", "---", "---", "-----------");
    // The table ends at the first row whose option_id is 0.
    for (const option_record *row = option_table; row->option_id != 0; ++row) {
        std::printf(" %-2s  %-18s ", row->short_name, row->long_name);
        std::printf("%-4s ", value_type_word(row->value_type));
        std::printf("%-3s ", negatable_word(row->negatable));
        if (row->description != nullptr) std::printf("%-30s\n", row->description);
        else std::printf("\n");
    }
    std::fflush(stdout);
    end_run(code_ok);
}

void open_log_file() {
    engine_settings &s = run.settings;
    // Without a log path, log_info is turned off so nothing later tries to log.
    if (!s.log_path) {
        s.log_info = false;
        return;
    }
    std::string &path = *s.log_path;
    if (path == "-") {
        // Logging to "-" shares standard output, so an archive written there, appending or -v
        // output would mix with the log and are refused.
        const bool archive_to_stdout =
            s.name_state == name_word_state::archive_name || (s.archive_name && *s.archive_name == "-");
        if (archive_to_stdout) engine_fail(code_parms, "cannot send both zip and log output to stdout");
        if (s.log_append) engine_fail(code_parms, "cannot use -la when logging to stdout");
        if (s.verbosity > 0) engine_fail(code_parms, "cannot use -v when logging to stdout");
        s.messages_on = false;
        // Only this run's failures to write it count.
        std::clearerr(stdout);
        run.frame.log_stream.reset(stdout, path);
        // The log's descriptor is recorded as one of the run's own files.
        note_own_file(fileno(stdout));
        return;
    }
    if (needs_log_suffix(path)) path += ".log";
    // -la appends to an existing log; otherwise the file is truncated.
    std::FILE *log = std::fopen(path.c_str(), s.log_append ? "a" : "w");
    if (log == nullptr) engine_fail(code_parms, format_message("could not open logfile '%s'", path.c_str()));
    run.frame.log_stream.reset(log, path);
    note_own_file(fileno(log));
    write_log_header(log);
}

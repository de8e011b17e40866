// Entry comments (-c) and the archive comment (-z), read line by line.
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "phases/output_run.h"
#include "util/exit_codes.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// Lines are read in pieces of at most this many bytes.
constexpr int comment_line_size = 256;
// The end record's comment length field has 16 bits.
constexpr size_t max_archive_comment = 65535;

// Standard input carries the names (-@) or the data to add: comments then
// come from standard error's descriptor. Opened once, kept for the process.
FILE *comment_stream() {
    bool input_busy = run.settings.stdin_held_names;
    for (const zip_entry &entry : run.entries.entry_list)
        input_busy = input_busy || (entry.mark == entry_mark::act && entry.disk_name == "-");
    if (!input_busy)
        return stdin;
    static FILE *from_stderr = fdopen(STDERR_FILENO, "r");
    return from_stderr;
}

// One piece of a line, with its newline if it fits; none at end of input.
std::optional<std::string> read_piece(FILE *stream) {
    char buffer[comment_line_size + 1];
    if (stream == nullptr || fgets(buffer, sizeof buffer, stream) == nullptr)
        return std::nullopt;
    return std::string(buffer);
}

void drop_newline(std::string &text) {
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
}

// Under -q the comments are read without a word.
void prompt(const char *text) {
    if (run.settings.messages_on)
        show_question(text);
}

void read_entry_comments() {
    FILE *stream = comment_stream();
    for (zip_entry &entry : run.entries.entry_list) {
        if (entry.mark == entry_mark::keep)
            continue;
        prompt(format_message("Enter comment for %s:\n", entry.display_name.c_str()));
        std::optional<std::string> piece = read_piece(stream);
        if (!piece)
            continue;
        drop_newline(*piece);
        entry.comment = std::move(*piece);
    }
}

void read_archive_comment() {
    std::string &comment = run.reader.archive_comment;
    if (!comment.empty()) {
        std::string shown = "current zip file comment is:\n" + comment;
        if (comment.back() != '\n')
            shown += '\n';
        prompt(shown.c_str());
    }
    comment.clear();
    prompt("enter new zip file comment (end with .):\n");
    FILE *stream = comment_stream();
    for (;;) {
        std::optional<std::string> piece = read_piece(stream);
        if (!piece || *piece == ".\n")
            break;
        drop_newline(*piece);
        if (comment.empty())
            comment = piece->empty() ? "\r\n" : *piece;
        else
            comment += "\r\n" + *piece;
    }
    // Cutting the comment to its field would store a different one.
    if (comment.size() > max_archive_comment)
        engine_fail(code_note, "zip file comment longer than 65535 bytes");
}

}  // namespace

void read_comments() {
    debug_line("sd: Get comment if any\n");
    if (run.settings.ask_entry_comments)
        read_entry_comments();
    if (run.settings.ask_archive_comment)
        read_archive_comment();
    if (run.settings.display_globaldots)
        emit_screen_piece("\n");
}

/*
 * Routes every text through line_stream, which pairs a stream with its open-line flag in
 * frame_state. to_messages, to_log and to_question_echo each build one only when their stream is
 * on, run the given writer, then flush. The public functions choose which streams get a piece, a
 * whole line or a line end, and whether -q (messages_on) or -li (log_info) gates them. The log
 * handle keeps write failures, and they are reported as a warning on the message stream.
 */
#include "frame/messages.h"

#include "frame/run_signals.h"
#include "frame/run_state.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// One stream the writer writes to, with its open-line flag. The log is
// flushed through its handle, which keeps the first failure.
struct line_stream {
    FILE *stream;
    bool &line_open;

    // The log is flushed through its handle so that a failed flush is recorded for check_log; the
    // other streams are flushed directly.
    void flush() const {
        if (stream == run.frame.log_stream.get())
            run.frame.log_stream.flush();
        else
            fflush(stream);
    }
    void end_line() const {
        if (line_open)
            fputc('\n', stream);
        line_open = false;
    }
    // Text without a line end leaves the line open; an empty one changes nothing.
    void piece(const char *text) const {
        if (text == nullptr || *text == '\0')
            return;
        fputs(text, stream);
        // The flag follows the piece's last byte: "adding" leaves the line open, "done\n" closes
        // it.
        line_open = text[strlen(text) - 1] != '\n';
    }
    void line(const char *prefix, const char *text, const char *suffix) const {
        // Any open line is ended first, so a whole line never joins a half-written progress line.
        end_line();
        fprintf(stream, "%s%s%s\n", prefix, text ? text : "", suffix ? suffix : "");
        line_open = false;
    }
};

template <typename Write> void to_messages(bool shown, Write write) {
    frame_state &frame = run.frame;
    if (shown && frame.message_stream != nullptr) {
        line_stream out{frame.message_stream, frame.message_line_open};
        write(out);
        out.flush();
    }
}

template <typename Write> void to_log(bool logged, Write write) {
    frame_state &frame = run.frame;
    if (logged && frame.log_stream) {
        line_stream out{frame.log_stream.get(), frame.log_line_open};
        write(out);
        out.flush();
    }
}

// Standard error for questions, unless the messages go there anyway.
template <typename Write> void to_question_echo(Write write) {
    frame_state &frame = run.frame;
    // When the messages already go to standard error, the question is not shown there a second
    // time.
    if (frame.question_echo == nullptr || frame.question_echo == frame.message_stream)
        return;
    line_stream out{frame.question_echo, frame.question_line_open};
    write(out);
    out.flush();
}

void write_line_both(const char *prefix, const char *text, const char *suffix) {
    auto write = [&](const line_stream &out) { out.line(prefix, text, suffix); };
    to_messages(run.settings.messages_on, write);
    // The log always gets whole lines, even when -q silences the message stream.
    to_log(true, write);
}

void report_log_failure(int error) {
    if (error == 0)
        return;
    const std::string text = "could not write log file: " + run.frame.log_stream.name();
    const std::string reason = std::string(" (") + strerror(error) + ")";
    // Shown whatever -q says, and never written to the log, since the log is what failed.
    to_messages(true, [&](const line_stream &out) { out.line("        zip warning: ", text.c_str(), reason.c_str()); });
}

} // namespace

void emit_message(const char *text, int end_line) {
    auto write = [&](const line_stream &out) {
        out.piece(text);
        if (end_line)
            out.end_line();
    };
    to_messages(run.settings.messages_on, write);
    to_log(true, write);
}

void emit_message_line(const char *text, const char *suffix) { write_line_both("", text, suffix); }

void emit_warning(const char *text, const char *suffix) {
    write_line_both("        zip warning: ", text, suffix);
}

void progress_piece(const char *message_text, const char *log_text) {
    if (message_text != nullptr)
        to_messages(run.settings.messages_on, [&](const line_stream &out) { out.piece(message_text); });
    if (log_text != nullptr)
        to_log(run.settings.log_info, [&](const line_stream &out) { out.piece(log_text); });
}

void finish_progress_line(const char *message_text, const char *log_text) {
    // Writes the last piece and its line end without ending the open line first, so the piece
    // continues the progress line.
    auto finish = [](const char *text) {
        return [text](const line_stream &out) {
            fputs(text, out.stream);
            fputc('\n', out.stream);
            out.line_open = false;
        };
    };
    if (message_text != nullptr)
        to_messages(run.settings.messages_on, finish(message_text));
    if (log_text != nullptr)
        to_log(run.settings.log_info, finish(log_text));
}

void end_progress_lines() {
    auto end = [](const line_stream &out) { out.end_line(); };
    to_messages(run.settings.messages_on, end);
    to_log(run.settings.log_info, end);
}

void emit_screen_piece(const char *text) {
    to_messages(true, [&](const line_stream &out) { out.piece(text); });
}

void end_message_line() {
    to_messages(true, [](const line_stream &out) { out.end_line(); });
}

void end_log_line() {
    to_log(true, [](const line_stream &out) { out.end_line(); });
}

void end_open_lines() {
    end_message_line();
    end_log_line();
    // A question left open on standard error is ended as well.
    to_question_echo([](const line_stream &out) { out.end_line(); });
}

void show_question(const char *text) {
    auto write = [&](const line_stream &out) {
        out.end_line();
        out.piece(text);
    };
    to_question_echo(write);
    to_messages(true, write);
    to_log(true, write);
}

void end_question_lines(FILE *input, bool answered) {
    // A terminal shows the answer and its line end; a pipe or a file shows
    // nothing, and the messages and the log never hold the answer.
    const bool echoed = answered && input != nullptr && isatty(fileno(input));
    frame_state &frame = run.frame;
    auto end = [](const line_stream &out) { out.end_line(); };
    // A terminal already echoed the answer's line end, so only the flag is cleared and no second
    // newline is written.
    auto echoed_end = [](const line_stream &out) { out.line_open = false; };
    // The message stream is the question echo when messages go to standard error, and then the
    // terminal's echo ended that line too.
    if (frame.message_stream == frame.question_echo && echoed)
        to_messages(true, echoed_end);
    else
        to_messages(true, end);
    to_log(true, end);
    if (echoed)
        to_question_echo(echoed_end);
    else
        to_question_echo(end);
}

void ring_bell() {
    // The bell stands beside the text; it opens and ends no line.
    auto write = [](const line_stream &out) { fputc('\a', out.stream); };
    to_question_echo(write);
    to_messages(true, write);
    to_log(true, write);
}

void check_log() {
    if (run.frame.log_stream)
        report_log_failure(run.frame.log_stream.unreported_failure());
}

void close_log() {
    log_stream_handle &log = run.frame.log_stream;
    if (!log)
        return;
    const int error = log.close_checked();
    run.frame.log_line_open = false;
    report_log_failure(error);
    // The reset comes after the report, because report_log_failure reads the log's name from the
    // handle.
    log.reset();
}

const char *format_message(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf cuts the text to message_text_size - 1 bytes and always ends it with a NUL.
    vsnprintf(run.frame.message_text, sizeof run.frame.message_text, format, arguments);
    va_end(arguments);
    return run.frame.message_text;
}

void use_stderr_for_messages() {
    run.frame.message_stream = stderr;
    // The report of a fatal signal is sent to the same descriptor as the messages.
    set_crash_report_fd(STDERR_FILENO);
}

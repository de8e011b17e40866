#include "frame/messages.h"

#include "frame/run_signals.h"
#include "frame/run_state.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace {

// Writes one of the writers' outputs to one stream, honouring its open-line
// flag: ends an open line first when the output is a whole line.
void put_line(FILE *stream, bool &line_open, const char *prefix, const char *text,
              const char *suffix) {
    if (line_open)
        fputc('\n', stream);
    fprintf(stream, "%s%s%s\n", prefix, text ? text : "", suffix ? suffix : "");
    line_open = false;
    fflush(stream);
}

void write_line_both(const char *prefix, const char *text, const char *suffix) {
    frame_state &frame = run.frame;
    if (run.settings.messages_on && frame.message_stream != nullptr)
        put_line(frame.message_stream, frame.message_line_open, prefix, text, suffix);
    if (frame.log_stream)
        put_line(frame.log_stream.get(), frame.log_line_open, prefix, text, suffix);
}

} // namespace

void emit_message(const char *text, int end_line) {
    bool has_text = text != nullptr && *text != '\0';
    auto write_piece = [&](FILE *stream, bool &line_open) {
        if (has_text) {
            fputs(text, stream);
            line_open = true;
        }
        if (end_line && line_open) {
            fputc('\n', stream);
            line_open = false;
        }
        fflush(stream);
    };
    frame_state &frame = run.frame;
    if (run.settings.messages_on && frame.message_stream != nullptr)
        write_piece(frame.message_stream, frame.message_line_open);
    if (frame.log_stream)
        write_piece(frame.log_stream.get(), frame.log_line_open);
}

void emit_message_line(const char *text, const char *suffix) { write_line_both("", text, suffix); }

void emit_warning(const char *text, const char *suffix) {
    write_line_both("        zip warning: ", text, suffix);
}

const char *format_message(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(run.frame.message_text, sizeof run.frame.message_text, format, arguments);
    va_end(arguments);
    return run.frame.message_text;
}

void use_stderr_for_messages() {
    run.frame.message_stream = stderr;
    set_crash_report_fd(STDERR_FILENO);
}

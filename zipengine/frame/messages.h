// The run's one message writer.
//
// Every phase writes its messages, warnings, progress pieces and questions
// through these functions, and only they touch the streams' open-line
// state: text left without its line end is ended before the next line on
// the same stream. They also own the checks of the log (a log that could
// not be written is reported by name) and the echo of questions on
// standard error, where a person sees them while the run's messages are
// captured.
#pragma once
#include <cstdio>

// Writes a piece of a line; with end_line non-zero an open line is ended.
void emit_message(const char *text, int end_line);
// Writes one whole line: the text, then the suffix.
void emit_message_line(const char *text, const char *suffix);
// Writes one warning line: "        zip warning: <text><suffix>".
void emit_warning(const char *text, const char *suffix);

// A piece of a progress line: to the message stream while messages are on
// and to the log with -li, each line left open. A NULL text leaves its
// stream out.
void progress_piece(const char *message_text, const char *log_text);
// The last piece of a progress line on the same streams, and its line end.
void finish_progress_line(const char *message_text, const char *log_text);
// Ends the progress lines left open, on the streams progress goes to.
void end_progress_lines();

// A piece for the person watching (progress dots and the like): on the
// message stream whatever -q says, never in the log. The line stays open
// unless the piece ends it.
void emit_screen_piece(const char *text);
// End the open line of the message stream, of the log, or of both and of a
// question on standard error, whatever -q says.
void end_message_line();
void end_log_line();
void end_open_lines();

// Part of a question the run is about to wait on: on standard error, on
// the message stream and in the log, whatever -q says. An open line is
// ended first.
void show_question(const char *text);
// After the answer was read from input (or its end was met): the answer
// is not in the messages or the log, so the question's line ends there; on
// standard error it ends too, unless a terminal echoed the answer's line end.
void end_question_lines(FILE *input, bool answered);
// The terminal's bell, beside the question that follows it.
void ring_bell();

// Reports, once, a log that could not be written in full: a warning naming
// the log, whatever -q says (the log was where the messages were to go).
void check_log();
// Closes the log, with the same report.
void close_log();

// Formats into the shared message_text buffer, cut to its size, and returns
// it. An argument must not point into message_text itself.
const char *format_message(const char *format, ...) __attribute__((format(printf, 1, 2)));

// From now on the run's messages go to standard error (the archive goes to
// standard output); the run's captured text is then empty.
void use_stderr_for_messages();

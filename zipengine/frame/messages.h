// The writers every phase emits its messages and warnings through, and the
// bounded formatter for their texts. Each writes to the message stream
// (unless -q) and to the log, ending an open line first where it must.
#pragma once

// Writes a piece of a line; with end_line non-zero an open line is ended.
void emit_message(const char *text, int end_line);
// Writes one whole line: the text, then the suffix.
void emit_message_line(const char *text, const char *suffix);
// Writes one warning line: "        zip warning: <text><suffix>".
void emit_warning(const char *text, const char *suffix);

// Formats into the shared message_text buffer, cut to its size, and returns
// it. An argument must not point into message_text itself.
const char *format_message(const char *format, ...) __attribute__((format(printf, 1, 2)));

// From now on the run's messages go to standard error (the archive goes to
// standard output); the run's captured text is then empty.
void use_stderr_for_messages();

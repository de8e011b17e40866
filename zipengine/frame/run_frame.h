// The run frame's services to every engine phase: ending a run, writing
// messages and warnings, formatting bounded texts, and reading prompts.
#pragma once
#include "frame/run_signals.h"
#include "util/exit_codes.h"

#include <cstddef>
#include <optional>
#include <string>

// Reports a failure with a code of the error table and a context text (NULL
// for no report), cleans up the output, releases the run state and ends the
// run: engine_main returns the code. Never returns. The error number shown
// for the codes that report the system's text is errno at the call.
[[noreturn]] void engine_fail(engine_code code, const char *context);
// The report of an internal logic error: engine_fail with code 5.
[[noreturn]] void engine_error(const char *message);
// Ends the run early without a report (help, listings, nothing to do...):
// runs finish_run and makes engine_main return the code.
[[noreturn]] void end_run(engine_code code);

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

// Writes the prompt to the message stream and reads one answer line from the
// run's prompt input (standard input). The answer is cut to max_chars
// characters, the rest of its line dropped, the line end removed. End of
// input (or a read error) gives no answer: the caller takes it as the answer
// that stops (quit or no). SIGINT or SIGTERM while waiting ends the run.
std::optional<std::string> read_prompt_answer(const char *prompt, size_t max_chars);

// The finishing step of a run that ends without error; returns the code.
engine_code finish_run(engine_code code);
// Frees and closes everything a run holds.
void release_run_state();

// The run frame's services to every engine phase: ending a run on failure
// and writing messages and warnings.
#pragma once
#include <cstddef>

// Reports a failure with a code of the error table and a context text (NULL
// for no report), cleans up the output, releases the run state and ends the
// run: engine_main returns the code. Never returns.
[[noreturn]] void engine_fail(int code, const char *context);

// Writes a piece of a line; with end_line non-zero an open line is ended.
void emit_message(const char *text, int end_line);
// Writes one whole line: the text, then the suffix.
void emit_message_line(const char *text, const char *suffix);
// Writes one warning line: "        zip warning: <text><suffix>".
void emit_warning(const char *text, const char *suffix);

// The finishing step of a run that ends without error; returns the code.
int finish_run(int code);
// Frees and closes everything a run holds.
void release_run_state();

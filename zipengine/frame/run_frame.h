// The run frame's services to every engine phase: ending a run, and (through
// the headers below) writing messages, reading prompts, finishing, signals.
#pragma once
#include "frame/finishing_step.h"
#include "frame/messages.h"
#include "frame/prompt_answer.h"
#include "frame/run_signals.h"
#include "util/exit_codes.h"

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

// Frees and closes everything a run holds.
void release_run_state();

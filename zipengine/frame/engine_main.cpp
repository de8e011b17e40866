// engine_main: one run of the ZIP archive engine inside the host process.
//
// How a run goes (read this first when you add to the engine):
//
// Layout. The folders are layers (their list is in zipengine/CMakeLists.txt):
// util, platform, format and names sit below the run and never see the run
// state, so they take what they need as parameters; frame, options,
// selection, archive, compress, phases and reports make up the run. Only
// include/ is public.
//
// Phases. engine_main selects the character type locale, resets the run
// state, creates the run's message stream, installs the run's signal
// handlers and copies its words; then it calls the option loop
// (options/option_loop.h) and the phases of phases/run_phases.h in order:
// run_setup, update_run, output_run. A phase returns to go on. The normal
// end calls finish_run, whose warnings belong to the run's text as much as
// any other. A test probe (run_phase_probe) ends the run right after the
// option loop instead.
//
// The run state. Everything a run reads or owns lives in the one global
// `run` (frame/run_state.h): settings and the state of every phase, each
// phase in a struct of its own header next to the phase's sources; a new
// phase adds its struct to run_state as one more member. `run =
// run_state{}` at the start of a run sets every start value and frees what
// a previous run held; release_run_state does the same at every end,
// keeping only the message stream for the exit. Own what you allocate or
// open through run-state members (std::string, containers, stream_handle /
// shared_stream, temp_path_text); never through raw pointers. A stream
// whose bytes the run keeps is closed with close_or_fail, which fails the
// run when the last bytes did not reach the file.
//
// Ending a run. engine_fail(code, context) writes the error report, removes
// the temporary archive (or restores an archive grown in place), releases
// the run state and throws run_exit, which only engine_main catches; end_run
// (code) does the same for early ends without a report (help, listings,
// nothing to do). So every path leaves through the single exit below, which
// captures the messages, closes the message stream and restores the host's
// signal dispositions. Never catch (...) in engine code without rethrowing.
//
// Failures. Every failure names its code through engine_code
// (util/exit_codes.h); engine_fail takes nothing else. Out of memory is
// not caught where it happens: std::bad_alloc travels to engine_main, which
// ends the run with code 4, unless the code can really go on without what
// it asked for. The lower layers, which do not see the run frame, return a
// code or throw run_failure (util/run_failure.h), which engine_main reports.
// No exception may cross a C library frame: a callback that a C library
// calls (qsort comparators, directory walks, zlib's allocation functions,
// Tcl) catches everything inside and hands back a result the caller then
// acts on.
//
// Signals (run_signals.h). SIGINT and SIGTERM only set a flag; long loops
// and prompts call check_interrupt(), which ends the run with code 9, until
// last_interrupt_check() just before the old archive is replaced. The
// fatal signals report, remove the temporary archive and a kept split (the
// paths in temp_path_text) and hand the signal back to the host's
// disposition.
//
// Capture. The run's messages go into an anonymous temporary file (standard
// error once the archive goes to standard output). At the end of every run,
// normal or not, result_buffer receives that run's own text, the finishing
// step's included: up to 25000 bytes and a NUL; the empty text when
// messages went to standard error.
// Longer text keeps its beginning and its end (frame/result_text.h): the
// caller learns how a run ended from its last lines.
// Help, licence and version reports go to standard output, never there.
//
// Messages (frame/messages.h). One writer owns the open-line state of the
// message stream and the log: text that leaves a line open, or ends one,
// goes through it. It also checks the log, and reports a log that could
// not be written.
//
// Prompts. Every question is shown through show_question, on standard
// error as well, since the captured messages reach nobody while the run
// waits. Answers are read with read_prompt_answer (the run's one prompt
// input, standard input by default); end of input stands for an answer
// the question itself names.
#include "engine.h"

#include "frame/error_table.h"
#include "frame/result_text.h"
#include "frame/run_exit.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "options/option_loop.h"
#include "options/option_parser.h"
#include "phases/run_phases.h"
#include "util/run_failure.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <new>

run_state run;
int utf8_locale = 0;
char result_buffer[25001];
void (*run_phase_probe)() = nullptr;

namespace {

constexpr size_t capture_limit = sizeof result_buffer - 1;

void select_ctype_locale() {
    setlocale(LC_CTYPE, "");
    if (strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
        utf8_locale = 1;
        return;
    }
    if (setlocale(LC_CTYPE, "en_US.UTF-8") != nullptr)
        utf8_locale = 1;
}

// Copies the run's text into result_buffer.
void capture_messages() {
    frame_state &frame = run.frame;
    FILE *temp = frame.message_temp_stream.get();
    if (frame.message_stream != nullptr)
        fflush(frame.message_stream);
    if (temp == nullptr || frame.message_stream != temp) {
        result_buffer[0] = '\0';
        return;
    }
    read_result_text(temp, result_buffer, capture_limit);
}

// Without its message file a run has nowhere to capture into: it reports on
// standard error, ends with code 10, and the report becomes its text.
[[noreturn]] void fail_without_message_stream(int failure_errno) {
    static const char context[] = "could not create the message stream";
    snprintf(result_buffer, sizeof result_buffer, "zip I/O error: %s\nzip error: %s (%s)\n",
             strerror(failure_errno), error_table[code_temp].message, context);
    run.frame.message_stream = stderr;
    errno = failure_errno;
    engine_fail(code_temp, context);
}

// Ends the run from the frame itself, where no phase called engine_fail.
engine_code fail_from_frame(engine_code code, const char *context) {
    try {
        engine_fail(code, context);
    } catch (const run_exit &exit) {
        return exit.code;
    } catch (...) {
    }
    return code;
}

// The phases after the option loop, or the test probe in their place.
engine_code run_phases() {
    if (run_phase_probe != nullptr) {
        run_phase_probe();
        check_interrupt();
        return code_ok;
    }
    run_setup();
    check_interrupt();
    update_run();
    check_interrupt();
    return output_run();
}

} // namespace

int engine_main(int argc, char **argv) {
    select_ctype_locale();
    engine_code code = code_ok;
    bool no_capture = false;  // the run never had its message file
    try {
        run = run_state{};
        run.settings.bracket_wildcards = true;
        // An end of input that an earlier run met (Ctrl-D at a terminal) is
        // not this run's answer: stdio would keep it until cleared.
        clearerr(stdin);
        FILE *temp = tmpfile();
        if (temp == nullptr) {
            no_capture = true;
            fail_without_message_stream(errno);
        }
        run.frame.message_temp_stream.reset(temp);
        run.frame.message_stream = temp;
        set_crash_report_fd(fileno(temp));
        tzset();
        install_run_signals();
        run.frame.arg_vector = copy_arg_vector(argv, 0);

        parse_options();
        check_interrupt();
        engine_code end_code = run_phases();

        check_log();
        code = finish_run(end_code);
    } catch (const run_exit &exit) {
        code = exit.code;
    } catch (const run_failure &failure) {
        errno = failure.error_number;
        code = fail_from_frame(failure.code, failure.context);
    } catch (const std::bad_alloc &) {
        code = fail_from_frame(code_mem, "out of memory");
    } catch (...) {
        code = fail_from_frame(code_logic, "unexpected exception");
    }

    // The single exit of every run.
    if (!no_capture)
        capture_messages();
    set_crash_report_fd(-1);
    run.frame.message_stream = nullptr;
    run.frame.message_temp_stream.reset();
    restore_host_signals();
    return code;
}

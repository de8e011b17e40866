// engine_driver: runs engine_main in one process, once per run, for the
// engine's end-to-end tests (no Tcl, Tk or X). Built, never installed.
//
// Usage: engine_driver RUN [--- RUN]...
// A RUN is a list of words. The driver puts the command word "zip" first and
// hands the words to engine_main, except the words that begin with "%": they
// are the driver's own steps, done in order inside the run right after the
// option loop (through run_phase_probe), where the run then ends as a
// completed one does. "%phases" alone instead lets the run go on through
// every later phase, as orvane::makeZIP runs do.
//   %line=TEXT      a whole message line      %piece=TEXT  a piece of a line
//   %endline        end an open line          %warn=TEXT   a warning
//   %bulk=N         N bytes of message text   %state       a line of state
//   %lines=N        the lines "line 1" to "line N"
//   %log=PATH       log to PATH (-lf)         %stderr      messages to stderr
//   %words          a line with the run's words
//   %temp=PATH      create PATH as the run's temporary archive
//   %split=PATH     create PATH as a split kept open for a local header
//   %grow=PATH      write the existing archive PATH in place (-g)
//   %errno=N        errno for the next %fail
//   %fail=CODE[:CONTEXT]  engine_fail (no context: no report)
//   %end=CODE       end the run early without a report
//   %prompt=TEXT    ask TEXT; the answer becomes a line "answer: ..."
//   %wait           wait (at most 20 s) for an interrupt
//   %raise=NAME     raise signal NAME (INT TERM SEGV BUS ILL ABRT)
// "%prompt" and "%wait" first write "engine_driver: waiting" to standard
// error, so a test knows when to send its signal.
//
// Output, per run: "=== run N code C length L", a line end, the L bytes of
// result_buffer, a line end and "=== end". Then "=== dispositions restored:
// yes|no" (SIGINT, SIGTERM, the fatal signals and SIGXFSZ have the driver's
// own dispositions back) and "=== host interrupt handled: N" after the
// driver raised SIGINT once for itself. Last, "engine_driver: done" goes to
// standard error.
#include "engine.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "phases/run_phases.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> steps; // the current run's driver steps
int next_errno = 0;
volatile sig_atomic_t host_interrupts = 0;

extern "C" void on_host_interrupt(int) { host_interrupts = host_interrupts + 1; }

int signal_by_name(const std::string &name) {
    static const struct { const char *name; int number; } table[] = {
        {"INT", SIGINT}, {"TERM", SIGTERM}, {"SEGV", SIGSEGV},
        {"BUS", SIGBUS}, {"ILL", SIGILL},   {"ABRT", SIGABRT},
    };
    for (const auto &row : table)
        if (name == row.name)
            return row.number;
    fprintf(stderr, "engine_driver: unknown signal %s\n", name.c_str());
    exit(2);
}

shared_stream open_or_quit(const std::string &path, const char *mode) {
    FILE *file = fopen(path.c_str(), mode);
    if (file == nullptr) {
        perror(path.c_str());
        exit(2);
    }
    return make_shared_stream(file);
}

void announce_wait() {
    fputs("engine_driver: waiting\n", stderr);
    fflush(stderr);
}

void do_step(const std::string &step) {
    size_t equals = step.find('=');
    std::string name = step.substr(1, equals == std::string::npos ? std::string::npos : equals - 1);
    std::string value = equals == std::string::npos ? "" : step.substr(equals + 1);
    if (name == "line") {
        emit_message_line(value.c_str(), "");
    } else if (name == "piece") {
        emit_message(value.c_str(), 0);
    } else if (name == "endline") {
        emit_message("", 1);
    } else if (name == "warn") {
        emit_warning(value.c_str(), "");
    } else if (name == "bulk") {
        long left = atol(value.c_str());
        std::string chunk(1000, 'x');
        for (; left > 0; left -= 1000)
            emit_message(chunk.substr(0, left < 1000 ? left : 1000).c_str(), 0);
    } else if (name == "lines") {
        for (long n = 1, last = atol(value.c_str()); n <= last; ++n)
            emit_message_line(format_message("line %ld", n), "");
    } else if (name == "log") {
        run.frame.log_stream.reset(fopen(value.c_str(), "w"));
    } else if (name == "stderr") {
        use_stderr_for_messages();
    } else if (name == "state") {
        const run_state &r = run;
        emit_message_line(format_message("state: messages_on=%d level=%d keep_paths=%d "
                                         "latest=%d line_open=%d log_open=%d temp=%s archive=%s",
                                         r.settings.messages_on, r.settings.compression_level,
                                         r.settings.keep_paths, r.settings.archive_time_latest,
                                         r.frame.message_line_open, r.frame.log_stream ? 1 : 0,
                                         r.output.temp_archive_path.empty() ? "none" : "set",
                                         r.settings.archive_name ? "set" : "none"),
                          "");
    } else if (name == "words") {
        std::string line = "words:";
        for (const std::string &word : run.frame.arg_vector)
            line += " " + word;
        emit_message_line(line.c_str(), "");
    } else if (name == "temp") {
        run.output.temp_archive_stream = open_or_quit(value, "w");
        run.output.temp_archive_path.set_temporary(value);
    } else if (name == "split") {
        run.output.local_header_split_stream = open_or_quit(value, "w");
        run.output.local_header_split_path.set_temporary(value);
    } else if (name == "grow") {
        run.output.temp_archive_stream = open_or_quit(value, "r+");
        run.output.temp_archive_path.set_grown_archive(value);
    } else if (name == "errno") {
        next_errno = atoi(value.c_str());
    } else if (name == "fail") {
        size_t colon = value.find(':');
        auto code = static_cast<engine_code>(atoi(value.c_str()));
        std::string context = colon == std::string::npos ? "" : value.substr(colon + 1);
        errno = next_errno;
        engine_fail(code, colon == std::string::npos ? nullptr : context.c_str());
    } else if (name == "end") {
        end_run(static_cast<engine_code>(atoi(value.c_str())));
    } else if (name == "prompt") {
        announce_wait();
        auto answer = read_prompt_answer(value.c_str(), 1023);
        emit_message_line("answer: ", answer ? answer->c_str() : "(end of input)");
    } else if (name == "wait") {
        announce_wait();
        for (int i = 0; i < 2000; i++) {
            check_interrupt();
            usleep(10000);
        }
        emit_message_line("wait: timed out", "");
    } else if (name == "raise") {
        raise(signal_by_name(value));
    } else {
        fprintf(stderr, "engine_driver: unknown step %s\n", step.c_str());
        exit(2);
    }
}

void run_steps() {
    for (const std::string &step : steps)
        do_step(step);
}

// The C library adds its own restorer flag when a disposition is set again.
bool same_action(const struct sigaction &a, const struct sigaction &b) {
    const int restorer = 0x04000000;
    return a.sa_handler == b.sa_handler && (a.sa_flags & ~restorer) == (b.sa_flags & ~restorer);
}

} // namespace

int main(int argc, char **argv) {
    const int watched[] = {SIGINT, SIGTERM, SIGABRT, SIGBUS, SIGILL, SIGSEGV, SIGXFSZ};
    constexpr int watched_count = sizeof watched / sizeof watched[0];
    struct sigaction host {};
    host.sa_handler = on_host_interrupt;
    sigemptyset(&host.sa_mask);
    host.sa_flags = SA_RESTART;
    sigaction(SIGINT, &host, nullptr);
    sigaction(SIGTERM, &host, nullptr);
    struct sigaction before[watched_count];
    for (int i = 0; i < watched_count; i++)
        sigaction(watched[i], nullptr, &before[i]);

    int run_number = 0;
    for (int first = 1; first <= argc;) {
        int last = first;
        while (last < argc && strcmp(argv[last], "---") != 0)
            last++;
        std::vector<std::string> words{"zip"};
        steps.clear();
        next_errno = 0;
        for (int i = first; i < last; i++)
            (argv[i][0] == '%' ? steps : words).emplace_back(argv[i]);
        bool all_phases = false;
        for (const std::string &step : steps)
            all_phases = all_phases || step == "%phases";
        if (all_phases && steps.size() > 1) {
            fputs("engine_driver: %phases takes no other step\n", stderr);
            exit(2);
        }
        run_phase_probe = all_phases ? nullptr : run_steps;
        std::vector<char *> vector;
        for (std::string &word : words)
            vector.push_back(word.data());
        vector.push_back(nullptr);

        int code = engine_main(static_cast<int>(words.size()), vector.data());
        run_number++;
        size_t length = strlen(result_buffer);
        printf("=== run %d code %d length %zu\n", run_number, code, length);
        fwrite(result_buffer, 1, length, stdout);
        printf("\n=== end\n");
        fflush(stdout);
        first = last + 1;
    }

    bool restored = true;
    for (int i = 0; i < watched_count; i++) {
        struct sigaction now {};
        sigaction(watched[i], nullptr, &now);
        restored = restored && same_action(now, before[i]);
    }
    printf("=== dispositions restored: %s\n", restored ? "yes" : "no");
    raise(SIGINT);
    printf("=== host interrupt handled: %d\n", static_cast<int>(host_interrupts));
    fputs("engine_driver: done\n", stderr);
    return 0;
}

/*
 * Runs the outside test of a finished archive and handles a split that could not be moved into
 * place. test_archive_with_unzip uses the -TT template once, probes unzip's version only when no
 * template was given, builds the command with the password and runs it. A failed test ends the
 * run; a passed one is reported to the message and log streams. replace_split_file keeps the
 * temporary file of a failed move and adjusts the run's temporary paths so the failure clean-up
 * spares it.
 */
#include "archive/archive_tester.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/split_placement.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "platform/tester_command.h"

namespace {

// Older versions are refused only for archives that need Zip64 records.
constexpr double first_zip64_tester_version = 6.0;

const char *archive_label() { return run.settings.archive_name ? run.settings.archive_name->c_str() : ""; }

// The command may hold the password: it is never shown, and wiped after.
struct wiped_string {
    std::string text;
    ~wiped_string() { explicit_bzero(text.data(), text.size()); }
};

void report_passed_test() {
    std::FILE *messages = run.frame.message_stream;
    if (run.settings.messages_on && messages != nullptr) {
        std::fprintf(messages, "test of %s OK\n", archive_label());
        std::fflush(messages);
    }
    if (std::FILE *log = run.frame.log_stream.get()) {
        std::fprintf(log, "test of %s OK\n", archive_label());
        std::fflush(log);
    }
}

}  // namespace

int probe_unzip_version(const char *tester) {
    const tester_version found = read_tester_version(tester);
    switch (found.result) {
    case tester_version::outcome::pipe_failed:
        std::fprintf(stderr, "unzip pipe error: %s\n", std::strerror(found.error_number));
        break;
    case tester_version::outcome::no_output:
        emit_warning("failed to get information from UnZip", "");
        break;
    case tester_version::outcome::unexpected:
        emit_warning("unexpected output of UnZip -v", "");
        break;
    case tester_version::outcome::found:
        break;
    }
    // Whatever the outcome, including the warned ones, only this version check can refuse the
    // tester.
    if (found.version < first_zip64_tester_version && run.output.archive_needs_zip64) {
        emit_warning(format_message("Found UnZip version %4.2f", found.version), "");
        emit_warning("Need UnZip 6.00 or later to test this Zip64 archive", "");
        return 0;
    }
    return 1;
}

void test_archive_with_unzip(const char *path) {
    engine_settings &s = run.settings;
    // The template serves one test.
    const std::optional<std::string> command_template = std::move(s.test_command);
    // Moving from an optional leaves it engaged, so it is reset explicitly. A later test in the
    // same run then falls back to probing and running unzip.
    s.test_command.reset();
    // A given template skips the version probe entirely.
    if (!command_template && probe_unzip_version("unzip") != 1) engine_fail(code_test, archive_label());
    wiped_string command{build_test_command(command_template, path, s.encryption_password, s.verbosity == 0)};
    if (!run_shell_command(command.text)) {
        if (std::FILE *messages = run.frame.message_stream) {
            std::fprintf(messages, "test of %s FAILED\n", archive_label());
            std::fflush(messages);
        }
        engine_fail(code_test, "original files unmodified");
    }
    report_passed_test();
}

int replace_split_file(const char *temp_path, const char *final_path) {
    output_state &output = run.output;
    const int result = move_split_file(temp_path, final_path);
    if (result != 0) {
        const std::string kept = temp_path;
        emit_warning("new zip file left as: ", kept.c_str());
        // The failure clean-up removes the run's temporary files: all but
        // this one, which holds the finished split.
        if (output.local_header_split_path.str() == kept) output.local_header_split_path.clear();
        // When the kept file was the current temporary archive, the local-header split's path, if
        // there is one, takes over as the temporary path to clean up. For example, with kept equal
        // to the temporary path and header path "a", the temporary path becomes "a" and the header
        // path is cleared.
        if (output.temp_archive_path.str() == kept) {
            const std::string other = output.local_header_split_path.str();
            output.local_header_split_path.clear();
            if (other.empty()) output.temp_archive_path.clear();
            else output.temp_archive_path.set_temporary(other);
        }
        engine_fail(static_cast<engine_code>(result), "was replacing split file");
    }
    return 0;
}

int set_file_type(const char *) { return 0; }

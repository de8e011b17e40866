#include "frame/run_frame.h"

#include "frame/error_table.h"
#include "frame/run_exit.h"
#include "archive/grow_restore.h"
#include "frame/run_state.h"
#include "util/wiped_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void write_report(const error_record &row, const char *context, int failure_errno) {
    FILE *messages = run.frame.message_stream;
    FILE *log = run.frame.log_stream.get();
    bool system_text = (row.flags & error_flag_system_text) != 0;
    const char *reason = strerror(failure_errno);
    if (messages != nullptr) {
        if (system_text)
            fprintf(messages, "zip I/O error: %s", reason);
        fflush(messages);
        fprintf(messages, "\nzip error: %s (%s)\n", row.message, context);
        fflush(messages);
    }
    if (log != nullptr) {
        if (system_text)
            fprintf(log, "zip I/O error: %s\n", reason);
        fprintf(log, "\nzip error: %s (%s)\n", row.message, context);
        run.frame.log_stream.flush();
    }
}

// Puts the output back as it was before the run: an archive grown in place
// gets its old directory back; the run's temporary files are removed: the
// temporary archive or current split, a split kept open for its local
// header and the finished splits that wait for their names (a failure may
// come between two splits, when no current one is open).
void clean_up_output() {
    output_state &output = run.output;
    if (output.temp_archive_path.is_grown_archive()) {
        if (!run.frame.restore_attempted) {
            run.frame.restore_attempted = true;
            const char *name = output.temp_archive_path.c_str();
            if (run.frame.message_stream != nullptr) {
                fprintf(run.frame.message_stream, "attempting to restore %s to its previous state\n", name);
                fflush(run.frame.message_stream);
            }
            if (run.frame.log_stream)
                fprintf(run.frame.log_stream.get(), "attempting to restore %s to its previous state\n", name);
            restore_grown_archive();
        }
        output.local_header_split_stream.reset();
        output.temp_archive_stream.reset();
        output.temp_archive_path.clear();
        return;
    }
    output.local_header_split_stream.reset();
    output.temp_archive_stream.reset();
    output.waiting_splits.remove_files();
    if (!output.local_header_split_path.empty() &&
        output.local_header_split_path.str() != output.temp_archive_path.str())
        unlink(output.local_header_split_path.c_str());
    output.local_header_split_path.clear();
    if (output.temp_archive_path.empty())
        return;
    unlink(output.temp_archive_path.c_str());
    output.temp_archive_path.clear();
}

} // namespace

void engine_fail(engine_code code, const char *context) {
    int failure_errno = errno;
    end_open_lines();
    if (context != nullptr) {
        bool known = code >= 0 && code < error_code_count;
        write_report(error_table[known ? code : code_logic], context, failure_errno);
    }
    clean_up_output();
    release_run_state();
    throw run_exit{code};
}

void engine_error(const char *message) { engine_fail(code_logic, message); }

void end_run(engine_code code) { throw run_exit{finish_run(code)}; }

void release_run_state() {
    // A log that lost text is reported while the messages can still take
    // the warning.
    close_log();
    // The message stream outlives the release: the run's exit captures and
    // closes it. Everything else goes back to its start value, which frees
    // and closes what the run held.
    FILE *message_stream = run.frame.message_stream;
    stream_handle message_temp_stream = std::move(run.frame.message_temp_stream);
    // A run that fails before its test is done still holds the password.
    wipe_text(run.settings.encryption_password);
    run = run_state{};
    run.frame.message_stream = message_stream;
    run.frame.message_temp_stream = std::move(message_temp_stream);
}

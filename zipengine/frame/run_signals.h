// Signals during a run.
//
// SIGINT and SIGTERM only raise a flag: the handler is installed without
// SA_RESTART, so a blocked read returns with EINTR, and the loops that read,
// write, compress, copy, walk directories or wait at a prompt call
// check_interrupt(), which ends the run with code 9. SIGSEGV, SIGBUS, SIGILL
// and SIGABRT mean the run's memory can no longer be trusted: their handler
// uses async-signal-safe calls only (the report goes out with write(2) to
// the message stream and the log, the
// temporary archive and the finished splits waiting for their names are
// unlinked by paths kept where the handler needs no allocation), puts back
// the host's disposition and raises the signal again, so the process ends as
// it would have without the engine. SIGXFSZ is ignored during a run, so a
// write past the file size limit fails with EFBIG and ends the run (code
// 14) like any write error.
#pragma once

// Installs the run's handlers and keeps the host's dispositions.
void install_run_signals();
// Puts the host's dispositions back. An interrupt that arrived but ended no
// run is raised again for the host.
void restore_host_signals();

// Ends the run with code 9 and "aborting" when SIGINT or SIGTERM arrived.
void check_interrupt();
// The last such check, just before the new archive takes the old one's
// place: from then on the run completes and reports its true outcome, so
// "Interrupted" always means that the old archive is intact. An interrupt
// that arrives later goes to the host when the run ends.
void last_interrupt_check();
// Non-zero once SIGINT or SIGTERM arrived during this run.
int interrupt_pending();

// Where the crash report goes (the descriptor of message_stream; -1: none).
void set_crash_report_fd(int fd);
// The log's descriptor, which receives the crash report too (-1: no log).
// Kept up to date by log_stream_handle.
void set_crash_log_fd(int fd);
// The files a crash removes: the temporary archive (or the split now being
// written) and the split kept open for a local header.
enum class crash_file { temp_archive, kept_split };
inline constexpr int crash_file_count = 2;
// The file of that kind a crash removes (NULL: none). Kept up to date by
// temp_path_text.
void set_crash_removable_path(crash_file kind, const char *path);
// The finished splits a crash removes as well (split mode 1 keeps them
// under temporary names until the run has succeeded): paths are added one
// by one and forgotten all at once. Kept up to date by waiting_split_paths.
void add_crash_removable_split(const char *path) noexcept;
void clear_crash_removable_splits() noexcept;

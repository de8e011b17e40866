#include "frame/run_signals.h"

#include "frame/error_table.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

constexpr int run_signal_list[] = {SIGINT, SIGTERM, SIGABRT, SIGBUS, SIGILL, SIGSEGV};
constexpr int run_signal_count = sizeof run_signal_list / sizeof run_signal_list[0];

struct sigaction host_actions[run_signal_count];
struct sigaction host_file_size_action;
bool host_actions_kept = false;

volatile sig_atomic_t interrupt_signal = 0; // the signal number, 0: none
// Past the last check: an interrupt no longer ends the run.
bool interrupts_deferred = false;
volatile sig_atomic_t crash_report_fd = -1;
volatile sig_atomic_t crash_log_fd = -1;

// Per kind of file, two buffers so the handler never reads one that is
// being rewritten.
char crash_paths[crash_file_count][2][PATH_MAX];
volatile sig_atomic_t crash_path_index[crash_file_count] = {-1, -1};

// The finished splits: their paths back to back, each with its NUL. Only
// the run's thread changes them; the handler reads the published length of
// the published buffer. A buffer that grew too small is replaced, not
// freed, until the list is emptied, so a handler on another thread never
// reads freed memory while the list grows.
std::atomic<char *> crash_split_bytes{nullptr};
std::atomic<size_t> crash_split_length{0};
std::vector<std::unique_ptr<char[]>> crash_split_buffers;
size_t crash_split_capacity = 0;

void write_all(int fd, const char *text) {
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t done = write(fd, text, left);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        text += done;
        left -= static_cast<size_t>(done);
    }
}

extern "C" void on_interrupt_signal(int signal_number) { interrupt_signal = signal_number; }

extern "C" void on_fatal_signal(int signal_number) {
    int saved_errno = errno;
    int fd = crash_report_fd;
    if (fd >= 0) {
        write_all(fd, "\n\nzip error: ");
        write_all(fd, error_table[code_abort].message);
        write_all(fd, " (aborting)\n");
    }
    // The message file vanishes with the process: the log is where the
    // report stays.
    int log_fd = crash_log_fd;
    if (log_fd >= 0) {
        if (run.frame.log_line_open)
            write_all(log_fd, "\n");
        write_all(log_fd, "\nzip error: ");
        write_all(log_fd, error_table[code_abort].message);
        write_all(log_fd, " (aborting)\n");
    }
    for (int kind = 0; kind < crash_file_count; kind++) {
        int index = crash_path_index[kind];
        if (index >= 0)
            unlink(crash_paths[kind][index]);
    }
    const size_t split_length = crash_split_length;
    if (const char *splits = crash_split_bytes; splits != nullptr)
        for (size_t at = 0; at < split_length; at += strlen(splits + at) + 1)
            unlink(splits + at);
    for (int i = 0; i < run_signal_count; i++)
        if (run_signal_list[i] == signal_number)
            sigaction(signal_number, &host_actions[i], nullptr);
    // Blocked until this handler returns; then the host's disposition acts
    // (a fault that repeats on return meets it as well).
    raise(signal_number);
    errno = saved_errno;
}

} // namespace

void install_run_signals() {
    interrupt_signal = 0;
    interrupts_deferred = false;
    for (int i = 0; i < run_signal_count; i++) {
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        for (int other : run_signal_list)
            sigaddset(&action.sa_mask, other);
        bool interrupt = run_signal_list[i] == SIGINT || run_signal_list[i] == SIGTERM;
        action.sa_handler = interrupt ? on_interrupt_signal : on_fatal_signal;
        action.sa_flags = 0; // no SA_RESTART: a blocked read returns EINTR
        sigaction(run_signal_list[i], &action, &host_actions[i]);
    }
    // A write past the file size limit then fails with EFBIG, which ends
    // the run as any write error does, instead of killing the host.
    struct sigaction ignore {};
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &host_file_size_action);
    host_actions_kept = true;
}

void restore_host_signals() {
    if (!host_actions_kept)
        return;
    for (int i = 0; i < run_signal_count; i++)
        sigaction(run_signal_list[i], &host_actions[i], nullptr);
    sigaction(SIGXFSZ, &host_file_size_action, nullptr);
    host_actions_kept = false;
    int pending = interrupt_signal;
    interrupt_signal = 0;
    if (pending != 0)
        raise(pending);
}

int interrupt_pending() { return interrupt_signal != 0; }

void check_interrupt() {
    if (interrupt_signal == 0 || interrupts_deferred)
        return;
    interrupt_signal = 0;
    if (run.frame.message_stream != nullptr) {
        fputc('\n', run.frame.message_stream);
        fflush(run.frame.message_stream);
    }
    engine_fail(code_abort, "aborting");
}

void last_interrupt_check() {
    check_interrupt();
    interrupts_deferred = true;
}

void set_crash_report_fd(int fd) { crash_report_fd = fd; }

void set_crash_log_fd(int fd) { crash_log_fd = fd; }

void set_crash_removable_path(crash_file kind, const char *path) {
    const int slot = static_cast<int>(kind);
    if (path == nullptr || strlen(path) >= PATH_MAX) {
        crash_path_index[slot] = -1;
        return;
    }
    int next = crash_path_index[slot] == 0 ? 1 : 0;
    memcpy(crash_paths[slot][next], path, strlen(path) + 1);
    crash_path_index[slot] = next;
}

void add_crash_removable_split(const char *path) noexcept {
    const size_t length = crash_split_length;
    const size_t size = strlen(path) + 1;
    if (length + size <= crash_split_capacity) {
        // Written past the published length first, then published.
        memcpy(crash_split_bytes.load() + length, path, size);
    } else {
        const size_t capacity = std::max({length + size, 2 * crash_split_capacity, size_t{4096}});
        // Without memory for it a crash leaves this split behind; the run
        // itself goes on and removes it on every other way out.
        std::unique_ptr<char[]> bigger(new (std::nothrow) char[capacity]);
        if (!bigger)
            return;
        try {
            crash_split_buffers.reserve(crash_split_buffers.size() + 1);
        } catch (const std::bad_alloc &) {
            return;
        }
        if (length > 0)
            memcpy(bigger.get(), crash_split_bytes.load(), length);
        memcpy(bigger.get() + length, path, size);
        crash_split_bytes = bigger.get();
        crash_split_buffers.push_back(std::move(bigger));
        crash_split_capacity = capacity;
    }
    crash_split_length = length + size;
}

void clear_crash_removable_splits() noexcept {
    crash_split_length = 0;
    crash_split_bytes = nullptr;
    crash_split_buffers.clear();
    crash_split_capacity = 0;
}

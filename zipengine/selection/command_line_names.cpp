#include "selection/name_selection.h"

#include <cerrno>
#include <cstdio>

#include "frame/run_frame.h"
#include "frame/run_state.h"

namespace {
constexpr size_t max_name_line = 9000;

// One byte of a name list. A read cut short by SIGINT or SIGTERM ends the
// run; by any other signal it is retried; a read error ends the run rather
// than the list, so no name is left out unannounced.
int next_name_byte(FILE *stream) {
    for (;;) {
        errno = 0;
        const int c = std::getc(stream);
        if (c != EOF || !std::ferror(stream)) return c;
        const int error = errno;
        check_interrupt();
        std::clearerr(stream);
        if (error == EINTR) continue;
        errno = error;
        engine_fail(code_read, "reading names or patterns");
    }
}
}  // namespace

int add_command_line_name(const char *name) {
    name_selection_state &names = run.names;
    names.command_line_names.emplace_back(name);
    return ++names.command_line_name_count;
}

std::optional<std::string> read_name_line(FILE *stream) {
    int c;
    do {
        c = next_name_byte(stream);
    } while (c == '\r' || c == '\n');
    std::string line;
    for (; c != EOF && c != '\r' && c != '\n'; c = next_name_byte(stream)) {
        // No path is this long: the input is not a list of names. Going on
        // without the rest of the list would leave files out unannounced.
        if (line.size() == max_name_line) engine_fail(code_parms, "name or pattern line longer than 9000 bytes");
        line.push_back(static_cast<char>(c));
    }
    if (line.empty()) return std::nullopt;
    return line;
}

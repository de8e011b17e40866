/*
 * Builds the shell command that tests an archive, asks the tester for its version, and runs a
 * command through the shell. shell_quoted is the one quoting step, used for both the path and the
 * password; path_as_argument adds "./" in front of a path beginning with "-" before quoting it.
 * build_test_command makes a single left-to-right pass over the template, so text put in for "{}"
 * or "{p}" is never searched again. read_tester_version and run_shell_command do not depend on
 * each other or on the builder; the caller hands the built command to run_shell_command.
 */
#include "platform/tester_command.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Deleter for the unique_ptr in read_tester_version, so pclose runs on every return, the early
// ones included; the exit status pclose returns is dropped.
struct pipe_closer {
    void operator()(std::FILE *pipe) const { pclose(pipe); }
};

// Example: "-a.zip" becomes './-a.zip', while "a-b.zip" and "/x/-a.zip" are only quoted. An empty
// path becomes ''.
std::string path_as_argument(const std::string &path) {
    return shell_quoted(!path.empty() && path[0] == '-' ? "./" + path : path);
}

}  // namespace

std::string shell_quoted(std::string_view value) {
    std::string quoted = "'";
    for (char c : value) {
        // Each quote closes the quoted run, adds an escaped quote and reopens it: it's becomes
        // 'it'\''s'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string build_test_command(const std::optional<std::string> &command_template, const std::string &path,
                               const std::optional<std::string> &password, bool quiet) {
    const std::string quoted_path = path_as_argument(path);
    if (!command_template) return std::string("unzip -t ") + (quiet ? "-qq " : "") + quoted_path;

    const std::string &text = *command_template;
    const size_t path_at = text.find("{}");
    // With no password, password_at stays npos, so a "{p}" in the template is copied as it stands.
    const size_t password_at = password ? text.find("{p}") : std::string::npos;
    std::string command;
    for (size_t i = 0; i < text.size();) {
        if (i == path_at) {
            // The blanks keep the path a separate word: template "t -x{}" gives "t -x 'a.zip' ".
            command += " " + quoted_path + " ";
            i += 2;
        } else if (i == password_at) {
            command += shell_quoted(*password);
            i += 3;
        } else {
            command += text[i++];
        }
    }
    // Example: template "mytest" gives "mytest 'a.zip'".
    if (path_at == std::string::npos) command += " " + quoted_path;
    return command;
}

tester_version read_tester_version(const std::string &tester) {
    tester_version found;
    const std::string command = tester + " -v";
    std::unique_ptr<std::FILE, pipe_closer> pipe(popen(command.c_str(), "r"));
    if (!pipe) {
        found.result = tester_version::outcome::pipe_failed;
        found.error_number = errno;
        return found;
    }
    char line[1000];
    // Empty output leaves the default result, no_output.
    if (std::fgets(line, sizeof line, pipe.get()) == nullptr) return found;
    if (std::sscanf(line, "UnZip %lf ", &found.version) != 1) {
        found.version = 0;
        found.result = tester_version::outcome::unexpected;
        return found;
    }
    found.result = tester_version::outcome::found;
    // Read to the end, so the tester is not stopped by a closed pipe.
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    }
    return found;
}

bool run_shell_command(const std::string &command) {
    const int status = std::system(command.c_str());
    // A command killed by a signal fails the WIFEXITED test and counts as failed, as does -1,
    // returned when no child could be run.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

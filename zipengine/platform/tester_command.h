// The command line of the outside archive tester, and running it.
#pragma once
#include <optional>
#include <string>
#include <string_view>

// The value as one word for the shell, its bytes unchanged: in single
// quotes, each single quote inside written as '\''.
std::string shell_quoted(std::string_view value);

// The test command for the archive at path. With a template (-TT) its first
// "{}" becomes the quoted path between blanks (without one the path is
// appended) and, when there is a password, its first "{p}" the quoted
// password; only the template is searched, never the values put in.
// Without one: "unzip -t ", "-qq " when quiet, and the quoted path. A
// relative path beginning with "-" gets "./" so it is never an option.
std::string build_test_command(const std::optional<std::string> &command_template, const std::string &path,
                               const std::optional<std::string> &password, bool quiet);

// What the first line of "<tester> -v" said.
struct tester_version {
    enum class outcome { pipe_failed, no_output, unexpected, found } result = outcome::no_output;
    double version = 0;   // "UnZip 6.00 ..." gives 6.0
    int error_number = 0; // for pipe_failed
};
tester_version read_tester_version(const std::string &tester);

// Runs the command through the shell; true when it exited with status 0.
bool run_shell_command(const std::string &command);

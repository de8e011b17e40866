// The tester's command line: templates, quoting and the default command.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/tester_command.h"

namespace {

// One row: an absent command_template selects the default unzip command, and expected is the exact
// command string.
struct command_case {
    std::optional<std::string> command_template;
    std::string path;
    std::optional<std::string> password;
    bool quiet;
    std::string expected;
};

TEST(TesterCommand, TemplatesAndTheDefaultCommand) {
    // In a template the first "{}" becomes the quoted path with a space on each side, and the
    // first "{p}" becomes the quoted password with none. A template without "{}" gets a space and
    // the quoted path appended. Trace: "t {} {p} {} {p}" gives "t " + " 'a.zip' " + " " + "'pw'" +
    // " {} {p}". A relative path starting with "-" gets "./" in front so it cannot read as an
    // option.
    const command_case cases[] = {
        {std::nullopt, "a.zip", std::nullopt, true, "unzip -t -qq 'a.zip'"},
        {std::nullopt, "a.zip", std::nullopt, false, "unzip -t 'a.zip'"},
        {std::nullopt, "a.zip", std::string("secret"), true, "unzip -t -qq 'a.zip'"},
        {"unzip -tqq {} >/dev/null", "a b.zip", std::nullopt, true, "unzip -tqq  'a b.zip'  >/dev/null"},
        {"mytester", "a.zip", std::nullopt, true, "mytester 'a.zip'"},
        {"unzip -P {p} -t {}", "a.zip", std::string("it's"), true, "unzip -P 'it'\\''s' -t  'a.zip' "},
        // Without a password "{p}" stays as written.
        {"t {p} {}", "a.zip", std::nullopt, true, "t {p}  'a.zip' "},
        // Values are never searched for "{}" or "{p}".
        {"t {p} {}", "x{p}{}.zip", std::string("{}{p}"), true, "t '{}{p}'  'x{p}{}.zip' "},
        // Only the first of each is replaced.
        {"t {} {p} {} {p}", "a.zip", std::string("pw"), true, "t  'a.zip'  'pw' {} {p}"},
        // A path that would read as an option.
        {std::nullopt, "-rf.zip", std::nullopt, true, "unzip -t -qq './-rf.zip'"},
        {"t", "-rf.zip", std::nullopt, true, "t './-rf.zip'"},
        {"t", "/abs/-x.zip", std::nullopt, true, "t '/abs/-x.zip'"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const command_case &c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        EXPECT_EQ(build_test_command(c.command_template, c.path, c.password, c.quiet), c.expected);
    }
}

TEST(TesterCommand, QuotedValuesComeBackFromTheShellUnchanged) {
    const std::string values[] = {"plain", "two words", "it's", "$HOME", "a;b", "`id`", "line\nbreak", "''", "\\'", ""};
    for (const std::string &value : values) {
        SCOPED_TRACE(value);
        // Each value goes through a real shell via popen and printf '%s', so the quoting must
        // bring back $, backquotes, ";", newlines, embedded quotes and the empty string byte for
        // byte.
        const std::string command = "printf '%s' " + shell_quoted(value);
        std::FILE *pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        for (int c; (c = std::fgetc(pipe)) != EOF;) out += static_cast<char>(c);
        EXPECT_EQ(pclose(pipe), 0);
        EXPECT_EQ(out, value);
    }
}

}  // namespace

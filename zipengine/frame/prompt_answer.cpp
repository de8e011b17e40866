#include "frame/prompt_answer.h"

#include "frame/messages.h"
#include "frame/run_signals.h"
#include "frame/run_state.h"

#include <cerrno>
#include <cstdio>

namespace {

std::optional<std::string> read_answer(FILE *input, size_t max_chars) {
    if (input == nullptr)
        return std::nullopt;
    std::string answer;
    bool read_any = false;
    for (;;) {
        check_interrupt();
        errno = 0;
        int c = getc(input);
        if (c == EOF) {
            if (ferror(input) && errno == EINTR) {
                // A signal ended the wait: an interrupt ends the run, any
                // other signal lets the wait go on.
                clearerr(input);
                check_interrupt();
                continue;
            }
            // End of input, or a read error: no answer, unless a last line
            // came without its line end.
            if (!read_any)
                return std::nullopt;
            break;
        }
        read_any = true;
        if (c == '\n')
            break;
        if (answer.size() < max_chars)
            answer.push_back(static_cast<char>(c));
    }
    return answer;
}

} // namespace

std::optional<std::string> read_prompt_answer(const char *prompt, size_t max_chars) {
    if (prompt != nullptr)
        show_question(prompt);
    FILE *input = run.frame.prompt_input;
    std::optional<std::string> answer = read_answer(input, max_chars);
    end_question_lines(input, answer.has_value());
    return answer;
}

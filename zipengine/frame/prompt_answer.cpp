#include "frame/prompt_answer.h"

#include "frame/run_signals.h"
#include "frame/run_state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

std::optional<std::string> read_prompt_answer(const char *prompt, size_t max_chars) {
    frame_state &frame = run.frame;
    if (prompt != nullptr && *prompt != '\0' && frame.message_stream != nullptr) {
        if (frame.message_line_open)
            fputc('\n', frame.message_stream);
        fputs(prompt, frame.message_stream);
        fflush(frame.message_stream);
        frame.message_line_open = prompt[strlen(prompt) - 1] != '\n';
    }
    FILE *input = frame.prompt_input;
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

// Questions a run asks, and their answers.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

// Shows the prompt as a question (show_question: standard error, the
// message stream and the log) and reads one answer line from the run's
// prompt input (standard input). The answer is cut to max_chars
// characters, the rest of its line dropped, the line end removed. End of
// input (or a read error) gives no answer: the caller takes the answer it
// stands for. SIGINT or SIGTERM while waiting ends the run.
std::optional<std::string> read_prompt_answer(const char *prompt, std::size_t max_chars);

/*
 * Builds the displayed form of one command-line word, masking the trailing secret part of any word
 * listed in run.options.secret_words.
 */
#include "options/command_line_display.h"

#include <algorithm>

#include "frame/run_state.h"
#include "options/option_loop.h"

namespace {
// Always the same length, so the mask tells nothing about the password.
constexpr const char *password_mask = "********";
}  // namespace

std::string arg_display_word(size_t index) {
    const std::vector<std::string> &words = run.frame.arg_vector;
    // An index past the end gives an empty word.
    if (index >= words.size()) return {};
    const std::string &word = words[index];
    for (const secret_word &secret : run.options.secret_words) {
        if (secret.index == index) {
            // The secret length is clamped to the word, so "-Pabc123" with a 6-byte secret keeps 2
            // bytes and shows "-P********".
            const size_t keep = word.size() - std::min(secret.secret_length, word.size());
            return word.substr(0, keep) + password_mask;
        }
    }
    return word;
}

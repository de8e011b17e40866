// Feeds the command-line parser arbitrary argument vectors (words split at
// NUL bytes). Each parse must end, fail only through engine_fail, and leave
// the same words rearranged, with at most one "@" added after a list.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/run_exit.h"
#include "options/option_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    arg_words words = {"zip"};
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    if (!word.empty()) words.push_back(word);

    arg_words vector = words;
    parser_state state;
    try {
        // Each call takes at least one word or one character of a group.
        for (size_t calls = 0;; ++calls) {
            if (calls > size + words.size() + 2) std::abort();
            if (next_option(vector, state) == 0) break;
        }
    } catch (const run_exit &) {
        return 0;
    }
    if (vector.size() == words.size() + 1) {
        const auto at = std::find(vector.begin(), vector.end(), std::string("@"));
        if (at == vector.end()) std::abort();
        vector.erase(at);
    }
    std::sort(vector.begin(), vector.end());
    std::sort(words.begin(), words.end());
    if (vector != words) std::abort();
    return 0;
}

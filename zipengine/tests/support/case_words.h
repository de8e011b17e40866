// How a failing table case names itself: gtest prints the case's index in
// the test name and, through PrintTo, the case's words instead of its bytes.
#pragma once
#include <ostream>
#include <string>
#include <vector>

// The words as a command line shows them, each quoted: ["-x" "*.o" "a.zip"].
inline std::string quoted_words(const std::vector<std::string> &words) {
    std::string text = "[";
    for (const std::string &word : words) text += (text.size() > 1 ? " \"" : "\"") + word + "\"";
    return text + "]";
}

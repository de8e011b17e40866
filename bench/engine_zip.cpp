// Runs the engine once on its command line, as `zip` would be run: the
// benchmark's way to time whole archive writes. Exits with the engine's
// code; a failed run's messages go to standard error.
//
// usage: engine_zip [zip options and names...]
#include "engine.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    std::vector<std::string> words = {"zip"};
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    std::vector<char *> vector;
    for (std::string &word : words)
        vector.push_back(word.data());
    vector.push_back(nullptr);
    int code = engine_main(static_cast<int>(words.size()), vector.data());
    if (code != 0)
        fputs(result_buffer, stderr);
    return code;
}

// The command table of cryptutil: one command per run, chosen by the first
// word after the program name.
#pragma once

#include <string>
#include <vector>

namespace cryptutil {

struct run_result {
    int status = 0;
    std::string output; // standard output, written when the run ends
    std::string error;  // standard error, written first
};

// Runs one command; words[0] is the command word.
run_result run_words(const std::vector<std::string> &words);

} // namespace cryptutil

// The program: runs argv[1..] and writes the result; returns the exit status.
int cryptutil_main(int argc, char **argv);

// The name words of the command line: the first is the archive name, the
// others are names to work on, or patterns after -R.
#pragma once
#include <string>

// The path of an archive as given in a word: ".zip" added unless -A.
std::string archive_path(const std::string &word);

// Takes one name word; word_index is its place in the rearranged arg_vector.
void handle_name_word(std::string word, int word_index);

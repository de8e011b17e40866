// Completion of archive names given without a suffix.
#pragma once
#include <string>

// -A (adjusting a self-extractor) takes archive names as they are given.
enum class zip_suffix_rule { add_when_missing, never };

// A copy of the path with ".zip" appended when the rule asks for it and the
// last component of the path has no '.'.
std::string add_zip_suffix(const char *path, zip_suffix_rule rule);

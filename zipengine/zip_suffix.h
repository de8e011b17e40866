// Completion of archive names given without a suffix.
#pragma once
#include <optional>
#include <string>

// A copy of the path with ".zip" appended, unless -A is given or the last
// component of the path has a '.'. Nothing when memory runs out.
std::optional<std::string> add_zip_suffix(const char *path);

// The name a file is stored under in the archive, made from a path, and the
// way back to the name the file system knows.
#pragma once
#include <optional>
#include <string>

// The stored name of a path: a complete "//host/share/" prefix, leading
// slashes and "./" steps are dropped; with -j only the last component
// stays; with -k the name is rewritten to 8.3 form. Stores the -k setting in
// force into dos_flag when given. Nothing when memory runs out.
std::optional<std::string> external_to_internal_name(const char *path, int *dos_flag = nullptr);
// On this platform an unchanged copy. Nothing when memory runs out.
std::optional<std::string> internal_to_external_name(const char *stored_name);

// Just after the last occurrence of c, or the start of the text without one.
const char *after_last_char(const char *text, char c);

// Rewrites the name in place to upper-case 8.3 form, each directory
// component by itself, and returns it.
std::string &map_to_8dot3(std::string &name);

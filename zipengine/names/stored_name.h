// The name a file is stored under in the archive, made from a path, and the
// way back to the name the file system knows.
#pragma once
#include <string>

// What the options say about stored names.
struct stored_name_rules {
    bool keep_paths = true;  // -j clears it: only the last component stays
    bool dos_names = false;  // -k: 8.3 form
};

// The stored name of a path: a complete "//host/share/" prefix, leading
// slashes and "./" steps are dropped, then the rules apply.
std::string external_to_internal_name(const char *path, const stored_name_rules &rules);
// On this platform an unchanged copy.
std::string internal_to_external_name(const char *stored_name);

// Just after the last occurrence of c, or the start of the text without one.
const char *after_last_char(const char *text, char c);

// Rewrites the name in place to upper-case 8.3 form, each directory
// component by itself, and returns it.
std::string &map_to_8dot3(std::string &name);

// Conversions between the three forms a file name takes in the engine: the
// local multibyte form of the process (LC_CTYPE), UTF-8 as archives store
// it, and an ASCII-only escaped form for names that cannot be shown. They
// all go through the wide string.
//
// Invalid input is not an error: a conversion then gives nothing (nullopt)
// and the caller decides.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A sequence of code points, one per 64-bit unit. The vector holds no
// terminating 0; a 0 unit, should one be stored, ends the name all the same.
using wide_string = std::vector<uint64_t>;

// How the local form shows what is not plain ASCII: in the locale's own
// characters where it has them, or always escaped (-UN=escape).
enum class non_ascii { local, escaped };

// "#Uxxxx" below 0x10000, else "#Lxxxxxx" of the low 24 bits (lower-case hex).
std::string wide_char_to_escape_string(uint64_t code_point);

// Nothing when the name is not a valid multibyte string in the current locale.
std::optional<wide_string> local_to_wide_string(const char *local_name);
// Code points the locale cannot represent come out escaped; with
// non_ascii::escaped everything but plain ASCII does.
std::string wide_to_local_string(const wide_string &wide, non_ascii shown_as);
// Printable ASCII as it is, every other code point escaped.
std::string wide_to_escape_string(const wide_string &wide);
// Nothing for no input or when a code point exceeds 0x7FFFFFFF.
std::optional<std::string> wide_to_utf8_string(const std::optional<wide_string> &wide);
// Nothing when the bytes are not valid UTF-8 (1- to 6-byte sequences).
std::optional<wide_string> utf8_to_wide_string(const char *utf8);
// Control bytes below 0x20 shown as '^' and the byte plus 0x40.
std::string local_to_display_string(const char *local_name);

// The composed conversions: nothing when their first step gives nothing.
std::optional<std::string> local_to_escaped_form(const char *local_name);
std::optional<std::string> utf8_to_local_form(const char *utf8, non_ascii shown_as);
std::optional<std::string> utf8_to_escaped_form(const char *utf8);

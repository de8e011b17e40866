// The options whose values are read and checked before they are set:
// -ds, -s, -t and -tt, -UN, -Z. A bad value ends the run.
#pragma once
#include <cstdint>
#include <string>

// Bytes per progress dot when -dd, -dg or -ds leave it open: 10 MB.
inline constexpr int64_t default_dot_size = 10 * 1024 * 1024;

void set_dot_size(const std::string &value);
void set_split_size(const std::string &value);
void set_date(uint64_t &setting, const std::string &value, bool before_date);
void set_unicode_handling(const std::string &value);
void set_compression_method(const std::string &value);

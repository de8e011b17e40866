// Argon2i and Argon2id encoded hashes from libargon2, with the tool's fixed
// parameters (11 passes, parallelism 1, 32-byte hash).
#pragma once

#include <cstdint>
#include <string>

namespace cryptutil {

enum class argon2_variant { argon2i, argon2id };

// Memory cost 2^exponent KiB (0 for a negative exponent). Fails with the
// library's error name and code; an exponent of 32 or more, whose cost does
// not fit the library's 32-bit count, with ARGON2_MEMORY_TOO_MUCH.
std::string argon2_encoded(argon2_variant variant, const std::string &password, const std::string &salt,
                           int32_t memory_exponent);

// The enumerator name of a libargon2 error code, or the code in decimal.
std::string argon2_error_name(int code);

} // namespace cryptutil

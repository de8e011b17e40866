// Checksums, digests and tokens: "fh", "f2", "lh", "kc", "kd", "ke".
#pragma once

#include <cstdint>
#include <string>

namespace cryptutil {

// "fh": Adler-32 of a file, 8 hexadecimal digits.
void file_adler32(const std::string &path, std::string &out);
// "f2": SHA-256 of a file, 64 hexadecimal digits.
void file_sha256(const std::string &path, std::string &out);
// "lh": Base64 of the SHA-512 hexadecimal of a random 64-bit number.
void lh(std::string &out);
// "kc": CRC-32 and SHA-1 chain over the text, finished with SHA-512.
void hash_keystream(const std::string &text, int32_t rounds, int32_t every, std::string &out);
// "kd": SHA-512 over the text repeated n - 1 times, first 86 Base64 characters.
void hash_keystream_two(const std::string &text, int32_t n, std::string &out);
// "ke": SHA-512 of the SHA-1 of the text repeated n - 1 times.
void hash_keystream_three(const std::string &text, int32_t n, std::string &out);

} // namespace cryptutil

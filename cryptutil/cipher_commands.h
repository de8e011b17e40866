// The cipher commands: "ed" (file to file), "et" (text to hexadecimal and
// back) and "cp" (processor load only).
#pragma once

#include <cstdint>
#include <string>

namespace cryptutil {

struct cipher_choice {
    std::string key, iv, direction, family, mode;
};

// "ed": encrypts or decrypts input into output in 8192-byte pieces, so it
// refuses the key-wrap ciphers, which can only take their input whole.
void cipher_file(const std::string &input, const std::string &output, const cipher_choice &choice);
// "et": encryption prints lowercase hexadecimal; decryption reads it.
void cipher_text(const std::string &text, const cipher_choice &choice, std::string &out);
// "cp": n rounds of SHA-512 and AES-256-OFB from the current UTC time.
void clear_cpu(int32_t rounds);

// The wall clock as "YYYY-MM-DD HH:MM:SS UTC".
std::string utc_time_text();

} // namespace cryptutil

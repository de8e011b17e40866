// The bcrypt password hash (the published algorithm, "$2a$" strings) and
// bcrypt's own Base64.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cryptutil {

// key: the password bytes and a terminating zero byte (1 to 72 bytes);
// salt: 16 bytes; cost: 4 to 31. Returns "$2a$CC$" with 22 salt and 31
// hash characters. Checks cost, then salt, then key size.
std::string bcrypt_hash(std::string_view key, std::string_view salt, int32_t cost);

// bcrypt's Base64 (alphabet "./A-Za-z0-9", no padding).
std::string bcrypt_base64_encode(std::string_view bytes);
// Chains the six-bit values of text and keeps the first byte_count bytes.
std::string bcrypt_base64_decode(std::string_view text, size_t byte_count);

} // namespace cryptutil

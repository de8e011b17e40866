// The password-hash commands: "ba", "bc" (bcrypt), "bga", "bgb" (Argon2).
#pragma once

#include <cstdint>
#include <string>

namespace cryptutil {

// "ba": bcrypt with a salt derived from salt_source; prints its Base64.
void ba(const std::string &password, const std::string &salt_source, int32_t cost, std::string &out);
// "bc": bcrypt with a random salt.
void bc(const std::string &password, int32_t cost, std::string &out);
// "bga": Argon2id with the given salt; prints characters 55 to 99.
void bga(const std::string &password, const std::string &salt, int32_t memory_exponent, std::string &out);
// "bgb": Argon2i with a random hexadecimal salt; prints the encoded text.
void bgb(const std::string &password, int32_t memory_exponent, std::string &out);

// The 16-byte bcrypt salt that "ba" derives from its salt source.
std::string derived_bcrypt_salt(const std::string &salt_source);

} // namespace cryptutil

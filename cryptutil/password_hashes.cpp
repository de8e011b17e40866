#include "password_hashes.h"

#include "argon2_hash.h"
#include "bcrypt.h"
#include "library_digest.h"
#include "random_source.h"
#include "text_forms.h"

namespace cryptutil {

namespace {

// bcrypt's key is the password with its terminating zero byte.
std::string bcrypt_key(const std::string &password) { return password + '\0'; }

} // namespace

std::string derived_bcrypt_salt(const std::string &salt_source)
{
    std::string prefix = digest_hex("SHA1", salt_source).substr(0, 16);
    // The characters are read by their value in bcrypt's alphabet, not in
    // the standard one they were written in.
    return bcrypt_base64_decode(to_base64(prefix).substr(0, 22), 16);
}

void ba(const std::string &password, const std::string &salt_source, int32_t cost, std::string &out)
{
    out += to_base64(bcrypt_hash(bcrypt_key(password), derived_bcrypt_salt(salt_source), cost));
}

void bc(const std::string &password, int32_t cost, std::string &out)
{
    out += bcrypt_hash(bcrypt_key(password), random_bytes(16), cost);
}

void bga(const std::string &password, const std::string &salt, int32_t memory_exponent, std::string &out)
{
    std::string encoded = argon2_encoded(argon2_variant::argon2id, password, salt, memory_exponent);
    if (encoded.size() > 55)
        out += encoded.substr(55, 45);
}

void bgb(const std::string &password, int32_t memory_exponent, std::string &out)
{
    std::string salt = to_hex(random_bytes(8));
    out += argon2_encoded(argon2_variant::argon2i, password, salt, memory_exponent);
}

} // namespace cryptutil

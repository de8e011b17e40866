#include "cipher.h"

#include "failure.h"

#include <openssl/err.h>

#include <algorithm>

namespace cryptutil {

namespace {

constexpr size_t output_margin = EVP_MAX_BLOCK_LENGTH;

// The flags of the cipher a name fetches, or none for an unknown name.
// Fetched rather than looked up: some (SIV, the inverse key wraps) exist
// only in providers.
unsigned long provided_flags(const std::string &name)
{
    fetched_cipher cipher(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr));
    if (!cipher) {
        ERR_clear_error(); // the set-up reports an unknown name with its own text
        return 0;
    }
    return EVP_CIPHER_get_flags(cipher.get());
}

} // namespace

std::string arrange_ciphers(std::string_view family, std::string_view mode)
{
    static const std::string_view modes[] = {"cbc", "ctr", "cfb", "ofb", "x"};
    if (std::find(std::begin(modes), std::end(modes), mode) == std::end(modes))
        fail_argument("Invalid cipher mode \"" + escape_text(mode) +
                      "\": the valid modes are cbc, ctr, cfb, ofb and x");

    struct family_rule {
        std::string_view start;
        std::string_view name_prefix;
    };
    static const family_rule rules[] = {
        {"aria", "aria-256-"}, {"came", "camellia-256-"}, {"sm4", "sm4-"},
        {"aes", "aes-256-"},   {"cas", "cast5-"},         {"see", "seed-"},
        {"des", "des-ede-"},   {"rc2", "rc2-"},
    };
    for (const family_rule &rule : rules) {
        if (family.starts_with(rule.start))
            return std::string(rule.name_prefix) + std::string(mode);
    }
    if (family == "bf")
        return "bf-" + std::string(mode);
    return std::string(family);
}

void refuse_authenticated(const std::string &name)
{
    if (provided_flags(name) & EVP_CIPH_FLAG_AEAD_CIPHER)
        fail_argument("Authenticated ciphers are not supported: \"" + escape_text(name) + "\"");
}

void refuse_key_wrap(const std::string &name)
{
    if ((provided_flags(name) & EVP_CIPH_MODE) == EVP_CIPH_WRAP_MODE)
        fail_argument("Key-wrap ciphers are not supported for files: \"" + escape_text(name) + "\"");
}

void refuse_xts(const std::string &name)
{
    if ((provided_flags(name) & EVP_CIPH_MODE) == EVP_CIPH_XTS_MODE)
        fail_argument("XTS ciphers are not supported for files: \"" + escape_text(name) + "\"");
}

cipher_stream::cipher_stream(const std::string &name, bool encrypt, std::string_view key, std::string_view iv)
{
    refuse_authenticated(name);
    if (EVP_get_cipherbyname(name.c_str()) == nullptr)
        fail_argument("Unsupported cipher algorithm \"" + escape_text(name) + "\"");
    // A name the library knows may still have no implementation in the
    // loaded providers (Blowfish, CAST5, SEED and RC2 live in the legacy
    // one): that shows as a failure to initialise the cipher.
    cipher_.reset(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr));
    if (!cipher_)
        fail_crypto("EVP_CipherInit_ex");
    const EVP_CIPHER *cipher = cipher_.get();

    context_.reset(EVP_CIPHER_CTX_new());
    if (!context_)
        fail_crypto("EVP_CIPHER_CTX_new");
    EVP_CIPHER_CTX *context = context_.get();

    // The real key comes after the direction is fixed, so the library
    // prepares the key schedule for the direction actually used.
    std::vector<unsigned char> placeholder(
        std::max<size_t>(EVP_MAX_KEY_LENGTH, static_cast<size_t>(std::max(0, EVP_CIPHER_get_key_length(cipher)))));
    if (EVP_CipherInit_ex(context, cipher, nullptr, placeholder.data(), nullptr, -1) != 1)
        fail_crypto("EVP_CipherInit_ex");
    if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1)
        fail_crypto("EVP_CipherInit_ex");

    const EVP_CIPHER *chosen = EVP_CIPHER_CTX_get0_cipher(context);
    int key_length = EVP_CIPHER_get_key_length(chosen);
    if (key.size() < static_cast<size_t>(key_length))
        fail_argument("Key length too short: wanted " + std::to_string(key_length) + ", got " +
                      std::to_string(key.size()));
    if (EVP_CipherInit_ex(context, nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.data()), nullptr,
                          -1) != 1)
        fail_crypto("EVP_CipherInit_ex");

    int iv_length = EVP_CIPHER_get_iv_length(chosen);
    if (iv.size() < static_cast<size_t>(std::max(0, iv_length)))
        fail_argument("IV length too short: wanted " + std::to_string(iv_length) + ", got " +
                      std::to_string(iv.size()));
    if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, reinterpret_cast<const unsigned char *>(iv.data()),
                          -1) != 1)
        fail_crypto("EVP_CipherInit_ex");

    block_size_ = static_cast<size_t>(std::max(1, EVP_CIPHER_get_block_size(chosen)));
}

std::string_view cipher_stream::update(const char *data, size_t n)
{
    // Pieces are command-line texts or file pieces, far below the library's int limit.
    // The key-wrap ciphers write more than a block beyond their input (the
    // padded wrap up to 15 bytes, the 3DES wrap 16) whatever size they are
    // told, so the buffer keeps a margin past the block.
    output_.resize(n + block_size_ + output_margin);
    int produced = 0;
    if (EVP_CipherUpdate(context_.get(), output_.data(), &produced, reinterpret_cast<const unsigned char *>(data),
                         static_cast<int>(n)) != 1)
        fail_crypto("EVP_CipherUpdate");
    size_t done = static_cast<size_t>(produced);
    return {reinterpret_cast<const char *>(output_.data()), done};
}

std::string_view cipher_stream::finish()
{
    output_.resize(block_size_ + output_margin);
    int produced = 0;
    if (EVP_CipherFinal_ex(context_.get(), output_.data(), &produced) != 1)
        fail_crypto("EVP_CipherFinal_ex");
    return {reinterpret_cast<const char *>(output_.data()), static_cast<size_t>(produced)};
}

} // namespace cryptutil

// Named libcrypto ciphers: the family and mode words, and one cipher stream
// from set-up through feeding to finishing.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cryptutil {

struct cipher_free {
    void operator()(EVP_CIPHER *cipher) const { EVP_CIPHER_free(cipher); }
};
// A cipher fetched from the loaded providers.
using fetched_cipher = std::unique_ptr<EVP_CIPHER, cipher_free>;

// The library cipher name for a family word and a mode word. A mode word
// other than "cbc", "ctr", "cfb", "ofb" or "x" fails, naming the valid ones.
std::string arrange_ciphers(std::string_view family, std::string_view mode);

// Fails when the name is an authenticated (AEAD) cipher: its tag would be
// neither written nor checked, so nothing it encrypts could be trusted or,
// for some, decrypted again. Unknown names pass; the set-up reports them.
void refuse_authenticated(const std::string &name);

// Fails when the name is a key-wrap cipher, for a stream fed in pieces:
// each piece would be wrapped on its own, and the result unwraps as no
// whole. Unknown names pass; the set-up reports them.
void refuse_key_wrap(const std::string &name);

// Fails when the name is an XTS cipher, for a stream fed in pieces: each
// piece would be its own XTS data unit under the same tweak, so equal
// pieces encrypt alike, the result is no one unit that another tool can
// decrypt, and a last piece shorter than a block fails part-way. Unknown
// names pass; the set-up reports them.
void refuse_xts(const std::string &name);

class cipher_stream {
public:
    // Refuses an authenticated cipher, looks the cipher up by name and
    // fetches it from the loaded providers, fixes the direction, then
    // applies key and IV (each at least as long as the cipher wants; extra
    // bytes are ignored).
    cipher_stream(const std::string &name, bool encrypt, std::string_view key, std::string_view iv);

    // Feeds one piece; the returned bytes stay valid until the next call.
    std::string_view update(const char *data, size_t n);
    // Ends the stream (padding) and returns the last bytes.
    std::string_view finish();

private:
    struct context_free {
        void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
    };
    fetched_cipher cipher_;
    std::unique_ptr<EVP_CIPHER_CTX, context_free> context_;
    size_t block_size_ = 1;
    std::vector<unsigned char> output_;
};

} // namespace cryptutil

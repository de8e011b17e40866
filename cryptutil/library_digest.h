// SHA-1, SHA-256 and SHA-512 through libcrypto's EVP digest interface,
// looked up by name.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

namespace cryptutil {

class library_digest {
public:
    // name: "SHA1", "SHA256" or "SHA512".
    explicit library_digest(const char *name);
    void update(std::string_view bytes);
    void update(const char *data, size_t n);
    // The raw digest bytes; the digest is then spent.
    std::string finish();

private:
    struct context_free {
        void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
    };
    const EVP_MD *md_ = nullptr;
    std::unique_ptr<EVP_MD_CTX, context_free> context_;
};

// One-shot digests of a byte string: raw bytes and lowercase hexadecimal.
std::string digest_bytes(const char *name, std::string_view bytes);
std::string digest_hex(const char *name, std::string_view bytes);

} // namespace cryptutil

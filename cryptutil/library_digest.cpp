/*
 * Wraps one EVP digest context: the constructor looks up the algorithm and starts it, update feeds
 * bytes in any number of calls, and finish writes the digest.
 */
#include "library_digest.h"

#include "failure.h"
#include "text_forms.h"

namespace cryptutil {

library_digest::library_digest(const char *name)
{
    md_ = EVP_get_digestbyname(name);
    if (md_ == nullptr)
        fail_hash(std::string("Unsupported digest algorithm: ") + name + ": " + crypto_error_text());
    context_.reset(EVP_MD_CTX_new());
    // A null context from EVP_MD_CTX_new and a failed initialisation both end in the same failure.
    if (!context_ || EVP_DigestInit_ex(context_.get(), md_, nullptr) != 1)
        fail_crypto("Digest initialization failed.");
}

void library_digest::update(const char *data, size_t n)
{
    if (EVP_DigestUpdate(context_.get(), data, n) != 1)
        fail_crypto("EVP_DigestUpdate");
}

void library_digest::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

std::string library_digest::finish()
{
    // Sized by the algorithm's digest length, then cut to the count that the final call reports.
    std::string result(static_cast<size_t>(EVP_MD_get_size(md_)), '\0');
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), reinterpret_cast<unsigned char *>(result.data()), &length) != 1)
        fail_crypto("EVP_DigestFinal_ex");
    result.resize(length);
    return result;
}

std::string digest_bytes(const char *name, std::string_view bytes)
{
    library_digest digest(name);
    digest.update(bytes);
    return digest.finish();
}

std::string digest_hex(const char *name, std::string_view bytes) { return to_hex(digest_bytes(name, bytes)); }

} // namespace cryptutil

/*
 * Hashes a password with Argon2, as the id or the i variant, using a fixed time cost, one lane and
 * a 32-byte hash, with a memory cost of two to the given exponent in KiB. It returns the library's
 * encoded text. Every failing library code ends in fail_hash, with a message that names the code
 * through argon2_error_name.
 */
#include "argon2_hash.h"

#include "failure.h"

#include <argon2.h>

#include <climits>

namespace cryptutil {

namespace {

constexpr uint32_t time_cost = 11;
constexpr uint32_t parallelism = 1;
constexpr size_t hash_length = 32;
constexpr size_t encoded_buffer_size = 108;

// The message carries both forms, for example "Error with return code: ARGON2_MEMORY_TOO_MUCH and
// value: -15".
[[noreturn]] void fail_argon2(int code)
{
    fail_hash("Error with return code: " + argon2_error_name(code) + " and value: " + std::to_string(code));
}

} // namespace

// The table is indexed by the negated code, so 0 gives "ARGON2_OK" and -35 gives
// "ARGON2_VERIFY_MISMATCH". Positive codes, and codes of -36 or below, come back as their decimal
// text.
std::string argon2_error_name(int code)
{
    static const char *const names[] = {
        "ARGON2_OK",
        "ARGON2_OUTPUT_PTR_NULL",
        "ARGON2_OUTPUT_TOO_SHORT",
        "ARGON2_OUTPUT_TOO_LONG",
        "ARGON2_PWD_TOO_SHORT",
        "ARGON2_PWD_TOO_LONG",
        "ARGON2_SALT_TOO_SHORT",
        "ARGON2_SALT_TOO_LONG",
        "ARGON2_AD_TOO_SHORT",
        "ARGON2_AD_TOO_LONG",
        "ARGON2_SECRET_TOO_SHORT",
        "ARGON2_SECRET_TOO_LONG",
        "ARGON2_TIME_TOO_SMALL",
        "ARGON2_TIME_TOO_LARGE",
        "ARGON2_MEMORY_TOO_LITTLE",
        "ARGON2_MEMORY_TOO_MUCH",
        "ARGON2_LANES_TOO_FEW",
        "ARGON2_LANES_TOO_MANY",
        "ARGON2_PWD_PTR_MISMATCH",
        "ARGON2_SALT_PTR_MISMATCH",
        "ARGON2_SECRET_PTR_MISMATCH",
        "ARGON2_AD_PTR_MISMATCH",
        "ARGON2_MEMORY_ALLOCATION_ERROR",
        "ARGON2_FREE_MEMORY_CBK_NULL",
        "ARGON2_ALLOCATE_MEMORY_CBK_NULL",
        "ARGON2_INCORRECT_PARAMETER",
        "ARGON2_INCORRECT_TYPE",
        "ARGON2_OUT_PTR_MISMATCH",
        "ARGON2_THREADS_TOO_FEW",
        "ARGON2_THREADS_TOO_MANY",
        "ARGON2_MISSING_ARGS",
        "ARGON2_ENCODING_FAIL",
        "ARGON2_DECODING_FAIL",
        "ARGON2_THREAD_FAIL",
        "ARGON2_DECODING_LENGTH_FAIL",
        "ARGON2_VERIFY_MISMATCH",
    };
    constexpr int known = static_cast<int>(sizeof names / sizeof names[0]);
    if (code <= 0 && code > -known)
        return names[-code];
    return std::to_string(code);
}

std::string argon2_encoded(argon2_variant variant, const std::string &password, const std::string &salt,
                           int32_t memory_exponent)
{
    // INT32_MIN is reported as an overflow rather than reaching the negative-exponent path below.
    if (memory_exponent == INT32_MIN)
        fail_overflow();
    // 2^32 KiB and more do not fit the library's 32-bit count, and a shift
    // would wrap them to a cost it calls too little: report them as the
    // library reports a cost above its limit. A negative exponent gives 0,
    // which the library refuses as too little.
    if (memory_exponent >= 32)
        fail_argon2(ARGON2_MEMORY_TOO_MUCH);
    // For example, an exponent of 16 gives 65536 KiB.
    uint32_t memory_cost = memory_exponent >= 0 ? uint32_t{1} << memory_exponent : 0;

    char encoded[encoded_buffer_size] = {};
    // Both library functions take the same arguments, and any variant other than argon2id gets
    // argon2i.
    auto hash = variant == argon2_variant::argon2id ? argon2id_hash_encoded : argon2i_hash_encoded;
    int code = hash(time_cost, memory_cost, parallelism, password.data(), password.size(), salt.data(), salt.size(),
                    hash_length, encoded, sizeof encoded);
    if (code != ARGON2_OK)
        fail_argon2(code);
    // Skipping every NUL of the zero-filled buffer leaves just the encoded text, without its
    // terminator.
    std::string text;
    for (char c : encoded) {
        if (c != '\0')
            text += c;
    }
    return text;
}

} // namespace cryptutil

/*
 * Tests the password-hash helpers: the bcrypt salt derived from a salt source, the order in which
 * `bcrypt_hash` validates its inputs, and the largest key it accepts. It also tests
 * `argon2_error_name` against every enumerator in the library's header, and the exponent checks in
 * `argon2_encoded`.
 */
#include "argon2_hash.h"
#include "bcrypt.h"
#include "failure.h"
#include "password_hashes.h"

#include <argon2.h>
#include <gtest/gtest.h>

using namespace cryptutil;

TEST(Bcrypt, SaltDerivedFromTheSaltSource)
{
    // The 16-byte salt derived from "abc" is pinned exactly, so any change in the derivation shows
    // up here.
    EXPECT_EQ(derived_bcrypt_salt("abc"),
              std::string("\x69\x59\xbb\x41\x53\xe7\x3b\x56\xb6\x3f\x50\xb8\x40\x51\xb8\x69", 16));
}

TEST(Bcrypt, ChecksCostThenSaltThenPasswordSize)
{
    std::string salt(16, 's'), key(5, 'k');
    // Each case breaks one more rule than the case after it, so the message shows which check runs
    // first. Cost 3 and cost 32 fail before the short salt is looked at, cost 4 then fails on the
    // salt, and a good salt fails on a 73-byte or an empty key.
    const struct {
        std::string key, salt;
        int32_t cost;
        const char *message;
    } cases[] = {
        {std::string(80, 'k'), "short", 3, "Invalid cost"},
        {std::string(80, 'k'), "short", 32, "Invalid cost"},
        {std::string(80, 'k'), "short", 4, "Invalid salt size"},
        {std::string(73, 'k'), salt, 4, "Invalid password size"},
        {"", salt, 4, "Invalid password size"},
    };
    for (const auto &c : cases) {
        try {
            bcrypt_hash(c.key, c.salt, c.cost);
            ADD_FAILURE() << c.message;
        } catch (const failure &f) {
            EXPECT_STREQ(f.what(), c.message);
        }
    }
}

TEST(Bcrypt, SeventyTwoByteKeyIsTheLongestAccepted)
{
    // 71 bytes plus a NUL make 72 bytes, which is accepted, and the result is the usual
    // 60-character "$2a$04$" string.
    std::string hash = bcrypt_hash(std::string(71, 'p') + '\0', std::string(16, 's'), 4);
    EXPECT_EQ(hash.size(), 60u);
    EXPECT_EQ(hash.substr(0, 7), "$2a$04$");
}

TEST(Argon2, ErrorNamesFollowTheLibraryCodeList)
{
    EXPECT_EQ(argon2_error_name(0), "ARGON2_OK");
    EXPECT_EQ(argon2_error_name(-6), "ARGON2_SALT_TOO_SHORT");
    EXPECT_EQ(argon2_error_name(-14), "ARGON2_MEMORY_TOO_LITTLE");
    EXPECT_EQ(argon2_error_name(-22), "ARGON2_MEMORY_ALLOCATION_ERROR");
    EXPECT_EQ(argon2_error_name(-31), "ARGON2_ENCODING_FAIL");
    EXPECT_EQ(argon2_error_name(-35), "ARGON2_VERIFY_MISMATCH");
    // Codes outside the library's list come back as their decimal text.
    EXPECT_EQ(argon2_error_name(-36), "-36");
    EXPECT_EQ(argon2_error_name(1), "1");
}

TEST(Argon2, EveryErrorNameIsTheLibraryEnumeratorOfItsCode)
{
// The macro pairs each enumerator's value with its own name spelt by stringizing, so the table
// cannot drift from the header.
#define CODE(name) {name, #name}
    const struct {
        int code;
        const char *name;
    } codes[] = {
        CODE(ARGON2_OK),
        CODE(ARGON2_OUTPUT_PTR_NULL),
        CODE(ARGON2_OUTPUT_TOO_SHORT),
        CODE(ARGON2_OUTPUT_TOO_LONG),
        CODE(ARGON2_PWD_TOO_SHORT),
        CODE(ARGON2_PWD_TOO_LONG),
        CODE(ARGON2_SALT_TOO_SHORT),
        CODE(ARGON2_SALT_TOO_LONG),
        CODE(ARGON2_AD_TOO_SHORT),
        CODE(ARGON2_AD_TOO_LONG),
        CODE(ARGON2_SECRET_TOO_SHORT),
        CODE(ARGON2_SECRET_TOO_LONG),
        CODE(ARGON2_TIME_TOO_SMALL),
        CODE(ARGON2_TIME_TOO_LARGE),
        CODE(ARGON2_MEMORY_TOO_LITTLE),
        CODE(ARGON2_MEMORY_TOO_MUCH),
        CODE(ARGON2_LANES_TOO_FEW),
        CODE(ARGON2_LANES_TOO_MANY),
        CODE(ARGON2_PWD_PTR_MISMATCH),
        CODE(ARGON2_SALT_PTR_MISMATCH),
        CODE(ARGON2_SECRET_PTR_MISMATCH),
        CODE(ARGON2_AD_PTR_MISMATCH),
        CODE(ARGON2_MEMORY_ALLOCATION_ERROR),
        CODE(ARGON2_FREE_MEMORY_CBK_NULL),
        CODE(ARGON2_ALLOCATE_MEMORY_CBK_NULL),
        CODE(ARGON2_INCORRECT_PARAMETER),
        CODE(ARGON2_INCORRECT_TYPE),
        CODE(ARGON2_OUT_PTR_MISMATCH),
        CODE(ARGON2_THREADS_TOO_FEW),
        CODE(ARGON2_THREADS_TOO_MANY),
        CODE(ARGON2_MISSING_ARGS),
        CODE(ARGON2_ENCODING_FAIL),
        CODE(ARGON2_DECODING_FAIL),
        CODE(ARGON2_THREAD_FAIL),
        CODE(ARGON2_DECODING_LENGTH_FAIL),
        CODE(ARGON2_VERIFY_MISMATCH),
    };
#undef CODE
    for (const auto &c : codes)
        EXPECT_EQ(argon2_error_name(c.code), c.name) << c.code;
}

TEST(Argon2, LowestExponentOverflows)
{
    try {
        // Negating or scaling the lowest Int32 exponent cannot be done without overflow, and this
        // is reported before the library is ever called.
        argon2_encoded(argon2_variant::argon2i, "pw", "saltsalt", INT32_MIN);
        ADD_FAILURE();
    } catch (const failure &f) {
        EXPECT_STREQ(f.what(), "Arithmetic overflow");
    }
}

TEST(Argon2, ExponentWhoseCostDoesNotFitIsTooMuch)
{
    // 2^32 KiB and more would wrap to a cost of 0, which the library calls too little.
    for (int32_t exponent : {32, 40, 64, INT32_MAX}) {
        for (argon2_variant variant : {argon2_variant::argon2i, argon2_variant::argon2id}) {
            try {
                // Both variants must give the same library error, including its numeric value.
                argon2_encoded(variant, "pw", "saltsalt", exponent);
                ADD_FAILURE() << exponent;
            } catch (const failure &f) {
                EXPECT_STREQ(f.what(), "Error with return code: ARGON2_MEMORY_TOO_MUCH and value: -15") << exponent;
            }
        }
    }
}

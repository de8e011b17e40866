/*
 * Tests the cipher layer: how arrange_ciphers turns a family word and a mode word into a library
 * cipher name, which names refuse_authenticated rejects, and how cipher_stream reports a bad
 * set-up and treats overlong keys and IVs.
 */
#include "cipher.h"
#include "failure.h"

#include <gtest/gtest.h>

using namespace cryptutil;

TEST(ArrangeCiphers, FamilyRulesInOrder)
{
    // Each row holds a family word, a mode word and the expected name. aes128 still becomes
    // aes-256-cbc, while unknown families, full names such as AES-128-CBC, differently cased words
    // such as Aes and the empty word pass through unchanged.
    const char *cases[][3] = {
        {"aria", "cbc", "aria-256-cbc"},      {"ariaX", "ctr", "aria-256-ctr"},
        {"camellia", "cfb", "camellia-256-cfb"}, {"sm4", "ofb", "sm4-ofb"},
        {"aes", "x", "aes-256-x"},            {"aes128", "cbc", "aes-256-cbc"},
        {"cast", "cbc", "cast5-cbc"},         {"seed", "ofb", "seed-ofb"},
        {"des3", "cbc", "des-ede-cbc"},       {"rc2", "cfb", "rc2-cfb"},
        {"bf", "cbc", "bf-cbc"},              {"bfx", "cbc", "bfx"},
        {"AES-128-CBC", "ctr", "AES-128-CBC"}, {"chacha20", "x", "chacha20"},
        {"Aes", "cbc", "Aes"},                {"", "cbc", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(arrange_ciphers(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST(ArrangeCiphers, InvalidModeFailsNamingTheWordAndTheValidOnes)
{
    // Modes are matched exactly: upper case, an empty word, a trailing space and modes outside the
    // five are all refused with the same message.
    for (const char *mode : {"CBC", "", "ecb", "cbc ", "xx", "gcm"}) {
        try {
            arrange_ciphers("aes", mode);
            ADD_FAILURE() << "accepted mode " << mode;
        } catch (const failure &f) {
            EXPECT_EQ(f.what(), "Invalid cipher mode \"" + std::string(mode) +
                                    "\": the valid modes are cbc, ctr, cfb, ofb and x");
        }
    }
}

TEST(RefuseAuthenticated, EveryAeadCipherAndNoOther)
{
    // SIV exists only in the providers, not in the library's name table.
    for (const char *name : {"aes-256-gcm", "id-aes128-GCM", "aes-128-ccm", "aes-192-ocb", "aes-128-siv",
                             "chacha20-poly1305", "ARIA-256-GCM", "aria-128-ccm"}) {
        try {
            refuse_authenticated(name);
            ADD_FAILURE() << "accepted " << name;
        } catch (const failure &f) {
            EXPECT_EQ(f.what(), "Authenticated ciphers are not supported: \"" + std::string(name) + "\"");
        }
    }
    // Key wrap, XTS and names the library does not know all pass, because this check rejects only
    // the authenticated ciphers.
    for (const char *name : {"aes-256-cbc", "aes-256-ctr", "chacha20", "id-aes256-wrap-pad", "aes-256-xts",
                             "bf-cbc", "aes-256-x", "bfx"})
        EXPECT_NO_THROW(refuse_authenticated(name)) << name;
}

TEST(CipherStream, SetUpFailuresNameWhatWentWrong)
{
    std::string key32(32, 'k'), iv16(16, 'i');
    const struct {
        std::string name, key, iv, message;
    } cases[] = {
        {"aes-256-cbc", std::string(31, 'k'), iv16, "Key length too short: wanted 32, got 31"},
        {"aes-256-cbc", key32, std::string(15, 'i'), "IV length too short: wanted 16, got 15"},
        {"aes-256-x", key32, iv16, "Unsupported cipher algorithm \"aes-256-x\""},
    };
    for (const auto &c : cases) {
        try {
            cipher_stream stream(c.name, true, c.key, c.iv);
            ADD_FAILURE() << "set up " << c.name;
        } catch (const failure &f) {
            EXPECT_EQ(f.what(), c.message);
        }
    }
}

TEST(CipherStream, LongerKeyAndIvCountOnlyTheirFirstBytes)
{
    auto encrypt = [](std::string key, std::string iv) {
        cipher_stream stream("aes-256-cbc", true, key, iv);
        // Ten bytes under CBC are padded to one 16-byte block, which is why exact is 16 bytes.
        std::string result(stream.update("0123456789", 10));
        result += stream.finish();
        return result;
    };
    std::string exact = encrypt(std::string(32, 'k'), std::string(16, 'i'));
    EXPECT_EQ(exact.size(), 16u);
    // Key bytes past 32 and IV bytes past 16 give the same ciphertext, so they are ignored.
    EXPECT_EQ(encrypt(std::string(32, 'k') + "extra", std::string(16, 'i') + "more"), exact);
}

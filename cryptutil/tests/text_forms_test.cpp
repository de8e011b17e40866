/*
 * Checks `to_base64` against the standard vectors and the hexadecimal helpers for round trip and
 * rejection. It also checks that bcrypt's Base64 decoding drops the unused low bits of the final
 * character.
 */
#include "bcrypt.h"
#include "text_forms.h"

#include <gtest/gtest.h>

using namespace cryptutil;

TEST(TextForms, Base64MatchesTheStandardVectors)
{
    const char *cases[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                              {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
    for (const auto &c : cases)
        EXPECT_EQ(to_base64(c[0]), c[1]);
}

TEST(TextForms, HexadecimalRoundTripsAndRejectsMalformedText)
{
    EXPECT_EQ(to_hex(std::string("\x00\x7f\x80\xff", 4)), "007f80ff");
    EXPECT_EQ(from_hex("007F80fF"), std::string("\x00\x7f\x80\xff", 4));
    EXPECT_EQ(from_hex(""), std::string());
    // Odd lengths, non-hex digits, blanks and a "0x" prefix are all rejected.
    for (const char *bad : {"0", "abc", "0g", "g0", " 00", "0x"})
        EXPECT_FALSE(from_hex(bad).has_value()) << bad;
}

TEST(TextForms, BcryptBase64KeepsTheTopBitsOfTheLastCharacter)
{
    std::string salt("\x69\x59\xbb\x41\x53\xe7\x3b\x56\xb6\x3f\x50\xb8\x40\x51\xb8\x69", 16);
    // 22 characters carry 132 bits but only 128 are needed. Decoding ignores the last 4 bits, so
    // encoding the same 16 bytes again gives a different final character.
    EXPECT_EQ(bcrypt_base64_decode("YTk5OTNlMzY0NzA2ODE2YQ", 16), salt);
    EXPECT_EQ(bcrypt_base64_encode(salt), "YTk5OTNlMzY0NzA2ODE2YO");
}

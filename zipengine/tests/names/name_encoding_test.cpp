/*
 * Checks the name conversions between UTF-8, wide code-point strings, the locale's multibyte form,
 * an ASCII escape form (#U with four hex digits, #L with six) and a caret display form. The
 * fixture switches LC_CTYPE to C.UTF-8 before each case and back to C afterwards, so local forms
 * mean UTF-8 unless a case changes the locale itself. Conversions return optionals, and an empty
 * one means the input was refused.
 */
#include "names/name_encoding.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

class NameEncoding : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT in SetUp stops the case when C.UTF-8 is not available, instead of running the
        // local-form checks under the C locale.
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

std::string bytes(std::initializer_list<unsigned> values) {
    std::string out;
    for (unsigned v : values) out += static_cast<char>(v);
    return out;
}

// Code points up to 0xFFFF take #U with four lowercase hex digits and larger ones take #L with
// six, zero-padded: 0x1F600 gives #L01f600.
TEST_F(NameEncoding, EscapeOfOneCodePoint) {
    struct Case {
        uint64_t code_point;
        const char *escape;
    } cases[] = {
        {0x00E9, "#U00e9"},
        {0x0000, "#U0000"},
        {0xFFFF, "#Uffff"},
        {0x10000, "#L010000"},
        {0x1F600, "#L01f600"},
        {0x7FFFFFFF, "#Lffffff"},
        {0x1234567, "#L234567"},  // only the low 24 bits
    };
    for (const auto &c : cases) EXPECT_EQ(wide_char_to_escape_string(c.code_point), c.escape);
}

// Each row sits at an edge of a UTF-8 length class, up to the 5- and 6-byte forms reaching
// 0x7FFFFFFF. Each row is checked both ways: the code point is encoded, then the expected bytes
// are decoded back.
TEST_F(NameEncoding, WideToUtf8Table) {
    struct Case {
        uint64_t code_point;
        std::string utf8;
    } cases[] = {
        {0x41, "A"},
        {0x7F, bytes({0x7F})},
        {0x80, bytes({0xC2, 0x80})},
        {0xE9, bytes({0xC3, 0xA9})},
        {0x7FF, bytes({0xDF, 0xBF})},
        {0x800, bytes({0xE0, 0xA0, 0x80})},
        {0xFFFF, bytes({0xEF, 0xBF, 0xBF})},
        {0x10000, bytes({0xF0, 0x90, 0x80, 0x80})},
        {0x1FFFFF, bytes({0xF7, 0xBF, 0xBF, 0xBF})},
        {0x200000, bytes({0xF8, 0x88, 0x80, 0x80, 0x80})},
        {0x3FFFFFF, bytes({0xFB, 0xBF, 0xBF, 0xBF, 0xBF})},
        {0x4000000, bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80})},
        {0x7FFFFFFF, bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code_point);
        auto utf8 = wide_to_utf8_string(wide_string{c.code_point});
        ASSERT_TRUE(utf8);
        EXPECT_EQ(*utf8, c.utf8);
        // And back again.
        auto wide = utf8_to_wide_string(c.utf8.c_str());
        ASSERT_TRUE(wide);
        EXPECT_EQ(*wide, wide_string{c.code_point});
    }
}

// One unit above 31 bits fails the whole string, even after a valid 'a'. A missing input fails
// too, but an empty input gives an empty string.
TEST_F(NameEncoding, WideToUtf8RefusesValuesAboveThirtyOneBitsAndNoInput) {
    EXPECT_FALSE(wide_to_utf8_string(wide_string{'a', 0x80000000ull}));
    EXPECT_FALSE(wide_to_utf8_string(std::nullopt));
    EXPECT_EQ(wide_to_utf8_string(wide_string{}), std::string());
}

TEST_F(NameEncoding, Utf8ToWideRefusesInvalidSequences) {
    const std::string invalid[] = {
        bytes({0xC3, 0x28}),              // lead byte, then no continuation
        bytes({0x80}),                    // lone continuation byte
        bytes({0xBF, 0x41}),              // continuation byte as lead
        bytes({0xFE}),
        bytes({0xFF}),
        bytes({0x41, 0xE2, 0x82}),        // cut at the end of the text
        bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF}),  // 6-byte lead, 4 continuations
        bytes({0xF0, 0x90, 0x80, 0xC0}),  // a lead where a continuation belongs
    };
    for (const auto &text : invalid) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_FALSE(utf8_to_wide_string(text.c_str()));
        EXPECT_FALSE(utf8_to_local_form(text.c_str(), non_ascii::local));
        EXPECT_FALSE(utf8_to_escaped_form(text.c_str()));
    }
}

// Overlong forms are decoded, not refused. C0 80 becomes a zero unit, which ends the name so 'b'
// is lost, and C1 81 becomes 'A'.
TEST_F(NameEncoding, OverlongFormsDecodeAndAnOverlongNulEndsTheName) {
    auto wide = utf8_to_wide_string(bytes({'a', 0xC0, 0x80, 'b'}).c_str());
    ASSERT_TRUE(wide);
    EXPECT_EQ(*wide, (wide_string{'a'}));
    wide = utf8_to_wide_string(bytes({0xC1, 0x81}).c_str());  // overlong 'A'
    ASSERT_TRUE(wide);
    EXPECT_EQ(*wide, wide_string{'A'});
}

// Under C.UTF-8 the local bytes C3 A9 are U+00E9. The UTF-8, display and local forms give the same
// two bytes back, and only the escaped form rewrites them.
TEST_F(NameEncoding, LocalNameInUtf8Locale) {
    const std::string e_acute = bytes({0xC3, 0xA9});
    auto wide = local_to_wide_string(e_acute.c_str());
    ASSERT_TRUE(wide);
    EXPECT_EQ(*wide, wide_string{0xE9});
    EXPECT_EQ(wide_to_utf8_string(wide), e_acute);
    EXPECT_EQ(local_to_escaped_form(e_acute.c_str()), "#U00e9");
    EXPECT_EQ(local_to_display_string(e_acute.c_str()), e_acute);
    EXPECT_EQ(wide_to_local_string(*wide, non_ascii::local), e_acute);
}

TEST_F(NameEncoding, InvalidLocalNameGivesNothing) {
    EXPECT_FALSE(local_to_wide_string(bytes({'a', 0xFF, 'b'}).c_str()));
    EXPECT_FALSE(local_to_escaped_form(bytes({0xC3}).c_str()));
}

// non_ascii::local keeps the UTF-8 bytes as they are in this locale. non_ascii::escaped replaces
// each non-ASCII code point and leaves the ASCII around it untouched.
TEST_F(NameEncoding, LocalFormEscapesOnRequest) {
    const std::string naive = bytes({'n', 'a', 0xC3, 0xAF, 'v', 'e', '.', 't', 'x', 't'});
    EXPECT_EQ(utf8_to_local_form(naive.c_str(), non_ascii::local), naive);
    EXPECT_EQ(utf8_to_local_form(naive.c_str(), non_ascii::escaped), "na#U00efve.txt");
    EXPECT_EQ(utf8_to_local_form(bytes({0xF0, 0x9F, 0x98, 0x80}).c_str(), non_ascii::escaped), "#L01f600");
}

TEST_F(NameEncoding, UnrepresentableCodePointsAreEscapedInLocalForm) {
    // Surrogates and values past Unicode have no UTF-8 form in the locale.
    EXPECT_EQ(wide_to_local_string(wide_string{'x', 0xD800, 'y'}, non_ascii::local), "x#Ud800y");
    // A value past 31 bits is still escaped here, keeping the low 24 bits: 0x80000001 gives
    // #L000001.
    EXPECT_EQ(wide_to_local_string(wide_string{0x80000001ull}, non_ascii::local), "#L000001");
    // Under C even U+00E9 has no multibyte form, so it falls back to its escape.
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(wide_to_local_string(wide_string{'a', 0xE9}, non_ascii::local), "a#U00e9");
}

// Covers every code point from 1 to 0x2FF plus two large ones. The last check shows that tab and
// DEL are escaped as well, not only non-ASCII.
TEST_F(NameEncoding, EscapedFormStaysPrintableAscii) {
    wide_string every;
    for (uint64_t cp = 1; cp < 0x300; ++cp) every.push_back(cp);
    every.push_back(0x1F600);
    every.push_back(0x7FFFFFFF);
    std::string escaped = wide_to_escape_string(every);
    for (char ch : escaped) {
        auto byte = static_cast<unsigned char>(ch);
        EXPECT_TRUE(byte >= 0x20 && byte <= 0x7E) << static_cast<int>(byte);
    }
    EXPECT_EQ(wide_to_escape_string(wide_string{'a', '\t', 0x7F, 'b'}), "a#U0009#U007fb");
}

// Bytes below 0x20 become a caret and the byte plus 0x40 (0x09 gives ^I, 0x1B gives ^[). DEL and
// bytes from 0x80 up pass through unchanged.
TEST_F(NameEncoding, DisplayForm) {
    struct Case {
        std::string local;
        std::string display;
    } cases[] = {
        {"a\tb", "a^Ib"},
        {bytes({0x01}), "^A"},
        {bytes({0x1B}), "^["},
        {bytes({0x1F}), "^_"},
        {bytes({0x7F, 0x80, 0xFF}), bytes({0x7F, 0x80, 0xFF})},
        {"plain name", "plain name"},
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(local_to_display_string(c.local.c_str()), c.display);
}

// A zero unit ends the name in all three wide conversions, so what follows it is dropped.
TEST_F(NameEncoding, AWideZeroUnitEndsTheName) {
    EXPECT_EQ(wide_to_utf8_string(wide_string{'a', 0, 'b'}), "a");
    EXPECT_EQ(wide_to_escape_string(wide_string{'a', 0, 'b'}), "a");
    EXPECT_EQ(wide_to_local_string(wide_string{'a', 0, 'b'}, non_ascii::local), "a");
}

}  // namespace

/*
 * Tests the helpers that walk, replace, merge and read extra-field blocks and apply them to a
 * zip_entry. field builds one field as a tag, a data size and the data, and join concatenates
 * fields, so each row spells out the exact bytes a helper gets and the block it must leave. The
 * tests also cover time fields, sizes from the tag 1 field, and the Unicode path field, both built
 * and read.
 */
#include "format/extra_fields.h"
#include "util/run_failure.h"
#include "zip_records.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

// A field: tag, data size, data.
extra_block field(uint16_t tag, const std::string &data) {
    // Sized once and filled in place: growing a 4-byte vector by insert
    // trips a false -Warray-bounds of GCC 12.
    extra_block block(4 + data.size());
    // Bytes 0-1 hold the tag and bytes 2-3 the data size, each low byte first.
    block[0] = static_cast<unsigned char>(tag);
    block[1] = static_cast<unsigned char>(tag >> 8);
    block[2] = static_cast<unsigned char>(data.size());
    block[3] = static_cast<unsigned char>(data.size() >> 8);
    std::copy(data.begin(), data.end(), block.begin() + 4);
    return block;
}

extra_block join(std::initializer_list<extra_block> fields) {
    extra_block block;
    for (const auto &f : fields) block.insert(block.end(), f.begin(), f.end());
    return block;
}

std::string le32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
std::string le64(uint64_t v) { return le32(static_cast<uint32_t>(v)) + le32(static_cast<uint32_t>(v >> 32)); }

constexpr uint16_t UT = 0x5455, UX = 0x5855, Ux = 0x7855, ux = 0x7875, up = 0x7075;

}  // namespace

// find_extra_field returns a field's offset: the ux field takes 4 + 11 = 15 bytes, so UT starts at
// 15.
TEST(ExtraFieldBlocks, FindStaysInsideTheBlock) {
    const extra_block block = join({field(ux, "12345678901"), field(UT, "abcde")});
    EXPECT_EQ(find_extra_field(ux, block), 0u);
    EXPECT_EQ(find_extra_field(UT, block), 15u);
    EXPECT_FALSE(find_extra_field(1, block));
    EXPECT_FALSE(find_extra_field(UT, nullptr, 0));
    // A field whose data run past the block's end ends the walk.
    // Copied short of the last byte: shrinking a copy trips a false
    // -Wstringop-overflow of GCC 12 in the sanitizer build.
    const extra_block cut(block.begin(), block.end() - 1);
    // Without its last byte, the UT field declares five data bytes but has four, so it is not
    // found; the whole ux field before it still is.
    EXPECT_FALSE(find_extra_field(UT, cut));
    EXPECT_EQ(find_extra_field(ux, cut), 0u);
}

// The result is the overrunning field's declared size, not its tag: the last row declares 0x12B3
// bytes and has none. Cutting off the first 9 bytes, or the last byte, leaves the 0x9999 field
// declaring 3 bytes with only 2 present. Fewer than four trailing bytes count as no overrun.
TEST(ExtraFieldBlocks, AFieldRunningPastTheBlockIsTold) {
    const extra_block two = join({field(UT, "12345"), field(0x9999, "abc")});
    struct row {
        const char *what;
        extra_block block;
        std::optional<uint16_t> overrun;
    } rows[] = {
        {"no field", {}, std::nullopt},
        {"fields that fill the block", two, std::nullopt},
        {"an empty field at the end", join({two, field(0xCAFE, "")}), std::nullopt},
        {"fewer bytes than a field header after the fields", join({two, extra_block(3)}), std::nullopt},
        {"the first field", extra_block(two.begin() + 9, two.end() - 1), 3},
        {"the last field", extra_block(two.begin(), two.end() - 1), 3},
        {"a header with no data", join({two, {0x34, 0x12, 0xB3, 0x12}}), 0x12B3},
    };
    for (const row &r : rows)
        EXPECT_EQ(overrunning_extra_field(r.block), r.overrun) << r.what;
}

// A field with the same tag and size is overwritten in place. Another size removes the old field
// and appends the new one, as a new tag is appended.
TEST(ExtraFieldBlocks, PuttingAFieldReplacesInPlaceOrMovesItToTheEnd) {
    const extra_block a = field(UT, "12345"), b = field(ux, "abc");
    struct row {
        extra_block block, put, expected;
    } rows[] = {
        {{}, field(1, "xy"), field(1, "xy")},
        {join({a, field(1, "xy"), b}), field(1, "zw"), join({a, field(1, "zw"), b})},
        {join({a, field(1, "xy"), b}), field(1, "longer"), join({a, b, field(1, "longer")})},
        {join({a, b}), field(1, "q"), join({a, b, field(1, "q")})},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        extra_block block = rows[i].block;
        put_extra_field(block, rows[i].put);
        EXPECT_EQ(block, rows[i].expected) << "case " << i;
    }
}

// A tag 1 field is overwritten in place only when it is the block's sole field, even by a longer
// one; next to other fields it is removed and the new one appended, even at the same size.
TEST(ExtraFieldBlocks, TheCentralZip64FieldIsOverwrittenOnlyWhenAlone) {
    const extra_block a = field(UT, "12345");
    struct row {
        extra_block block, put, expected;
    } rows[] = {
        {field(1, "12345678"), field(1, "abcdefgh"), field(1, "abcdefgh")},
        {field(1, "12345678"), field(1, "abcdefgh12345678"), field(1, "abcdefgh12345678")},
        {join({field(1, "12345678"), a}), field(1, "abcdefgh"), join({a, field(1, "abcdefgh")})},
        {a, field(1, "abcdefgh"), join({a, field(1, "abcdefgh")})},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        extra_block block = rows[i].block;
        put_central_zip64_field(block, rows[i].put);
        EXPECT_EQ(block, rows[i].expected) << "case " << i;
    }
}

// Old fields whose tag the new block carries are dropped; the rest come first, then the new block.
TEST(ExtraFieldBlocks, MergeKeepsOldFieldsTheNewBlockDoesNotReplace) {
    const extra_block old_ut = field(UT, "\x01" "AAAA"), old_ux = field(ux, "\x01\x04" "1111\x04" "2222");
    const extra_block new_ut = field(UT, "\x01" "BBBB");
    EXPECT_EQ(merge_extra_fields(join({old_ut, old_ux}), new_ut), join({old_ux, new_ut}));
    EXPECT_EQ(merge_extra_fields({}, new_ut), new_ut);
    EXPECT_EQ(merge_extra_fields({}, {}), extra_block{});
    EXPECT_EQ(merge_extra_fields(old_ut, {}), old_ut);
    // A cut old field is not copied.
    extra_block cut = join({old_ux, old_ut});
    // Removing the last byte makes old_ut overrun, so it is left out while old_ux is kept.
    cut.pop_back();
    EXPECT_EQ(merge_extra_fields(cut, field(1, "x")), join({old_ux, field(1, "x")}));
}

// The result keeps only the flag bits whose times are present: flag 7 with two times gives 3. A
// central block keeps the flags but reads one time. A UX field gives bits 3 and is ignored beside
// a UT field. A later UT field replaces the earlier one's bits and modification time, and an Ux
// field clears the bits but leaves the times.
TEST(ExtraFieldBlocks, TimesFromTheTimeFields) {
    const std::string m = le32(1000), a = le32(2000), c = le32(3000);
    struct row {
        extra_block block;
        bool central;
        int bits;
        std::time_t modification, access, creation;
    } rows[] = {
        {field(UT, "\x07" + m + a + c), false, 7, 1000, 2000, 3000},
        {field(UT, "\x07" + m), true, 7, 1000, 0, 0},       // central: flags kept, one time read
        {field(UT, "\x07" + m + a), false, 3, 1000, 2000, 0},  // creation time missing
        {field(UT, "\x07" + m), false, 1, 1000, 0, 0},      // a missing access time drops the creation bit too
        {field(UT, "\x01"), false, 0, 0, 0, 0},             // no room for the time
        {field(UT, ""), false, 0, 0, 0, 0},
        {field(UX, a + m), false, 3, 1000, 2000, 0},
        {join({field(UT, "\x01" + m), field(UX, le32(9) + le32(9))}), false, 1, 1000, 0, 0},
        {join({field(UX, a + m), field(Ux, "")}), false, 0, 1000, 2000, 0},
        {join({field(UT, "\x03" + m + a), field(UT, "\x01" + le32(5))}), false, 1, 5, 2000, 0},
        {{1, 2, 3}, false, 0, 0, 0, 0},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        extra_field_times times;
        EXPECT_EQ(parse_time_extra_fields(rows[i].block.data(), rows[i].block.size(), rows[i].central, times),
                  rows[i].bits)
            << "case " << i;
        EXPECT_EQ(times.modification, rows[i].modification) << "case " << i;
        EXPECT_EQ(times.access, rows[i].access) << "case " << i;
        EXPECT_EQ(times.creation, rows[i].creation) << "case " << i;
    }
}

// Only sizes saturated at 0xFFFFFFFF are replaced, read from the tag 1 field with the uncompressed
// size first. With 8 bytes, row 4 replaces only that one. The result is true when a tag 1 field
// exists, even if no size is saturated.
TEST(ExtraFieldBlocks, Zip64SizesReplaceOnlyTheSaturatedOnes) {
    const uint64_t big_u = 0x123456789ull, big_c = 0x98765432Aull;
    struct row {
        uint64_t compressed, uncompressed;
        std::string data;
        uint64_t want_compressed, want_uncompressed;
    } rows[] = {
        {0xFFFFFFFF, 0xFFFFFFFF, le64(big_u) + le64(big_c), big_c, big_u},
        {10, 0xFFFFFFFF, le64(big_u), 10, big_u},
        {0xFFFFFFFF, 10, le64(big_c), big_c, 10},
        {0xFFFFFFFF, 0xFFFFFFFF, le64(big_u), 0xFFFFFFFF, big_u},  // too short for both: only what it has
        {5, 6, le64(big_u) + le64(big_c), 5, 6},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        zip_entry entry;
        entry.compressed_size = rows[i].compressed;
        entry.uncompressed_size = rows[i].uncompressed;
        entry.local_extra = join({field(UT, "\x01" + le32(1)), field(1, rows[i].data)});
        EXPECT_TRUE(apply_zip64_extra(entry)) << "case " << i;
        EXPECT_EQ(entry.compressed_size, rows[i].want_compressed) << "case " << i;
        EXPECT_EQ(entry.uncompressed_size, rows[i].want_uncompressed) << "case " << i;
    }
    zip_entry plain;
    plain.local_extra = field(UT, "\x01" + le32(1));
    EXPECT_FALSE(apply_zip64_extra(plain));
}

// The made field is version byte 1, the CRC-32 of the stored name, then the UTF-8 name. A matching
// CRC sets utf8_name from the text, which stops at an embedded NUL; version 0 with no text gives
// the stored name. Every other result clears the stale name.
TEST(ExtraFieldBlocks, UnicodePathFieldByItsCrc) {
    const std::string stored = "caf#U00e9.txt", utf8 = "caf\xc3\xa9.txt";
    const extra_block made = make_unicode_path_field(stored, utf8);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(stored.data()),
                                                     static_cast<uInt>(stored.size())));
    EXPECT_EQ(made, field(up, "\x01" + le32(crc) + utf8));
    struct row {
        extra_block block;
        std::string stored;
        unicode_path_field result;
        std::optional<std::string> utf8;
    } rows[] = {
        {made, stored, unicode_path_field::matched, utf8},
        {field(up, std::string("\x00", 1) + le32(crc)), stored, unicode_path_field::matched, stored},
        {field(up, "\x01" + le32(crc) + "ab" + std::string("\0cd", 3)), stored, unicode_path_field::matched, "ab"},
        {made, "other", unicode_path_field::mismatched, std::nullopt},
        {field(up, "\x02" + le32(crc) + utf8), stored, unicode_path_field::newer_version, std::nullopt},
        {field(up, "\x01" "abc"), stored, unicode_path_field::absent, std::nullopt},
        {field(UT, "\x01" + le32(1)), stored, unicode_path_field::absent, std::nullopt},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        zip_entry entry;
        entry.stored_name = rows[i].stored;
        entry.utf8_name = "stale";
        EXPECT_EQ(read_unicode_path_field(rows[i].block, entry), rows[i].result) << "case " << i;
        EXPECT_EQ(entry.utf8_name, rows[i].utf8) << "case " << i;
    }
}

TEST(ExtraFieldBlocks, AUnicodePathFieldTooLongForItsLengthIsRefused) {
    try {
        // 1 + 4 + 65531 = 65536 data bytes is one more than the 16-bit size holds, so run_failure
        // with code_big is thrown.
        make_unicode_path_field("a", std::string(65531, 'x'));
        ADD_FAILURE();
    } catch (const run_failure &failure) {
        EXPECT_EQ(failure.code, code_big);
    }
    // 1 + 4 + 65530 = 65535 data bytes, plus the 4-byte field header, make 65539.
    EXPECT_EQ(make_unicode_path_field("a", std::string(65530, 'x')).size(), 65539u);
}

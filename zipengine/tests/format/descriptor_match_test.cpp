/*
 * Checks judge_descriptor_place, which decides whether the bytes at one place after an entry's
 * data hold a data descriptor and, if so, returns its CRC, both sizes and its own length. Each row
 * gives an expectation, the data before the place, and a window of bytes from the place on, built
 * from sizes of 4 or 8 bytes, with or without the signature, and a record head or other bytes
 * after them. Each accepted place is also checked against may_hold_descriptor.
 */
#include "format/descriptor_match.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// Low byte first: 4500 (0x1194) gives 0x94, 0x11, 0, 0.
std::string le32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
std::string le64(uint64_t v) { return le32(static_cast<uint32_t>(v)) + le32(static_cast<uint32_t>(v >> 32)); }

const std::string signature = "PK\x07\x08";
// narrow is 12 bytes (CRC and two 4-byte sizes) and wide is 20 bytes; the 4-byte signature makes
// them 16 and 24, the lengths the signed rows expect, against 12 and 20 for bare rows.
std::string narrow(uint32_t crc, uint32_t compressed, uint32_t size) { return le32(crc) + le32(compressed) + le32(size); }
std::string wide(uint32_t crc, uint64_t compressed, uint64_t size) { return le32(crc) + le64(compressed) + le64(size); }

// Only eight leading bytes of each record are given, as what may follow a descriptor; garbage
// stands for bytes that begin no record.
const std::string local_header = std::string("PK\x03\x04\x14\x00\x08\x00", 8);
const std::string central_header = std::string("PK\x01\x02\x1e\x03\x14\x00", 8);
const std::string end_record = std::string("PK\x05\x06\x00\x00\x00\x00", 8);
const std::string garbage = "tail of something else";

// Twelve bytes, so the stored rows use 12 for both sizes.
const std::string stored = "stored data\n";
uint32_t crc_of(const std::string &data) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
}

// The data's size is the count passed to the judge, and its CRC comes through the callback;
// reaches_end says whether the window runs to the end of the input.
struct place_case {
    const char *what;
    descriptor_expectation expected;
    std::string data;    // the data before the place (their count and CRC)
    std::string window;  // the bytes from the place on
    bool reaches_end;
    std::optional<found_descriptor> found;
};

TEST(descriptor_match, judges_each_place_by_what_lies_there_and_after_it) {
    // 44 bytes, so deflated rows expect a compressed count of 44; a row declaring 45 is rejected
    // even with a local header after it.
    const std::string deflated(44, 'd');
    const std::string empty_deflated("\x03\x00", 2);
    const uint32_t crc = crc_of(stored);
    // Flags are set by position; the rows show the first one picking the width when nothing after
    // the place decides it, and the stored ones checking the CRC and equal sizes, or 12 more
    // compressed bytes when encrypted.
    const descriptor_expectation plain{}, zip64{true, false, false};
    const descriptor_expectation stored_plain{false, true, false}, stored_zip64{true, true, false};
    const descriptor_expectation stored_encrypted{false, true, true};
    const std::string encrypted(24, 'e');
    const std::string zeros(64, '\0');
    // wide(0xAB, 44, 0) read with 4-byte sizes still gives compressed 44 and size 0, the high half
    // of the 8-byte count, so both widths match and the expectation decides: 16 for plain, 24 for
    // zip64. Signed rows pass with garbage after them, while bare rows need a record head or the
    // exact end of input.
    const place_case cases[] = {
        {"signed, 4-byte sizes", plain, deflated, signature + narrow(0xAB, 44, 4500) + local_header, false,
         found_descriptor{0xAB, 44, 4500, 16}},
        {"signed, 8-byte sizes behind a header without a Zip64 field", plain, deflated,
         signature + wide(0xAB, 44, 4500) + local_header, false, found_descriptor{0xAB, 44, 4500, 24}},
        {"signed, 4-byte sizes behind a header with a Zip64 field", zip64, deflated,
         signature + narrow(0xAB, 44, 4500) + central_header, false, found_descriptor{0xAB, 44, 4500, 16}},
        {"signed, empty deflated data, 8-byte sizes", plain, empty_deflated, signature + wide(0, 2, 0) + local_header,
         false, found_descriptor{0, 2, 0, 24}},
        {"signed, empty deflated data, 4-byte sizes", zip64, empty_deflated,
         signature + narrow(0, 2, 0) + local_header, false, found_descriptor{0, 2, 0, 16}},
        {"signed, both widths fit and no record follows: the header's width", plain, deflated,
         signature + narrow(0xAB, 44, 0) + garbage, false, found_descriptor{0xAB, 44, 0, 16}},
        {"signed, both widths fit and no record follows: the header's width (Zip64)", zip64, deflated,
         signature + wide(0xAB, 44, 0) + garbage, false, found_descriptor{0xAB, 44, 0, 24}},
        {"signed, followed by no record", plain, deflated, signature + narrow(0xAB, 44, 4500) + garbage, false,
         found_descriptor{0xAB, 44, 4500, 16}},
        {"signed, not the count of data bytes", plain, deflated, signature + narrow(0xAB, 45, 4500) + local_header,
         false, std::nullopt},
        {"signed, stored: the 8-byte sizes agree with the data", stored_plain, stored,
         signature + wide(crc, 12, 12) + garbage, false, found_descriptor{crc, 12, 12, 24}},
        {"signed, at the end of the input", plain, deflated, signature + narrow(0xAB, 44, 4500), true,
         found_descriptor{0xAB, 44, 4500, 16}},
        {"bare, 4-byte sizes", plain, deflated, narrow(0xAB, 44, 4500) + central_header, false,
         found_descriptor{0xAB, 44, 4500, 12}},
        {"bare, 8-byte sizes", zip64, deflated, wide(0xAB, 44, 4500) + end_record, false,
         found_descriptor{0xAB, 44, 4500, 20}},
        {"bare, 8-byte sizes behind a header without a Zip64 field", plain, deflated,
         wide(0xAB, 44, 4500) + local_header, false, found_descriptor{0xAB, 44, 4500, 20}},
        {"bare, at the end of the input", plain, deflated, narrow(0xAB, 44, 4500), true,
         found_descriptor{0xAB, 44, 4500, 12}},
        {"bare, a few bytes before the end of the input", plain, deflated, narrow(0xAB, 44, 4500) + "PK", true,
         std::nullopt},
        {"bare, followed by no record", plain, deflated, narrow(0xAB, 44, 4500) + garbage, false, std::nullopt},
        {"bare, stored, its CRC", stored_plain, stored, narrow(crc, 12, 12) + local_header, false,
         found_descriptor{crc, 12, 12, 12}},
        {"bare, stored, another CRC", stored_plain, stored, narrow(crc ^ 1, 12, 12) + local_header, false,
         std::nullopt},
        {"bare, stored, sizes that differ", stored_plain, stored, narrow(crc, 12, 13) + local_header, false,
         std::nullopt},
        {"bare, stored zero bytes are no empty entry", stored_plain, "", zeros, false, std::nullopt},
        {"bare, empty stored entry, 8-byte sizes", stored_zip64, "", std::string(20, '\0') + local_header, false,
         found_descriptor{0, 0, 0, 20}},
        {"bare, empty stored entry, 4-byte sizes behind a Zip64 field", stored_zip64, "",
         std::string(12, '\0') + local_header, false, found_descriptor{0, 0, 0, 12}},
        {"bare, encrypted stored data: the header's 12 bytes more", stored_encrypted, encrypted,
         narrow(0xAB, 24, 12) + local_header, false, found_descriptor{0xAB, 24, 12, 12}},
        {"bare, encrypted stored data of another size", stored_encrypted, encrypted,
         narrow(0xAB, 24, 24) + local_header, false, std::nullopt},
    };
    for (const place_case &row : cases) {
        SCOPED_TRACE(row.what);
        const auto *bytes = reinterpret_cast<const unsigned char *>(row.window.data());
        // The judge gets the CRC of the data before the place from this callback, not as a value.
        const std::function<uint32_t()> data_crc = [&] { return crc_of(row.data); };
        const std::optional<found_descriptor> found =
            judge_descriptor_place({bytes, row.window.size()}, row.reaches_end, row.data.size(), row.expected, data_crc);
        ASSERT_EQ(found.has_value(), row.found.has_value());
        if (!found)
            continue;
        // Each accepted place must also pass the quicker check with the same bytes and data size.
        EXPECT_TRUE(may_hold_descriptor(bytes, row.window.size(), row.data.size()));
        EXPECT_EQ(found->crc, row.found->crc);
        EXPECT_EQ(found->compressed, row.found->compressed);
        EXPECT_EQ(found->uncompressed, row.found->uncompressed);
        EXPECT_EQ(found->length, row.found->length);
    }
}

}  // namespace

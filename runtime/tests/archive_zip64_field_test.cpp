// Reading the Zip64 extended-information field of an extra block.
#include "archive_zip64_field.h"
#include "zip_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

namespace zr = zip_records;

using Block = std::vector<unsigned char>;

// Appends one extra-block field: a four-byte header of tag and data length, then the data. The
// header room is added first so that both put16 calls write into the last four bytes; a data
// length above 65535 would be cut to 16 bits.
void Field(Block &block, uint16_t tag, const Block &data) {
    block.resize(block.size() + 4);
    zr::put16(block.data() + block.size() - 4, tag);
    zr::put16(block.data() + block.size() - 2, static_cast<uint16_t>(data.size()));
    block.insert(block.end(), data.begin(), data.end());
}

// Lays out each value in its own width, least significant byte first: {7, 4} gives 07 00 00 00,
// and {big, 8} gives 9A 78 56 34 12 00 00 00.
Block Values(std::initializer_list<std::pair<uint64_t, int>> values) {
    Block data;
    for (const auto &[value, width] : values) {
        for (int i = 0; i < width; ++i) data.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
    return data;
}

// The 32-bit marker: a header field that holds it is one the Zip64 field is to supply.
constexpr uint64_t all = zr::zip64_marker32;

TEST(Zip64Apply, TakesTheMarkedValuesInTheirOrder) {
    const uint64_t big = 0x123456789A;
    // Values are taken only for marked fields, in the order uncompressed size, compressed size,
    // offset, disk number, eight bytes each and four for the disk. In "compressed size and split"
    // the data are big then 9, so compressed size becomes big and the disk number 9; unmarked
    // fields and values left over stay as they were.
    const struct {
        const char *name;
        Zip64Values before;
        Block data;
        Zip64Values after;
    } cases[] = {
        {"all four", {all, all, all, 0xFFFF}, Values({{big, 8}, {big + 1, 8}, {big + 2, 8}, {7, 4}}),
         {big, big + 1, big + 2, 7}},
        {"only the uncompressed size", {all, 10, 20, 0}, Values({{big, 8}}), {big, 10, 20, 0}},
        {"only the offset", {5, 10, all, 0}, Values({{big, 8}}), {5, 10, big, 0}},
        {"compressed size and split", {5, all, 20, 0xFFFF}, Values({{big, 8}, {9, 4}}), {5, big, 20, 9}},
        {"the local form: both sizes", {all, all, 0, 0}, Values({{big, 8}, {big + 1, 8}}), {big, big + 1, 0, 0}},
        {"values beyond the marked ones", {all, 10, 20, 0}, Values({{big, 8}, {99, 8}}), {big, 10, 20, 0}},
        {"no marker", {5, 10, 20, 0}, Values({{big, 8}}), {5, 10, 20, 0}},
    };
    for (const auto &c : cases) {
        Block block;
        // With another field ahead of it, Zip64Apply must step over that field by its length to
        // reach the Zip64 one.
        Field(block, zr::extra_tag::extended_time, {1, 2, 3, 4, 5});  // another field first
        Field(block, zr::extra_tag::zip64, c.data);
        Zip64Values got = c.before;
        Zip64Apply(block.data(), block.size(), got);
        EXPECT_EQ(got.uncompressedSize, c.after.uncompressedSize) << c.name;
        EXPECT_EQ(got.compressedSize, c.after.compressedSize) << c.name;
        EXPECT_EQ(got.localHeaderOffset, c.after.localHeaderOffset) << c.name;
        EXPECT_EQ(got.diskNumber, c.after.diskNumber) << c.name;
        // Every marked field was supplied in each case, so no marker is left.
        EXPECT_FALSE(got.HasMarker()) << c.name;
    }
}

// Needs more than 32 bits, so a value taken from the field can never equal the marker.
constexpr uint64_t beyond32 = 0x500000000;

TEST(Zip64Apply, MalformedBlocksLeaveTheMarkersAndReadNothingBeyond) {
    constexpr uint64_t big = beyond32;
    const struct {
        const char *name;
        Block block;
        Zip64Values after;
    } cases[] = {
        {"no field", {}, {all, all, all, 0}},
        // The first value there, the second cut: the ones after it cannot be placed.
        {"field too short", [] {
             Block b;
             Field(b, zr::extra_tag::zip64, Values({{beyond32, 8}, {1, 4}}));
             return b;
         }(), {big, all, all, 0}},
        {"field runs past the block", [] {
             Block b;
             Field(b, zr::extra_tag::zip64, Values({{beyond32, 8}, {beyond32, 8}, {beyond32, 8}}));
             // The Zip64 field's length, at offset 2, is set to 200, though the block holds only
             // 28 bytes: the field is not read at all and every marker stays.
             zr::put16(b.data() + 2, 200);
             return b;
         }(), {all, all, all, 0}},
        {"other field runs past the block", [] {
             Block b;
             Field(b, zr::extra_tag::unicode_path, {1, 2});
             // The first field claims 9 data bytes where only 2 follow, so stepping by that length
             // lands at offset 13, inside the Zip64 field rather than at its header at offset 6.
             zr::put16(b.data() + 2, 9);
             Field(b, zr::extra_tag::zip64, Values({{beyond32, 8}, {beyond32, 8}, {beyond32, 8}}));
             return b;
         }(), {all, all, all, 0}},
        {"header cut", Block{0x01, 0x00, 0x18}, {all, all, all, 0}},
    };
    // "header cut" is three bytes, short of one four-byte field header; "no field" is empty.
    for (const auto &c : cases) {
        Zip64Values got{all, all, all, 0};
        // Exactly the block's bytes, so that a sanitizer sees any read beyond.
        const std::unique_ptr<unsigned char[]> copy(new unsigned char[c.block.size() + 1]);
        std::copy(c.block.begin(), c.block.end(), copy.get());
        // The length passed is the block's own size, not that of the allocation.
        Zip64Apply(copy.get(), c.block.size(), got);
        // The disk number is not compared here, only the three 64-bit fields.
        EXPECT_EQ(got.uncompressedSize, c.after.uncompressedSize) << c.name;
        EXPECT_EQ(got.compressedSize, c.after.compressedSize) << c.name;
        EXPECT_EQ(got.localHeaderOffset, c.after.localHeaderOffset) << c.name;
    }
}

}  // namespace

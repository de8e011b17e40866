/*
 * Checks the little-endian put/get helpers, the record signatures and the end-record layout. Each
 * writer's bytes must read back through the matching reader, and every signature must come out as
 * 'P', 'K' and two small bytes.
 */
#include "zip_records.h"

#include <gtest/gtest.h>

using namespace zip_records;

// High bytes must not sign-extend, and writers must round-trip readers.
TEST(ZipRecords, LittleEndianRoundTripWithHighBytes) {
    unsigned char b[8];
    // 0xFEDC is stored low byte first, so b[0] is 0xDC and b[1] is 0xFE. A reader that widened a
    // signed char would turn 0xFE negative and lose the round trip.
    put16(b, 0xFEDC);
    EXPECT_EQ(b[0], 0xDC);
    EXPECT_EQ(b[1], 0xFE);
    EXPECT_EQ(get16(b), 0xFEDC);
    put32(b, 0xF1E2D3C4u);
    EXPECT_EQ(b[0], 0xC4);
    EXPECT_EQ(b[3], 0xF1);
    EXPECT_EQ(get32(b), 0xF1E2D3C4u);
    put64(b, 0xFFEEDDCCBBAA9988ull);
    EXPECT_EQ(b[0], 0x88);
    EXPECT_EQ(b[7], 0xFF);
    EXPECT_EQ(get64(b), 0xFFEEDDCCBBAA9988ull);
}

// The end record of an empty archive as any writer makes it.
TEST(ZipRecords, ReadsAnEmptyArchiveEndRecord) {
    // Only the four signature bytes are set and the other 18 stay zero, so the count read at
    // end_record::entries_total is 0.
    const unsigned char empty[22] = {'P', 'K', 5, 6};
    EXPECT_TRUE(has_signature(empty, end_record_sig));
    EXPECT_FALSE(has_signature(empty, central_header_sig));
    EXPECT_EQ(get16(empty + end_record::entries_total), 0);
    EXPECT_EQ(sizeof empty, end_record_size);
}

TEST(ZipRecords, SignaturesSpellPkAndTwoSmallBytes) {
    const struct { uint32_t sig; unsigned char a, b; } table[] = {
        {local_header_sig, 3, 4},   {central_header_sig, 1, 2}, {data_descriptor_sig, 7, 8},
        {zip64_end_sig, 6, 6},      {zip64_locator_sig, 6, 7},  {end_record_sig, 5, 6},
    };
    // Writing each signature with put32 puts its low byte first, so 'P' and 'K' lead and the row's
    // two bytes follow.
    for (const auto &row : table) {
        unsigned char b[4];
        put32(b, row.sig);
        EXPECT_EQ(b[0], 'P');
        EXPECT_EQ(b[1], 'K');
        EXPECT_EQ(b[2], row.a);
        EXPECT_EQ(b[3], row.b);
    }
}

/*
 * Tests the little-endian record builder. Puts append low byte first, and a patch overwrites bytes
 * in place. A patch reaching past the end is refused with code_logic, and a 16-bit length above
 * 65535 is refused with code_big and the caller's context text.
 */
#include "format/record_buffer.h"
#include "util/run_failure.h"

#include <gtest/gtest.h>

#include <string>

TEST(RecordBuffer, AppendsLittleEndianAndPatchesInPlace) {
    record_buffer buffer;
    buffer.put16(0x0102);
    buffer.put32(0x03040506u);
    buffer.put64(0x0708090A0B0C0D0Eull);
    buffer.put_bytes(std::string("xy"));
    // Overwrites the first put16 in place: 0xA1B2 becomes B2 A1, and the later bytes and the size
    // are unchanged.
    buffer.patch16(0, 0xA1B2);
    const std::vector<unsigned char> expected = {0xB2, 0xA1, 6, 5, 4, 3, 0x0E, 0x0D, 0x0C, 0x0B,
                                                 0x0A, 9,    8, 7, 'x', 'y'};
    EXPECT_EQ(buffer.bytes(), expected);
}

TEST(RecordBuffer, APatchPastTheRecordIsRefused) {
    record_buffer buffer;
    buffer.put32(0);
    EXPECT_NO_THROW(buffer.patch32(0, 1));
    // In a 4-byte record a 4-byte patch fits only at offset 0. Offsets 1 and 3 would run 1 and 3
    // bytes past the end; 4 and 100 start at or beyond it.
    for (size_t offset : {1u, 3u, 4u, 100u}) {
        try {
            buffer.patch32(offset, 1);
            ADD_FAILURE() << "offset " << offset;
        } catch (const run_failure &failure) {
            EXPECT_EQ(failure.code, code_logic);
        }
    }
    // Refused patches neither grow nor shrink the buffer.
    EXPECT_EQ(buffer.size(), 4u);
}

TEST(RecordBuffer, LengthFieldsTakeAtMost65535) {
    record_buffer buffer;
    buffer.put_length16(65535, "name");
    EXPECT_EQ(buffer.bytes(), (std::vector<unsigned char>{0xFF, 0xFF}));
    try {
        buffer.put_length16(65536, "name too long");
        ADD_FAILURE();
    } catch (const run_failure &failure) {
        EXPECT_EQ(failure.code, code_big);
        EXPECT_STREQ(failure.context, "name too long");
    }
}

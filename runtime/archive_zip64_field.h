// The Zip64 extended-information field of a local or central header: the
// 64-bit values of the header's fields that hold all ones.
#pragma once
#include "zip_records.h"

#include <cstddef>
#include <cstdint>

// A header's size, offset and split fields, widened; Zip64Apply replaces
// those that hold the Zip64 marker.
struct Zip64Values {
    uint64_t uncompressedSize = 0;
    uint64_t compressedSize = 0;
    uint64_t localHeaderOffset = 0;
    uint32_t diskNumber = 0;

    // True when one of the values is a marker that a Zip64 field replaces.
    bool HasMarker() const {
        using zip_records::zip64_marker16, zip_records::zip64_marker32;
        return uncompressedSize == zip64_marker32 || compressedSize == zip64_marker32 ||
               localHeaderOffset == zip64_marker32 || diskNumber == zip64_marker16;
    }
};

// Takes the values from the Zip64 field of the extra block, in their
// fixed order and only for the fields that hold the marker (0xFFFFFFFF, or
// 0xFFFF for the split). A value the field does not hold keeps the marker;
// nothing is read beyond the block.
void Zip64Apply(const unsigned char *extra, std::size_t length, Zip64Values &values);

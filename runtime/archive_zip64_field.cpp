// Reading the Zip64 extended-information field of an extra block.
#include "archive_zip64_field.h"

#include "zip_records.h"

namespace zr = zip_records;

void Zip64Apply(const unsigned char *extra, std::size_t length, Zip64Values &values) {
    std::size_t at = 0;
    while (length - at >= zr::extra_field_header_size) {
        const unsigned tag = zr::get16(extra + at);
        const std::size_t size = zr::get16(extra + at + 2);
        at += zr::extra_field_header_size;
        if (size > length - at) return;  // a field that runs past the block ends the walk
        if (tag != zr::extra_tag::zip64) {
            at += size;
            continue;
        }
        const unsigned char *data = extra + at;
        std::size_t left = size;
        bool complete = true;  // once a value is missing, the ones after it cannot be placed
        const auto take = [&](uint64_t &value, std::size_t width, uint64_t marker) {
            if (value != marker || !complete) return;
            if (left < width) {
                complete = false;
                return;
            }
            value = width == 8 ? zr::get64(data) : zr::get32(data);
            data += width;
            left -= width;
        };
        take(values.uncompressedSize, 8, zr::zip64_marker32);
        take(values.compressedSize, 8, zr::zip64_marker32);
        take(values.localHeaderOffset, 8, zr::zip64_marker32);
        uint64_t disk = values.diskNumber;
        take(disk, 4, zr::zip64_marker16);
        values.diskNumber = static_cast<uint32_t>(disk);
        return;
    }
}

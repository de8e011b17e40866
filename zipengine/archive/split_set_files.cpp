#include "archive/split_set_files.h"

#include "archive/archive_writer.h"
#include "frame/stream_handle.h"
#include "zip_records.h"

#include <algorithm>
#include <sys/stat.h>

namespace zr = zip_records;

namespace {

// Split names end at "z99999".
constexpr uint64_t nameable_splits = 99999;
// An end record with the longest comment, and the locator before it.
constexpr uint64_t tail_span = zr::zip64_locator_size + zr::end_record_size + 0xFFFF;

// The count an end record at `at` of the tail gives: the Zip64 locator's
// when one stands right before it, else the record's split number plus one.
uint64_t count_of_record(const std::vector<unsigned char> &tail, size_t at) {
    const unsigned char *record = tail.data() + at;
    if (at >= zr::zip64_locator_size) {
        const unsigned char *locator = record - zr::zip64_locator_size;
        if (zr::has_signature(locator, zr::zip64_locator_sig)) {
            const uint64_t total = zr::get32(locator + zr::zip64_locator::total_splits);
            if (total != 0)
                return total;
        }
    }
    return uint64_t{zr::get16(record + zr::end_record::this_split)} + 1;
}

// The record's comment reaches the end of the file, and a directory on
// the record's own split lies before it (as the archive reader takes it).
bool record_fits(const std::vector<unsigned char> &tail, size_t at, uint64_t tail_start) {
    const unsigned char *record = tail.data() + at;
    if (at + zr::end_record_size + zr::get16(record + zr::end_record::comment_length) != tail.size())
        return false;
    const uint32_t size = zr::get32(record + zr::end_record::directory_size);
    const uint32_t offset = zr::get32(record + zr::end_record::directory_offset);
    if (size == zr::zip64_marker32 || offset == zr::zip64_marker32 ||
        zr::get16(record + zr::end_record::this_split) != zr::get16(record + zr::end_record::directory_split))
        return true;
    return uint64_t{offset} + size <= tail_start + at;
}

}  // namespace

uint64_t recorded_split_count(const std::string &path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    stream_handle file(fopen(path.c_str(), "rb"));
    if (!file)
        return 0;
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    const uint64_t span = std::min(size, tail_span);
    std::vector<unsigned char> tail(span);
    if (fseeko(file.get(), static_cast<off_t>(size - span), SEEK_SET) != 0 ||
        fread(tail.data(), 1, tail.size(), file.get()) != tail.size())
        return 0;
    if (tail.size() < zr::end_record_size)
        return 0;
    // The last record that fits the file is the archive's.
    for (size_t at = tail.size() - zr::end_record_size + 1; at-- > 0;)
        if (zr::has_signature(tail.data() + at, zr::end_record_sig) && record_fits(tail, at, size - span))
            return std::min(count_of_record(tail, at), nameable_splits);
    return 0;
}

std::vector<std::string> recorded_earlier_splits(const std::string &path) {
    std::vector<std::string> splits;
    const uint64_t count = recorded_split_count(path);
    for (uint64_t split = 0; split + 1 < count; ++split)
        splits.push_back(split_file_name(path, split));
    return splits;
}

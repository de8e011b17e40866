/*
 * Appends little-endian values to a growing byte vector and patches bytes already there, each
 * patch bounds-checked through at().
 */
#include "format/record_buffer.h"

#include "util/run_failure.h"
#include "zip_records.h"

void record_buffer::put16(uint16_t value) {
    unsigned char field[2];
    zip_records::put16(field, value);
    put_bytes(field, sizeof field);
}

void record_buffer::put32(uint32_t value) {
    unsigned char field[4];
    zip_records::put32(field, value);
    put_bytes(field, sizeof field);
}

void record_buffer::put64(uint64_t value) {
    unsigned char field[8];
    zip_records::put64(field, value);
    put_bytes(field, sizeof field);
}

void record_buffer::put_bytes(const void *data, size_t length) {
    // A zero length returns before data is touched, so a null pointer with no bytes is accepted.
    if (length == 0)
        return;
    const auto *first = static_cast<const unsigned char *>(data);
    bytes_.insert(bytes_.end(), first, first + length);
}

void record_buffer::put_length16(size_t length, const char *what) {
    // 65535 still fits, while 65536 ends the run with code_big instead of a truncated field.
    if (length > max_length16)
        throw run_failure{code_big, what, 0};
    put16(static_cast<uint16_t>(length));
}

unsigned char *record_buffer::at(size_t offset, size_t width) {
    // The offset is compared first so size - offset cannot wrap. With 10 bytes, offset 8 and width
    // 4 throw, since only 2 bytes remain.
    if (offset > bytes_.size() || width > bytes_.size() - offset)
        throw run_failure{code_logic, "record field past the end of its record", 0};
    return bytes_.data() + offset;
}

void record_buffer::patch16(size_t offset, uint16_t value) { zip_records::put16(at(offset, 2), value); }
void record_buffer::patch32(size_t offset, uint32_t value) { zip_records::put32(at(offset, 4), value); }
void record_buffer::patch64(size_t offset, uint64_t value) { zip_records::put64(at(offset, 8), value); }

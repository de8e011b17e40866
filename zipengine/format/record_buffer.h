// A ZIP record being assembled: little-endian appends, and patches of bytes
// already appended. Every access is checked against what the buffer holds,
// so a record can never be written past its end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class record_buffer {
public:
    record_buffer() { bytes_.reserve(initial_capacity); }

    void put16(uint16_t value);
    void put32(uint32_t value);
    void put64(uint64_t value);
    void put_bytes(const void *data, size_t length);
    void put_bytes(std::string_view text) { put_bytes(text.data(), text.size()); }
    void put_bytes(const std::vector<unsigned char> &block) { put_bytes(block.data(), block.size()); }
    // Puts the length of a name, extra block or comment into its 16-bit
    // field. A length above 65535 cannot be recorded: the run ends with
    // code 6 and `what` as context, instead of writing a corrupt record.
    void put_length16(size_t length, const char *what);

    // Overwrite bytes already appended; an offset past them is a logic error.
    void patch16(size_t offset, uint16_t value);
    void patch32(size_t offset, uint32_t value);
    void patch64(size_t offset, uint64_t value);

    const unsigned char *data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    const std::vector<unsigned char> &bytes() const { return bytes_; }

private:
    static constexpr size_t initial_capacity = 1024;
    unsigned char *at(size_t offset, size_t width);

    std::vector<unsigned char> bytes_;
};

// Largest value of a 16-bit length field.
inline constexpr size_t max_length16 = 0xFFFF;

// Zero-filled memory for the large tables and arenas of mounts and for
// the contents of members. Page faults
// are a large part of filling such memory once: a block of 1 MiB or more
// comes straight from the kernel, in whole 2 MiB pieces aligned to 2 MiB
// with huge pages asked for, so that filling it takes a few faults instead
// of one every 4 KiB.
#pragma once
#include <cstddef>

class LargeBlock {
public:
    LargeBlock() = default;
    // `bytes` zero bytes; empty (null data) when memory ran out.
    explicit LargeBlock(std::size_t bytes);
    LargeBlock(LargeBlock &&other) noexcept;
    LargeBlock &operator=(LargeBlock &&other) noexcept;
    LargeBlock(const LargeBlock &) = delete;
    LargeBlock &operator=(const LargeBlock &) = delete;
    ~LargeBlock() { Release(); }

    void *data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void Release();

    void *data_ = nullptr;
    std::size_t size_ = 0;     // bytes asked for
    std::size_t mapped_ = 0;   // bytes mapped from the kernel; 0: from the heap
};

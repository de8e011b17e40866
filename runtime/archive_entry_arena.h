// The memory of one mounted archive's entries and their paths: a few large
// blocks, filled front to back and released together at unmount, instead of
// heap blocks for every member.
#pragma once
#include "large_block.h"

#include <cstddef>
#include <vector>

class EntryArena {
public:
    EntryArena() = default;
    EntryArena(const EntryArena &) = delete;
    EntryArena &operator=(const EntryArena &) = delete;

    // The size the next blocks may take together: the arena then needs few
    // blocks and leaves little of the last one unused.
    void Expect(std::size_t bytes) { expected_ = bytes; }
    // Room for `bytes` bytes, aligned to 8; null when memory ran out.
    void *Allocate(std::size_t bytes);
    // Bytes taken from the heap.
    std::size_t BytesHeld() const { return held_; }

private:
    std::vector<LargeBlock> blocks_;
    unsigned char *next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t expected_ = 0;
    std::size_t held_ = 0;
};

// Blocks of the entry arenas.
#include "archive_entry_arena.h"

#include <algorithm>

namespace {

// Entries hold nothing aligned beyond 8 bytes.
constexpr std::size_t alignment = 8;
constexpr std::size_t smallestBlock = std::size_t{16} << 10;
constexpr std::size_t largestBlock = std::size_t{64} << 20;

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

void *EntryArena::Allocate(std::size_t bytes) {
    bytes = RoundUp(bytes, alignment);
    if (bytes > left_) {
        // What was expected and is not yet held, with room for the ends of
        // earlier blocks that were too short for an entry; past that, an
        // eighth of what is held, so that a low expectation costs few blocks
        // and leaves little unused.
        const std::size_t wanted = expected_ > held_ ? expected_ - held_ + smallestBlock : held_ / 8;
        const std::size_t size = std::max(bytes, RoundUp(std::clamp(wanted, smallestBlock, largestBlock), alignment));
        LargeBlock block(size);
        if (block.data() == nullptr) return nullptr;
        next_ = static_cast<unsigned char *>(block.data());
        blocks_.push_back(std::move(block));
        left_ = size;
        held_ += size;
    }
    void *at = next_;
    next_ += bytes;
    left_ -= bytes;
    return at;
}

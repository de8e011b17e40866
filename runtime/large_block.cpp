// Blocks from the heap or, when large, from the kernel with huge pages.
#include "large_block.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

constexpr std::size_t hugePage = std::size_t{2} << 20;

}  // namespace

LargeBlock::LargeBlock(std::size_t bytes) : size_(bytes) {
    // Below half a huge page the heap serves; from there on, one huge page
    // filled in one fault costs less than hundreds of small ones.
    if (bytes < hugePage / 2) {
        data_ = std::calloc(bytes == 0 ? 1 : bytes, 1);
        if (data_ == nullptr) size_ = 0;
        return;
    }
    // Map a huge page more than asked and give back what lies outside the
    // aligned part.
    const std::size_t length = (bytes + hugePage - 1) & ~(hugePage - 1);
    void *map = mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        size_ = 0;
        return;
    }
    const auto start = reinterpret_cast<uintptr_t>(map);
    const uintptr_t aligned = (start + hugePage - 1) & ~(hugePage - 1);
    if (aligned > start) munmap(map, aligned - start);
    const uintptr_t end = aligned + length;
    const uintptr_t mapEnd = start + length + hugePage;
    if (mapEnd > end) munmap(reinterpret_cast<void *>(end), mapEnd - end);
    data_ = reinterpret_cast<void *>(aligned);
    mapped_ = length;
    madvise(data_, mapped_, MADV_HUGEPAGE);  // only a hint
}

LargeBlock::LargeBlock(LargeBlock &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

LargeBlock &LargeBlock::operator=(LargeBlock &&other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

void LargeBlock::Release() {
    if (mapped_ != 0) {
        munmap(data_, mapped_);
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    size_ = mapped_ = 0;
}

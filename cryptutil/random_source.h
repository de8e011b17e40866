// Randomness from the kernel's random source.
#pragma once

#include <cstdint>
#include <string>

namespace cryptutil {

// n bytes from getrandom.
std::string random_bytes(size_t n);
// One draw of the process's 64-bit generator, seeded from getrandom on
// first use.
uint64_t random_u64();

} // namespace cryptutil

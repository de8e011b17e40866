/*
 * Fills buffers from the kernel through getrandom and seeds one process-wide 64-bit Mersenne
 * Twister from 32 of its bytes.
 */
#include "random_source.h"

#include "failure.h"

#include <cerrno>
#include <random>
#include <sys/random.h>

namespace cryptutil {

std::string random_bytes(size_t n)
{
    std::string bytes(n, '\0');
    size_t done = 0;
    while (done < n) {
        // getrandom may return fewer bytes than asked, or be interrupted by a signal, so the loop
        // repeats until all n bytes are in.
        ssize_t got = getrandom(bytes.data() + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail_system("getrandom", errno);
        }
        done += static_cast<size_t>(got);
    }
    return bytes;
}

uint64_t random_u64()
{
    static std::mt19937_64 generator = [] {
        std::string seed_bytes = random_bytes(32);
        std::seed_seq seed(seed_bytes.begin(), seed_bytes.end());
        return std::mt19937_64(seed);
    }();
    return std::uniform_int_distribution<uint64_t>()(generator);
}

} // namespace cryptutil

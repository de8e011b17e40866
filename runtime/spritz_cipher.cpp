/*
 * Turns a key into a 256-entry permutation, then XORs each data byte with an entry picked from
 * that permutation as it is stirred, one swap per byte. The state must be scheduled before any
 * crypt call, and i, j and S carry over from one call to the next.
 */
#include "spritz_cipher.h"

#include <utility>

bool SpritzKeySchedule(CipherState &state, std::span<const std::uint8_t> key) {
    if (key.empty()) {
        return false;
    }
    state.i = 0;
    state.j = 0;
    for (int x = 0; x < 256; ++x) {
        state.S[x] = static_cast<std::uint8_t>(x);
    }
    std::uint8_t m = 0;
    std::size_t n = 0;
    for (int x = 0; x < 256; ++x) {
        // m wraps at 256 and carries from round to round; each round only swaps two entries, so S
        // stays a permutation of 0..255.
        m = static_cast<std::uint8_t>(m + state.S[x] + key[n]);
        std::swap(state.S[x], state.S[m]);
        // The key repeats: a 3-byte key feeds bytes 0,1,2,0,1,2,… over the 256 rounds.
        n = (n + 1) % key.size();
    }
    return true;
}

void SpritzCrypt(CipherState &state, std::span<const std::uint8_t> data, std::uint8_t *out) {
    // uint8_t arithmetic wraps modulo 256 once stored, which is what every
    // index here needs.
    std::uint8_t *S = state.S;
    std::uint8_t i = state.i;
    std::uint8_t j = state.j;
    std::uint8_t k = 0;
    std::uint8_t z = 0;
    for (std::size_t x = 0; x < data.size(); ++x) {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(k + S[static_cast<std::uint8_t>(j + S[i])]);
        k = static_cast<std::uint8_t>(i + k + S[j]);
        std::swap(S[i], S[j]);
        z = S[static_cast<std::uint8_t>(j + S[static_cast<std::uint8_t>(i + S[static_cast<std::uint8_t>(z + k)])])];
        out[x] = static_cast<std::uint8_t>(data[x] ^ S[z]);
    }
    state.i = i;
    state.j = j;
}

// The byte-stream cipher behind package spritz, free of Tcl so it can be
// tested on its own. Encryption and decryption are the same operation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

// Layout matters: the state's text form is these 258 bytes in this order.
struct CipherState {
    std::uint8_t i;
    std::uint8_t j;
    std::uint8_t S[256];
};
static_assert(sizeof(CipherState) == 258);

// Sets up the state from the key (the RC4 key schedule). Only the first 256
// key bytes can take part. Returns false, leaving the state untouched, for an
// empty key, which the schedule cannot use.
bool SpritzKeySchedule(CipherState &state, std::span<const std::uint8_t> key);

// XORs data with the keystream into out (same length; may be the same
// buffer), advancing i, j and S. k and z start from 0 on every call.
void SpritzCrypt(CipherState &state, std::span<const std::uint8_t> data, std::uint8_t *out);

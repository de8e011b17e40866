/*
 * Keeps the cipher's three keys per thread. trad_crypt_init_keys resets them to fixed seeds and
 * feeds each password byte through trad_crypt_update_keys, and trad_crypt_stream_byte derives the
 * next keystream byte from key2 alone.
 */
#include "trad_crypt.h"

thread_local constinit crypt_key_state crypt_keys{};
thread_local constinit const z_crc_t *crc_table_ptr = nullptr;

namespace {

// One table-driven CRC-32 byte step; crc_table_ptr must point at a 256-entry table before any key
// is updated.
uint32_t crc32_step(uint32_t key, uint32_t byte) {
    return (key >> 8) ^ static_cast<uint32_t>(crc_table_ptr[(key ^ byte) & 0xFF]);
}

}  // namespace

void trad_crypt_init_keys(const char *password) {
    crypt_keys = crypt_key_state{0x12345678u, 0x23456789u, 0x34567890u};
    for (const char *p = password; *p != '\0'; ++p) {
        trad_crypt_update_keys(static_cast<unsigned char>(*p));
    }
}

int trad_crypt_update_keys(int c) {
    crypt_keys.key0 = crc32_step(crypt_keys.key0, static_cast<uint32_t>(c) & 0xFF);
    crypt_keys.key1 = (crypt_keys.key1 + (crypt_keys.key0 & 0xFF)) * 134775813u + 1u;
    crypt_keys.key2 = crc32_step(crypt_keys.key2, crypt_keys.key1 >> 24);
    return c;
}

int trad_crypt_stream_byte() {
    const uint32_t t = (crypt_keys.key2 & 0xFFFF) | 2;
    return static_cast<int>(((t * (t ^ 1)) >> 8) & 0xFF);
}

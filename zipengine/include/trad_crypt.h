// The traditional PKWARE stream cipher of the ZIP format and the built-in
// archive password. The engine's encrypting writer and the runtime's member
// reader drive the key state below; each thread has its own, so that a
// member read on one thread never meets a run or a read on another.
#pragma once
#include <cstdint>
#include <zlib.h>

struct crypt_key_state {
    uint32_t key0;
    uint32_t key1;
    uint32_t key2;
};

// The calling thread's key state.
extern thread_local constinit crypt_key_state crypt_keys;

// zlib's CRC-32 table (get_crc_table()); every user sets it, on its own
// thread, before it initialises the keys.
extern thread_local constinit const z_crc_t *crc_table_ptr;

// Starts the keys from their fixed values and feeds them the password's
// bytes (NUL-terminated).
void trad_crypt_init_keys(const char *password);

// Advances the keys with one plaintext byte; returns the byte.
int trad_crypt_update_keys(int c);

// The next keystream byte; the keys do not change.
int trad_crypt_stream_byte();

// Number of characters of the built-in archive password, without the NUL.
inline constexpr int archive_password_length = 13;

// Writes the built-in archive password and a NUL into buffer[0..13]
// (at least archive_password_length + 1 bytes) and returns the buffer.
char *build_archive_password(char *buffer);

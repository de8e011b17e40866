/*
 * Writes encrypted entry data through the archive writer. write_crypt_header must come first: it
 * resets the traditional ZIP keys from the password and advances them over the 12 header bytes.
 * write_encrypted then continues that same key stream over each buffer of entry data, in the order
 * the data are written.
 */
#include "compress/encrypting_writer.h"

#include "archive/archive_writer.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "trad_crypt.h"
#include "util/exit_codes.h"
#include "zip_records.h"

#include <cerrno>
#include <sys/random.h>

namespace {

constexpr size_t random_header_bytes = 10;

// The key byte is taken before the keys are updated with the plain byte, so the order of these two
// calls matters.
unsigned char encrypt_byte(unsigned char plain) {
    const int key_byte = trad_crypt_stream_byte();
    trad_crypt_update_keys(plain);
    return static_cast<unsigned char>(plain ^ key_byte);
}

// The header's random bytes come from the kernel: a guessable generator
// would give away a known plaintext.
void fill_random(unsigned char *bytes, size_t length) {
    size_t filled = 0;
    while (filled < length) {
        const ssize_t got = getrandom(bytes + filled, length - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            engine_fail(code_temp, "no random bytes for the encryption header");
        }
        filled += static_cast<size_t>(got);
    }
}

}  // namespace

int write_crypt_header(const char *password, uint64_t check_value) {
    // The key update uses the CRC table, so the table pointer is set before any key is
    // initialised.
    crc_table_ptr = get_crc_table();
    unsigned char header[zip_records::encryption_header_size];
    fill_random(header, random_header_bytes);
    trad_crypt_init_keys(password);
    for (size_t i = 0; i < random_header_bytes; ++i)
        header[i] = encrypt_byte(header[i]);
    // The keys are reset, and the bytes from the first pass are encrypted a second time. Only this
    // second pass leaves the keys in the state that the entry's data continues.
    trad_crypt_init_keys(password);
    for (size_t i = 0; i < random_header_bytes; ++i)
        header[i] = encrypt_byte(header[i]);
    // Bytes 10 and 11 hold bits 16-23 and 24-31 of check_value. A reader can compare them against
    // the entry after decrypting the header.
    header[10] = encrypt_byte(static_cast<unsigned char>(check_value >> 16));
    header[11] = encrypt_byte(static_cast<unsigned char>(check_value >> 24));
    const size_t written = write_archive_bytes(header, sizeof header, write_kind::data);
    return written < sizeof header ? code_temp : code_ok;
}

size_t write_encrypted(unsigned char *buffer, size_t length) {
    // Without a password, the bytes are written unchanged and the key stream is left alone.
    if (run.settings.encryption_password && length != 0)
        for (size_t i = 0; i < length; ++i)
            buffer[i] = encrypt_byte(buffer[i]);
    return write_archive_bytes(buffer, length, write_kind::data);
}

/*
 * Computes checksums and digest-based tokens and appends them to out. These are the Adler-32 and
 * SHA-256 of a file, both read in 32768-byte pieces, a random token, and three chained or repeated
 * hashes of a text. zlib supplies adler32 and crc32; the digest helpers supply SHA-1, SHA-256 and
 * SHA-512.
 */
#include "digest_commands.h"

#include "failure.h"
#include "files.h"
#include "library_digest.h"
#include "random_source.h"
#include "text_forms.h"

#include <zlib.h>

#include <vector>

namespace cryptutil {

namespace {

constexpr size_t file_piece_size = 32768;

// Most significant byte first: 0x01020304 becomes bytes 01 02 03 04, which to_hex shows as
// "01020304".
std::string big_endian_bytes(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string sha512_hex_base64(std::string_view data) { return to_base64(digest_hex("SHA512", data)); }

} // namespace

void file_adler32(const std::string &path, std::string &out)
{
    // adler32 with Z_NULL gives the starting value 1, so an empty file prints "00000001".
    uLong sum = adler32(0L, Z_NULL, 0);
    input_file file(path, "r");
    std::vector<char> piece(file_piece_size);
    // The loop ends when read_some returns 0.
    while (size_t got = file.read_some(piece.data(), piece.size()))
        sum = adler32(sum, reinterpret_cast<const Bytef *>(piece.data()), static_cast<uInt>(got));
    file.close();
    out += to_hex(big_endian_bytes(static_cast<uint32_t>(sum)));
}

void file_sha256(const std::string &path, std::string &out)
{
    library_digest digest("SHA256");
    input_file file(path, "r");
    std::vector<char> piece(file_piece_size);
    while (size_t got = file.read_some(piece.data(), piece.size()))
        digest.update(piece.data(), got);
    file.close();
    out += to_hex(digest.finish());
}

void lh(std::string &out) { out += sha512_hex_base64(std::to_string(random_u64())); }

// Each pass replaces data with its 4-byte CRC-32. When k has fallen to zero or below, that CRC is
// replaced by its 20-byte SHA-1, which costs one extra round and resets k. With rounds 4 and every
// 1, the first pass leaves k 0 and i 3. The second hashes with SHA-1, so i becomes 1 and the loop
// stops. A rounds value of 1 or less hashes the text itself.
void hash_keystream(const std::string &text, int32_t rounds, int32_t every, std::string &out)
{
    std::string data = text;
    int32_t k = every;
    int32_t i = rounds;
    while (i > 1) {
        uLong crc = crc32(0L, Z_NULL, 0);
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size()));
        data = big_endian_bytes(static_cast<uint32_t>(crc));
        if (k <= 0) {
            data = digest_bytes("SHA1", data);
            i -= 1;
            k = every;
        }
        // This can only overflow when every is INT32_MIN, because k is reset to that value and
        // then decremented.
        if (__builtin_sub_overflow(k, 1, &k))
            fail_overflow();
        i -= 1;
    }
    out += sha512_hex_base64(data);
}

void hash_keystream_two(const std::string &text, int32_t n, std::string &out)
{
    library_digest digest("SHA512");
    // When n is 1 or less, nothing is fed and the result is the digest of empty input.
    for (int32_t i = 1; i < n; ++i)
        digest.update(text);
    // A 64-byte digest needs 86 Base64 characters (516 bits cover 512). Taking 86 keeps all the
    // data characters and drops anything after them.
    out += to_base64(digest.finish()).substr(0, 86);
}

void hash_keystream_three(const std::string &text, int32_t n, std::string &out)
{
    library_digest digest("SHA1");
    for (int32_t i = 1; i < n; ++i)
        digest.update(text);
    // The 20 raw SHA-1 bytes are hashed again, giving 128 hexadecimal characters.
    out += digest_hex("SHA512", digest.finish());
}

} // namespace cryptutil

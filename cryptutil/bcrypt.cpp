/*
 * Builds bcrypt password hashes through libxcrypt's crypt_rn and converts between raw bytes and
 * bcrypt's own Base64. bcrypt_hash checks its inputs, encodes the 16-byte salt into a "$2b$"
 * setting, passes the key without its last byte, checks the shape of the result and relabels it
 * "$2a$". The Base64 pair packs bits most significant first, with no padding.
 */
#include "bcrypt.h"

#include "failure.h"

#include <crypt.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace cryptutil {

namespace {

constexpr std::string_view bcrypt_alphabet = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

} // namespace

// Six bits are emitted as soon as they are held. For example, 16 salt bytes are 128 bits: 21 full
// characters plus 2 leftover bits, giving the 22 characters the setting needs.
std::string bcrypt_base64_encode(std::string_view bytes)
{
    std::string text;
    unsigned bits = 0, held = 0;
    for (char c : bytes) {
        held = (held << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            text += bcrypt_alphabet[(held >> bits) & 63];
        }
    }
    // Leftover bits go to the top of one last character, and its low bits are zero.
    if (bits > 0)
        text += bcrypt_alphabet[(held << (6 - bits)) & 63];
    return text;
}

// A character outside the alphabet counts as zero. Trailing bits that do not fill a byte are
// dropped: 22 characters are 132 bits, which yield 16 bytes.
std::string bcrypt_base64_decode(std::string_view text, size_t byte_count)
{
    std::string bytes;
    unsigned bits = 0, held = 0;
    for (char c : text) {
        if (bytes.size() == byte_count)
            break;
        size_t value = bcrypt_alphabet.find(c);
        held = (held << 6) | static_cast<unsigned>(value == std::string_view::npos ? 0 : value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>(held >> bits);
        }
    }
    return bytes;
}

std::string bcrypt_hash(std::string_view key, std::string_view salt, int32_t cost)
{
    if (cost < 4 || cost > 31)
        fail_argument("Invalid cost");
    if (salt.size() != 16)
        fail_argument("Invalid salt size");
    if (key.empty() || key.size() > 72)
        fail_argument("Invalid password size");

    // libxcrypt's "$2b$" is the published algorithm; its "$2a$" adds a
    // countermeasure for some 8-bit passwords that changes their hashes.
    // The key's last byte is the terminating zero that crypt_rn adds itself.
    char setting[32];
    std::snprintf(setting, sizeof setting, "$2b$%02d$%s", static_cast<int>(cost),
                  bcrypt_base64_encode(salt).c_str());
    std::string phrase(key.substr(0, key.size() - 1));
    // Each call gets its own crypt_data, freed on return. Its size is passed along with it.
    auto data = std::make_unique<crypt_data>();
    errno = 0;
    const char *result = crypt_rn(phrase.c_str(), setting, data.get(), sizeof *data);
    // A null result or one starting with '*' is a failure. If errno is still zero, EINVAL is
    // reported instead.
    if (result == nullptr || result[0] == '*')
        fail_system("crypt_rn", errno ? errno : EINVAL);
    std::string hash(result);
    // 60 is the 7-character "$2b$CC$" prefix, plus 22 salt and 31 hash characters.
    if (hash.size() != 60 || !hash.starts_with("$2b$"))
        fail_hash("crypt_rn: unexpected bcrypt string");
    // Only the label at index 2 changes from 'b' to 'a'. The hash characters stay as crypt_rn
    // produced them.
    hash[2] = 'a';
    return hash;
}

} // namespace cryptutil

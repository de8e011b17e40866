/*
 * Checks the traditional zip encryption routines from trad_crypt.h: key set-up from a password,
 * the per-byte key update and the stream byte XORed with the data. They are compared with a
 * reference built on zlib's crc32(), a fixed vector from Python's zipfile and a round trip. The
 * routines keep their three keys in the shared crypt_keys, and each crypt test points
 * crc_table_ptr at zlib's table before the first init. Two more tests check that
 * build_archive_password writes the build's text and its terminator and nothing past them, and
 * that the whole text does not appear in the running executable.
 */
#include "trad_crypt.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// The key update of the published algorithm, written with zlib's crc32()
// instead of its table: one CRC step is ~crc32(~key, byte).
struct reference_keys {
    uint32_t k0 = 0x12345678u, k1 = 0x23456789u, k2 = 0x34567890u;
    static uint32_t step(uint32_t key, unsigned char byte) {
        return ~static_cast<uint32_t>(crc32(~key & 0xFFFFFFFFu, &byte, 1));
    }
    // k1 takes the low byte of the new k0, then is multiplied and incremented with uint32_t
    // wraparound. k2 is stepped with the top byte of the new k1, so each key depends on the one
    // updated before it.
    void update(unsigned char c) {
        k0 = step(k0, c);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1u;
        k2 = step(k2, static_cast<unsigned char>(k1 >> 24));
    }
};

void use_zlib_table() { crc_table_ptr = get_crc_table(); }

// The stream byte comes from the keys before they absorb this byte, and the keys absorb the
// plaintext, not the ciphertext; swapping the two calls would give a different cipher.
std::vector<unsigned char> encrypt(const char *password, std::vector<unsigned char> data) {
    trad_crypt_init_keys(password);
    for (auto &b : data) {
        const int t = trad_crypt_stream_byte();
        trad_crypt_update_keys(b);
        b = static_cast<unsigned char>(b ^ t);
    }
    return data;
}

// trad_crypt_update_keys returns its argument, as the key-update test checks, so one expression
// recovers the plaintext byte and feeds it to the keys in the same order encrypt uses.
std::vector<unsigned char> decrypt(const char *password, std::vector<unsigned char> data) {
    trad_crypt_init_keys(password);
    for (auto &b : data) {
        b = static_cast<unsigned char>(trad_crypt_update_keys(b ^ trad_crypt_stream_byte()));
    }
    return data;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string read_file(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(TradCrypt, EmptyPasswordLeavesTheStartKeysAndItsFirstStreamByte) {
    use_zlib_table();
    trad_crypt_init_keys("");
    EXPECT_EQ(crypt_keys.key0, 0x12345678u);
    EXPECT_EQ(crypt_keys.key1, 0x23456789u);
    EXPECT_EQ(crypt_keys.key2, 0x34567890u);
    // t = 0x7890 | 2 = 0x7892; 0x7892 * 0x7893 = 952740822 = 0x38C9ABD6.
    EXPECT_EQ(trad_crypt_stream_byte(), 0xAB);
    // Asking again does not move the keys.
    EXPECT_EQ(trad_crypt_stream_byte(), 0xAB);
    EXPECT_EQ(crypt_keys.key2, 0x34567890u);
}

TEST(TradCrypt, KeyUpdateFollowsThePublishedAlgorithm) {
    use_zlib_table();
    // Bytes above 0x7F and control bytes check that password characters are taken as unsigned
    // bytes, as the reference does.
    const std::string password = "p\xE4ss w\xF6rd\x01\xFF";
    reference_keys ref;
    for (unsigned char c : password) ref.update(c);
    trad_crypt_init_keys(password.c_str());
    EXPECT_EQ(crypt_keys.key0, ref.k0);
    EXPECT_EQ(crypt_keys.key1, ref.k1);
    EXPECT_EQ(crypt_keys.key2, ref.k2);
    // After the password, all 256 byte values are fed in; each call must return its argument, and
    // the keys must still match the reference.
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(trad_crypt_update_keys(c), c);
        ref.update(static_cast<unsigned char>(c));
    }
    EXPECT_EQ(crypt_keys.key0, ref.k0);
    EXPECT_EQ(crypt_keys.key1, ref.k1);
    EXPECT_EQ(crypt_keys.key2, ref.k2);
}

TEST(TradCrypt, DecryptsLikePythonsZipfile) {
    // Python's zipfile._ZipDecrypter(b"orvane") applied to bytes 0, 15, ..., 225.
    const std::vector<unsigned char> expected = {0xe6, 0xec, 0x81, 0x6b, 0xce, 0x30, 0x62, 0x6e,
                                                 0x88, 0xbe, 0x2d, 0xc5, 0x79, 0x9d, 0x3f, 0xe6};
    std::vector<unsigned char> cipher;
    // Sixteen cipher bytes, 0 to 225 in steps of 15, are decrypted and compared with the expected
    // bytes above.
    for (int b = 0; b < 240; b += 15) cipher.push_back(static_cast<unsigned char>(b));
    use_zlib_table();
    EXPECT_EQ(decrypt("orvane", cipher), expected);
}

TEST(TradCrypt, RoundTripRestoresTheDataAndEndsInTheSameKeyState) {
    use_zlib_table();
    std::mt19937 gen(7);
    std::vector<unsigned char> data(4096);
    for (auto &b : data) b = static_cast<unsigned char>(gen());
    for (const char *password : {"", "x", "a longer password with blanks"}) {
        const auto cipher = encrypt(password, data);
        // Encrypt and decrypt feed the same plaintext to the keys, so both must end in the same
        // key state.
        const crypt_key_state after_encrypt = crypt_keys;
        EXPECT_NE(cipher, data);
        EXPECT_EQ(decrypt(password, cipher), data);
        EXPECT_EQ(crypt_keys.key0, after_encrypt.key0);
        EXPECT_EQ(crypt_keys.key1, after_encrypt.key1);
        EXPECT_EQ(crypt_keys.key2, after_encrypt.key2);
        // A wrong password must not give back the data.
        EXPECT_NE(decrypt("wrong", cipher), data);
    }
}

TEST(ArchivePassword, IsTheBuildSettingAndStaysInsideItsBuffer) {
    // The '#' fill shows any byte written past the terminator; index archive_password_length + 1
    // must stay under 32 for the check to read inside the buffer.
    std::array<char, 32> buffer;
    buffer.fill('#');
    EXPECT_EQ(build_archive_password(buffer.data()), buffer.data());
    EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(archive_password_length));
    EXPECT_EQ(buffer[archive_password_length + 1], '#');
    // Compared without printing either side: the value is never shown.
    const std::string setting = read_file(ARCHIVE_PASSWORD_TEST_FILE);
    EXPECT_TRUE(setting == std::string(buffer.data())) << "password differs from the build setting";
}

TEST(ArchivePassword, WholeTextIsNotStoredInTheProgram) {
    std::array<char, 14> buffer{};
    build_archive_password(buffer.data());
    // The running program's own file, read through /proc/self/exe on Linux, is searched for the
    // password as one contiguous string.
    const std::string program = read_file("/proc/self/exe");
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(program.find(buffer.data()) == std::string::npos) << "password found in the binary";
}

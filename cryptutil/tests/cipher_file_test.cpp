// "ed" refusals that the words alone decide: they must come before any file
// is opened, so an existing output keeps its bytes and none is created.
#include "cipher.h"
#include "cipher_commands.h"
#include "failure.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

using namespace cryptutil;
namespace fs = std::filesystem;

namespace {

class CipherFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::path(::testing::TempDir()) / "cipher_file-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // More than one 8192-byte piece, as a file that would be wrapped piece by piece.
        write(input(), std::string(20000, 'p'));
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path input() const { return dir_ / "in"; }
    fs::path output() const { return dir_ / "out"; }

    static void write(const fs::path &path, const std::string &bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(const fs::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Runs "ed" once over an existing output and once where there is none;
    // both must fail with the message (or one that starts with it) and leave
    // the output as it was.
    void expect_refused_untouched(const cipher_choice &choice, const std::string &message, bool prefix = false)
    {
        for (bool existing : {true, false}) {
            SCOPED_TRACE(std::string(existing ? "existing" : "absent") + " output, family " + choice.family +
                         ", mode " + choice.mode + ", direction " + choice.direction);
            fs::remove(output());
            if (existing)
                write(output(), "old contents");
            try {
                cipher_file(input().string(), output().string(), choice);
                ADD_FAILURE() << "ran";
            } catch (const failure &f) {
                EXPECT_EQ(prefix ? std::string(f.what()).substr(0, message.size()) : f.what(), message);
            }
            if (existing) {
                std::string after = read(output());
                EXPECT_TRUE(after == "old contents") << "the output now holds " << after.size() << " bytes";
            } else {
                EXPECT_FALSE(fs::exists(output()));
            }
        }
    }

    fs::path dir_;
};

const std::string key(40, 'k'), iv(20, 'i');

// Every name of every cipher the loaded providers offer in wrap mode.
std::set<std::string> wrap_cipher_names()
{
    std::set<std::string> names;
    EVP_CIPHER_do_all_provided(
        nullptr,
        [](EVP_CIPHER *cipher, void *found) {
            if (EVP_CIPHER_get_mode(cipher) != EVP_CIPH_WRAP_MODE)
                return;
            EVP_CIPHER_names_do_all(
                cipher, [](const char *name, void *into) { static_cast<std::set<std::string> *>(into)->insert(name); },
                found);
        },
        &names);
    return names;
}

} // namespace

TEST_F(CipherFile, EveryKeyWrapCipherIsRefusedByEveryName)
{
    std::set<std::string> names = wrap_cipher_names();
    // The padded AES wraps, the plain ones, 3DES and their inverse forms.
    for (const char *expected : {"id-aes256-wrap", "id-aes128-wrap-pad", "AES-192-WRAP", "DES3-WRAP",
                                 "AES-256-WRAP-PAD-INV"})
        EXPECT_TRUE(names.count(expected)) << expected;
    for (const std::string &name : names) {
        // A family word that no rule rewrites names the library's cipher itself.
        ASSERT_EQ(arrange_ciphers(name, "x"), name);
        for (const char *direction : {"e", "d"})
            expect_refused_untouched({key, iv, direction, name, "x"},
                                     "Key-wrap ciphers are not supported for files: \"" + name + "\"");
    }
}

TEST_F(CipherFile, SetUpFailuresComeBeforeTheOutputIsOpened)
{
    const struct {
        cipher_choice choice;
        std::string message;
        bool prefix = false;
    } cases[] = {
        {{key, iv, "e", "aes256-wrap", "x"}, "Unsupported cipher algorithm \"aes-256-x\""},
        {{key, iv, "d", "aes", "x"}, "Unsupported cipher algorithm \"aes-256-x\""},
        {{key, iv, "e", "bfx", "cbc"}, "Unsupported cipher algorithm \"bfx\""},
        {{key, iv, "e", "no-such-cipher", "ofb"}, "Unsupported cipher algorithm \"no-such-cipher\""},
        {{key, iv, "e", "", "ctr"}, "Unsupported cipher algorithm \"\""},
        // Known to the library but kept in a provider that is not loaded.
        {{key, iv, "e", "bf", "cbc"}, "EVP_CipherInit_ex: error:", true},
        {{std::string(31, 'k'), iv, "e", "aes", "cbc"}, "Key length too short: wanted 32, got 31"},
        {{key, std::string(15, 'i'), "d", "aes", "cbc"}, "IV length too short: wanted 16, got 15"},
    };
    for (const auto &c : cases)
        expect_refused_untouched(c.choice, c.message, c.prefix);
}

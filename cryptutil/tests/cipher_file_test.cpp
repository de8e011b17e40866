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

const std::string key(40, 'k'), iv(20, 'i');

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

    // Every name, as a family word, in both directions: refused with the
    // message start followed by the quoted name.
    void expect_every_name_refused(const std::set<std::string> &names, const std::string &cipher_key,
                                   const std::string &message_start)
    {
        for (const std::string &name : names) {
            // A family word that no rule rewrites names the library's cipher itself.
            ASSERT_EQ(arrange_ciphers(name, "x"), name);
            for (const char *direction : {"e", "d"})
                expect_refused_untouched({cipher_key, iv, direction, name, "x"},
                                         message_start + "\"" + name + "\"");
        }
    }

    fs::path dir_;
};

// Every name of every cipher the loaded providers offer in a mode.
std::set<std::string> cipher_names_in_mode(int mode)
{
    struct search {
        int mode;
        std::set<std::string> names;
    } found{mode, {}};
    EVP_CIPHER_do_all_provided(
        nullptr,
        [](EVP_CIPHER *cipher, void *arg) {
            auto *into = static_cast<search *>(arg);
            if (EVP_CIPHER_get_mode(cipher) != into->mode)
                return;
            EVP_CIPHER_names_do_all(
                cipher, [](const char *name, void *names) { static_cast<std::set<std::string> *>(names)->insert(name); },
                &into->names);
        },
        &found);
    return found.names;
}

} // namespace

TEST_F(CipherFile, EveryKeyWrapCipherIsRefusedByEveryName)
{
    std::set<std::string> names = cipher_names_in_mode(EVP_CIPH_WRAP_MODE);
    // The padded AES wraps, the plain ones, 3DES and their inverse forms.
    for (const char *expected : {"id-aes256-wrap", "id-aes128-wrap-pad", "AES-192-WRAP", "DES3-WRAP",
                                 "AES-256-WRAP-PAD-INV"})
        EXPECT_TRUE(names.count(expected)) << expected;
    expect_every_name_refused(names, key, "Key-wrap ciphers are not supported for files: ");
}

TEST_F(CipherFile, EveryXtsCipherIsRefusedByEveryName)
{
    // Distinct halves for either key length: a key that XTS itself accepts.
    const std::string xts_key =
        std::string(16, 'a') + std::string(16, 'b') + std::string(16, 'c') + std::string(16, 'd');
    std::set<std::string> names = cipher_names_in_mode(EVP_CIPH_XTS_MODE);
    for (const char *expected : {"AES-128-XTS", "AES-256-XTS", "1.3.111.2.1619.0.1.2"})
        EXPECT_TRUE(names.count(expected)) << expected;
    expect_every_name_refused(names, xts_key, "XTS ciphers are not supported for files: ");
    // The library's lookup ignores case: a family word that no rule
    // rewrites still reaches the XTS cipher.
    expect_refused_untouched({xts_key, iv, "e", "Aes-256-xts", "cbc"},
                             "XTS ciphers are not supported for files: \"Aes-256-xts\"");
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

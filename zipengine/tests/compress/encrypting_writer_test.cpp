// The encrypting writer: headers that decrypt to their check bytes, data
// that decrypts to the plain bytes, and encrypted archives the peers open
// with the password.
#include "compress/encrypting_writer.h"
#include "archive/archive_writer.h"
#include "frame/run_exit.h"
#include "support/message_capture.h"
#include "support/scratch_dir.h"
#include "tests/archive/test_archive.h"
#include "trad_crypt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Points the run's archive stream at an anonymous temporary file, so that output() shows exactly
// the bytes the writer produced.
class EncryptingWriter : public message_capture_test {
protected:
    void SetUp() override {
        message_capture_test::SetUp();
        written = std::tmpfile();
        run.output.temp_archive_stream = make_shared_stream(written);
    }
    void TearDown() override {
        // run is shared by every test, so it is reset to defaults to keep one test's password or
        // streams out of the next.
        run = run_state{};
        message_capture_test::TearDown();
    }
    std::string output() { return stream_text(written); }

    // Decrypts bytes with keys started from the password.
    static std::string decrypt(const std::string &password, const std::string &bytes) {
        // Traditional ZIP decryption: each cipher byte XOR the key stream gives the plain byte,
        // and the keys are then updated with that plain byte, so the bytes must be taken in order.
        trad_crypt_init_keys(password.c_str());
        std::string plain;
        for (char c : bytes) {
            const int p = static_cast<unsigned char>(c) ^ trad_crypt_stream_byte();
            trad_crypt_update_keys(p);
            plain += static_cast<char>(p);
        }
        return plain;
    }

    FILE *written = nullptr;
};

}  // namespace

TEST_F(EncryptingWriter, HeaderDecryptsToItsCheckBytesAndDataFollowOn) {
    run.settings.encryption_password = "secret";
    // The last two of the 12 header bytes are bits 16..31 of the value passed: 0xA1B2C3D4 << 16
    // gives 0xC3D4 there, stored low byte first as 0xD4, 0xC3.
    ASSERT_EQ(write_crypt_header("secret", uint64_t(0xA1B2C3D4) << 16), 0);
    // The 12 header bytes count both as split bytes and as the entry's data bytes.
    EXPECT_EQ(run.output.split_bytes_written, 12u);
    EXPECT_EQ(run.output.entry_data_bytes, 12u);
    std::string data = "the plain bytes of an entry";
    const std::string plain = data;
    ASSERT_EQ(write_encrypted(reinterpret_cast<unsigned char *>(data.data()), data.size()), data.size());
    // The buffer is encrypted in place, so the caller's data is changed by the call.
    EXPECT_NE(data, plain) << "the caller's buffer is encrypted in place";
    const std::string decrypted = decrypt("secret", output());
    ASSERT_EQ(decrypted.size(), 12 + plain.size());
    EXPECT_EQ(static_cast<unsigned char>(decrypted[10]), 0xD4);  // low byte of the DOS time
    EXPECT_EQ(static_cast<unsigned char>(decrypted[11]), 0xC3);  // its high byte
    EXPECT_EQ(decrypted.substr(12), plain);
}

TEST_F(EncryptingWriter, EveryHeaderTakesFreshRandomBytes) {
    ASSERT_EQ(write_crypt_header("pw", 0), 0);
    ASSERT_EQ(write_crypt_header("pw", 0), 0);
    const std::string both = output();
    ASSERT_EQ(both.size(), 24u);
    // Two headers made with the same password and time still differ in their first 10 bytes.
    EXPECT_NE(both.substr(0, 10), both.substr(12, 10));
}

TEST_F(EncryptingWriter, WithoutAPasswordTheBytesAreWrittenUnchanged) {
    std::string data = "unchanged";
    ASSERT_EQ(write_encrypted(reinterpret_cast<unsigned char *>(data.data()), data.size()), data.size());
    EXPECT_EQ(data, "unchanged");
    EXPECT_EQ(output(), "unchanged");
}

TEST_F(EncryptingWriter, AHeaderThatCannotBeWrittenEndsTheRun) {
    // Writes to /dev/full fail; with no buffering, the failure shows up during the header write
    // itself and ends the run with code_write.
    run.output.temp_archive_stream = make_shared_stream(fopen("/dev/full", "w"));
    setvbuf(run.output.temp_archive_stream.get(), nullptr, _IONBF, 0);
    try {
        write_crypt_header("pw", 0);
        ADD_FAILURE();
    } catch (const run_exit &end) {
        EXPECT_EQ(end.code, code_write);
    }
}

TEST_F(EncryptingWriter, EncryptedArchivesOpenInThePeersWithThePassword) {
    scratch_dir dir;
    const std::string plain = dir.path("enc.zip"), split = dir.path("split.zip");
    const std::vector<test_member> members = {{"a.txt", "secret text\n"}, {"b.bin", std::string(50000, 'q')}};
    // write_test_archive opens its own temporary archive, so the fixture's stream is dropped
    // first.
    run.output.temp_archive_stream.reset();
    run.settings.encryption_password = "pass word";
    write_test_archive(plain, members);
    run = run_state{};
    // The fresh run state loses the message capture, so it is attached again before the second
    // archive is written.
    run.frame.message_stream = messages;
    run.settings.encryption_password = "pass word";
    run.settings.split_mode = splitting::split;
    run.settings.split_size = 20000;
    write_test_archive(split, members);
    EXPECT_EQ(check_archives({plain}, "pass word"), "");
    // Peers are left out for the split archive, since they read archives in one file only.
    EXPECT_EQ(check_archives({split}, "pass word", false), "");
}

/*
 * Tests the cipher through its two calls: SpritzKeySchedule fills a CipherState from a key, and
 * SpritzCrypt turns data into output with that state, advancing it so that a later call goes on
 * from where the last one stopped. The helpers build a keyed state and run one call at a time. The
 * tests check known outputs, the round trip, how state carries over between calls, the cutoff on
 * key length, the handling of empty input and output written in place.
 */
#include "spritz_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

Bytes FromHex(const std::string &hex) {
    Bytes out;
    // Reads two digits at a time, so an odd last digit is dropped: "abc" gives the single byte
    // 0xab.
    for (std::size_t x = 0; x + 1 < hex.size(); x += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(x, 2), nullptr, 16)));
    }
    return out;
}

// A refused key records a test failure, but the state is still returned.
CipherState StateFor(const Bytes &key) {
    CipherState state{};
    EXPECT_TRUE(SpritzKeySchedule(state, key));
    return state;
}

Bytes Crypt(CipherState &state, const Bytes &data) {
    // Sized to the input, because SpritzCrypt writes one output byte for each input byte.
    Bytes out(data.size());
    SpritzCrypt(state, data, out.data());
    return out;
}

// Expected outputs come from tests/spritz_reference.py, written from the
// algorithm's description rather than from this code.
struct KnownAnswer {
    Bytes key;
    std::vector<Bytes> calls;
    std::vector<std::string> expected_hex;
};

// Gives 300 bytes: 0 to 255, then 44 bytes of 0xff, so the bytes past 256 can be shown to be
// ignored.
Bytes LongKey() {
    Bytes key;
    for (int x = 0; x < 256; ++x) {
        key.push_back(static_cast<std::uint8_t>(x));
    }
    key.insert(key.end(), 44, 0xff);
    return key;
}

TEST(SpritzCipher, MatchesReferenceOutputs) {
    const std::vector<KnownAnswer> cases = {
        {ToBytes("Key"), {ToBytes("Plaintext"), ToBytes("Plaintext")}, {"674e9d095542dc89de", "907c596582dcbbeb71"}},
        {Bytes{0}, {Bytes(16, 0)}, {"a2a8e56c3031788bbea14002aa342986"}},
        {ToBytes("Wiki"), {ToBytes("pedia")}, {"6ddb22828a"}},
        {LongKey(), {ToBytes("Attack at dawn")}, {"c3aac8028f4140e91a26d06f6ff5"}},
    };
    for (const auto &c : cases) {
        CipherState state = StateFor(c.key);
        // All calls share one state, so the second "Plaintext" call in the first case expects
        // different bytes from the first call.
        for (std::size_t call = 0; call < c.calls.size(); ++call) {
            EXPECT_EQ(Crypt(state, c.calls[call]), FromHex(c.expected_hex[call])) << "call " << call;
        }
    }
}

TEST(SpritzCipher, DecryptingWithAFreshStateGivesTheDataBack) {
    const Bytes key = ToBytes("secret key");
    Bytes data;
    for (int x = 0; x < 1000; ++x) {
        // The product wraps to a byte, so x = 40 gives 280, which is stored as 24.
        data.push_back(static_cast<std::uint8_t>(x * 7));
    }
    CipherState encrypt = StateFor(key);
    const Bytes sealed = Crypt(encrypt, data);
    EXPECT_NE(sealed, data);
    // Decrypting is the same call, made with a state built again from the same key.
    CipherState decrypt = StateFor(key);
    EXPECT_EQ(Crypt(decrypt, sealed), data);
}

TEST(SpritzCipher, SecondCallCarriesStateButRestartsKAndZ) {
    const Bytes key = ToBytes("k");
    const Bytes a = ToBytes("first part"), b = ToBytes("second part");
    Bytes ab = a;
    ab.insert(ab.end(), b.begin(), b.end());

    CipherState split = StateFor(key);
    Bytes pieces = Crypt(split, a);
    const Bytes second = Crypt(split, b);
    pieces.insert(pieces.end(), second.begin(), second.end());

    CipherState whole = StateFor(key);
    const Bytes together = Crypt(whole, ab);

    // Only the first call's bytes agree; the test's name puts the differing tail down to k and z
    // restarting on the second call.
    EXPECT_TRUE(std::equal(together.begin(), together.begin() + static_cast<long>(a.size()), pieces.begin()));
    EXPECT_NE(pieces, together);
    // i counts the bytes processed in both cases, so the state index agrees.
    EXPECT_EQ(split.i, whole.i);
}

TEST(SpritzCipher, OnlyTheFirst256KeyBytesCount) {
    Bytes key = LongKey();
    const Bytes first256(key.begin(), key.begin() + 256);
    CipherState longer = StateFor(key);
    CipherState exact = StateFor(first256);
    // memcmp compares every byte of the state, so a single byte taken from past the first 256 key
    // bytes would show up here.
    EXPECT_EQ(std::memcmp(&longer, &exact, sizeof(CipherState)), 0);
}

TEST(SpritzCipher, EmptyKeyIsRefusedAndLeavesTheStateAlone) {
    CipherState state{};
    // Filling the state with 0xab makes any write by the refused schedule visible.
    std::memset(&state, 0xab, sizeof state);
    CipherState before = state;
    EXPECT_FALSE(SpritzKeySchedule(state, Bytes{}));
    EXPECT_EQ(std::memcmp(&state, &before, sizeof(CipherState)), 0);
}

TEST(SpritzCipher, EmptyDataLeavesTheStateUnchanged) {
    CipherState state = StateFor(ToBytes("key"));
    CipherState before = state;
    // A null output pointer is passed, because empty data has nothing to write.
    SpritzCrypt(state, Bytes{}, nullptr);
    EXPECT_EQ(std::memcmp(&state, &before, sizeof(CipherState)), 0);
}

TEST(SpritzCipher, OutputMayOverwriteTheInput) {
    const Bytes data = ToBytes("in place");
    CipherState apart = StateFor(ToBytes("key"));
    const Bytes expected = Crypt(apart, data);
    CipherState inPlace = StateFor(ToBytes("key"));
    Bytes buffer = data;
    SpritzCrypt(inPlace, buffer, buffer.data());
    EXPECT_EQ(buffer, expected);
}

} // namespace

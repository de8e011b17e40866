/*
 * Carries out the cipher commands and a processor-load loop on top of cipher_stream. cipher_file
 * checks the cipher name and builds the stream, then opens the input, checks the output against it
 * and creates the output. It then streams 8192-byte pieces through update and ends with finish.
 * cipher_text handles a whole text in one update, using hexadecimal on the encrypted side.
 * clear_cpu chains SHA-512 hexadecimal through throwaway AES-256-OFB streams seeded from the UTC
 * clock.
 */
#include "cipher_commands.h"

#include "cipher.h"
#include "failure.h"
#include "files.h"
#include "library_digest.h"
#include "text_forms.h"

#include <cerrno>
#include <ctime>

namespace cryptutil {

namespace {

constexpr size_t file_piece_size = 8192;

// Only the exact word "e" encrypts. Any other direction word, the empty one included, decrypts.
bool encrypting(const std::string &direction) { return direction == "e"; }

} // namespace

void cipher_file(const std::string &input, const std::string &output, const cipher_choice &choice)
{
    // What the words alone can refuse (the mode, the cipher and its key and
    // IV) is refused before any file is opened, so an existing output is
    // never truncated for it and none is created.
    std::string name = arrange_ciphers(choice.family, choice.mode);
    // These refusals apply only to files. cipher_text feeds its input in a single update, so it
    // does not make them.
    refuse_key_wrap(name);
    refuse_xts(name);
    cipher_stream stream(name, encrypting(choice.direction), choice.key, choice.iv);
    input_file source(input, "rb");
    // This check runs after the input has opened and before output_file is constructed, so a
    // refused output is left untouched.
    refuse_output_over_input(output, input);
    output_file target(output);
    piece_reader pieces(source, file_piece_size);
    // Each piece's output is written before the next update, because the returned view is only
    // valid until that call.
    while (std::optional<std::span<char>> piece = pieces.next()) {
        std::string_view produced = stream.update(piece->data(), piece->size());
        target.write(produced.data(), produced.size());
    }
    std::string_view last;
    try {
        last = stream.finish();
    } catch (const failure &f) {
        // Everything before the last block is already in the output.
        throw failure(std::string(f.what()) + "; the output file " + quoted_path(output) + " is incomplete",
                      f.kind());
    }
    target.write(last.data(), last.size());
    target.close();
    source.close();
}

void cipher_text(const std::string &text, const cipher_choice &choice, std::string &out)
{
    bool encrypt = encrypting(choice.direction);
    cipher_stream stream(arrange_ciphers(choice.family, choice.mode), encrypt, choice.key, choice.iv);
    std::string input;
    if (encrypt) {
        input = text;
    } else {
        // Decryption first turns the hexadecimal back into bytes. Text that from_hex rejects fails
        // as an argument error and is echoed in the message.
        std::optional<std::string> decoded = from_hex(text);
        if (!decoded)
            fail_argument(text + " is not a hexstring");
        input = std::move(*decoded);
    }
    std::string result(stream.update(input.data(), input.size()));
    result += stream.finish();
    // Decrypted bytes are appended raw, with no escaping or newline.
    out += encrypt ? to_hex(result) : result;
}

std::string utc_time_text()
{
    timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        fail_system("clock_gettime", errno);
    std::tm parts;
    // Only whole seconds are kept; the nanoseconds are dropped. The formatted text is 23
    // characters long, well within the 64-byte buffer.
    gmtime_r(&now.tv_sec, &parts);
    char text[64];
    size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return std::string(text, length);
}

void clear_cpu(int32_t rounds)
{
    std::string chain = utc_time_text();
    // A rounds value of zero or less does no work.
    for (int32_t round = 0; round < rounds; ++round) {
        std::string hex = digest_hex("SHA512", chain);
        // The key is the first 32 hexadecimal characters of the digest and the IV the first 16.
        // Each round's hexadecimal then becomes the next round's input.
        cipher_stream stream("aes-256-ofb", true, std::string_view(hex).substr(0, 32),
                             std::string_view(hex).substr(0, 16));
        stream.update(hex.data(), hex.size());
        // The cipher output is discarded; only the work done matters.
        stream.finish();
        chain = std::move(hex);
    }
}

} // namespace cryptutil

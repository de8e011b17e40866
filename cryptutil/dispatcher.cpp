/*
 * Maps the first argument word to a command and turns any failure into an error report and an exit
 * status. run_words scans command_table in order. Each handler checks the word count, reads any
 * numbers and calls a command function that appends to the output text. Failures and out-of-memory
 * are caught and reported on standard error. An unknown word prints "error(1)" on standard output
 * with status 1. cryptutil_main gathers the words after the program name, writes standard error
 * first and then standard output, and a failed output write makes the status 1.
 */
#include "cryptutil.h"

#include "cipher_commands.h"
#include "digest_commands.h"
#include "failure.h"
#include "file_utilities.h"
#include "numbers.h"
#include "password_hashes.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace cryptutil {

namespace {

using words_t = std::vector<std::string>;

void require(const words_t &words, size_t minimum)
{
    // The count includes the command word, so require(w, 2) asks for one argument.
    if (words.size() < minimum)
        fail_index();
}

// An optional trailing number is read only when the word count is exactly
// one more than the minimum; any other count takes the default.
int32_t optional_number(const words_t &words, size_t minimum, int32_t fallback)
{
    // For example, with minimum 3: "ba pw salt 12" (4 words) gives cost 12, and "ba pw salt" gives
    // the default 13. "ba pw salt 12 x" (5 words) also takes 13, ignoring both extra words.
    int32_t value = words.size() == minimum + 1 ? read_int32(words[minimum]) : fallback;
    require(words, minimum);
    return value;
}

cipher_choice choice_from(const words_t &words, size_t first)
{
    // The words are taken in order as key, IV, direction, family and mode. The caller's require
    // ensures that words[first + 4] exists.
    return {words[first], words[first + 1], words[first + 2], words[first + 3], words[first + 4]};
}

struct command {
    // The command word, compared exactly with words[0].
    std::string_view word;
    // Appends any result to out; reports problems by throwing failure.
    void (*run)(const words_t &words, std::string &out);
};

// Matched in this order.
const command command_table[] = {
    {"ed",
     [](const words_t &w, std::string &) {
         // The eight words are ed, input, output, key, IV, direction, family and mode.
         require(w, 8);
         cipher_file(w[1], w[2], choice_from(w, 3));
     }},
    {"et",
     [](const words_t &w, std::string &out) {
         // The seven words are et, text, key, IV, direction, family and mode.
         require(w, 7);
         cipher_text(w[1], choice_from(w, 2), out);
     }},
    {"fh",
     [](const words_t &w, std::string &out) {
         require(w, 2);
         file_adler32(w[1], out);
     }},
    {"f2",
     [](const words_t &w, std::string &out) {
         require(w, 2);
         file_sha256(w[1], out);
     }},
    {"ca",
     [](const words_t &w, std::string &) {
         require(w, 4);
         concatenate_files(w[1], w[2], w[3]);
     }},
    {"cp",
     [](const words_t &w, std::string &) {
         require(w, 2);
         // A malformed rounds word fails in read_int32 before any work starts.
         clear_cpu(read_int32(w[1]));
     }},
    {"lh", [](const words_t &, std::string &out) { lh(out); }},
    {"ba",
     [](const words_t &w, std::string &out) {
         int32_t cost = optional_number(w, 3, 13);
         ba(w[1], w[2], cost, out);
     }},
    {"bc",
     [](const words_t &w, std::string &out) {
         int32_t cost = optional_number(w, 2, 10);
         bc(w[1], cost, out);
     }},
    {"bga",
     [](const words_t &w, std::string &out) {
         int32_t exponent = optional_number(w, 3, 16);
         bga(w[1], w[2], exponent, out);
     }},
    {"bgb",
     [](const words_t &w, std::string &out) {
         int32_t exponent = optional_number(w, 2, 16);
         bgb(w[1], exponent, out);
     }},
    {"kc",
     [](const words_t &w, std::string &out) {
         // The rounds word is read before the count is checked in full.
         require(w, 3);
         int32_t rounds = read_int32(w[2]);
         require(w, 4);
         // The every word is read only once four words are known to exist.
         int32_t every = read_int32(w[3]);
         hash_keystream(w[1], rounds, every, out);
     }},
    {"kd",
     [](const words_t &w, std::string &out) {
         require(w, 3);
         hash_keystream_two(w[1], read_int32(w[2]), out);
     }},
    {"ke",
     [](const words_t &w, std::string &out) {
         require(w, 3);
         hash_keystream_three(w[1], read_int32(w[2]), out);
     }},
    {"re",
     [](const words_t &w, std::string &) {
         // The chunk size defaults to 8192 when no fourth word is given.
         int32_t chunk = optional_number(w, 3, 8192);
         file_reverse(w[1], w[2], chunk);
     }},
};

} // namespace

run_result run_words(const std::vector<std::string> &words)
{
    run_result result;
    std::string_view matched;
    // matched is set only once a command is found, so a failure names a command only if one ran.
    // An empty word list fails as IndexError with no command named.
    try {
        if (words.empty())
            fail_index();
        for (const command &entry : command_table) {
            if (words[0] == entry.word) {
                matched = entry.word;
                entry.run(words, result.output);
                return result;
            }
        }
        // An unknown command is reported on standard output, not standard error.
        result.output += "error(1)\n";
        result.status = 1;
    } catch (const failure &f) {
        result.status = 1;
        // The report reads "Unhandled exception: message (kind)".
        result.error = "Unhandled exception: " + std::string(f.what()) + " (" + f.kind() + ")\n";
        if (!matched.empty())
            result.error += "  in command \"" + std::string(matched) + "\"\n";
    } catch (const std::bad_alloc &) {
        result.status = 1;
        result.error = "Unhandled exception: Out of memory (MemoryError)\n";
    }
    return result;
}

} // namespace cryptutil

namespace {

// Returns 0, or the errno of the write that failed.
int write_all(int fd, const std::string &text)
{
    // Partial writes are continued from where they stopped, and EINTR is retried. The first other
    // error's errno is returned.
    size_t done = 0;
    while (done < text.size()) {
        ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<size_t>(put);
    }
    return 0;
}

} // namespace

int cryptutil_main(int argc, char **argv)
{
    // With argc 0 the range is empty, which run_words reports as IndexError.
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    cryptutil::run_result result = cryptutil::run_words(words);
    // The result of this standard-error write is not checked.
    write_all(2, result.error);
    // A result that never reached its reader is a failure, not a success.
    if (int error = write_all(1, result.output)) {
        write_all(2, "Unhandled exception: Error writing standard output: " + std::string(std::strerror(error)) +
                         " (IOError)\n");
        return 1;
    }
    return result.status;
}

// How a cryptutil run fails: one exception type carrying the message and a
// short kind, caught once by the dispatcher, which prints it and exits 1.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace cryptutil {

class failure : public std::runtime_error {
public:
    failure(std::string message, std::string kind)
        : std::runtime_error(std::move(message)), kind_(std::move(kind)) {}
    const std::string &kind() const { return kind_; }

private:
    std::string kind_;
};

// Word count below a command's minimum.
[[noreturn]] void fail_index();
// Numeric overflow in a command's own arithmetic.
[[noreturn]] void fail_overflow();
// Bad operand value (number, hexadecimal text, key length...).
[[noreturn]] void fail_argument(std::string message);
// A file operation failed; appends ": " and the text of errno_value.
[[noreturn]] void fail_system(std::string message, int errno_value);
// A libcrypto call failed: the call's name, ": " and the oldest queued
// library error (or "Unknown or no error").
[[noreturn]] void fail_crypto(std::string_view call);
// Any other failure of a crypto facility (bcrypt, Argon2).
[[noreturn]] void fail_hash(std::string message);

// The text of libcrypto's oldest queued error, removing it from the queue.
std::string crypto_error_text();

// Shows a word or path in a message: backslashes, double quotes, control
// characters and bytes that are not UTF-8 become backslash escapes.
std::string escape_text(std::string_view text);

} // namespace cryptutil

// Hexadecimal and Base64 text forms of byte strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cryptutil {

// Two lowercase digits per byte, high half first.
std::string to_hex(std::string_view bytes);
// Even number of hexadecimal digits (either case) to bytes; nullopt otherwise.
std::optional<std::string> from_hex(std::string_view text);
// Standard alphabet, "=" padding, no line breaks.
std::string to_base64(std::string_view bytes);

} // namespace cryptutil

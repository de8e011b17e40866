// Reading the numeric words of the command line.
#pragma once

#include <cstdint>
#include <string_view>

namespace cryptutil {

// A signed 32-bit decimal number: optional blanks (ASCII and Unicode space
// separators) around an optional sign and one or more digits. Anything else
// fails with "Invalid Int32: " and the quoted word.
int32_t read_int32(std::string_view word);

} // namespace cryptutil

// The file utilities: "ca" (concatenation) and "re" (block-wise reversal).
#pragma once

#include <cstdint>
#include <string>

namespace cryptutil {

// "ca": output = first input followed by second input. Both inputs are
// opened before the output is created or truncated.
void concatenate_files(const std::string &first, const std::string &second, const std::string &output);
// "re": writes prefix + input + ".rcip" with every chunk-sized block of the
// input in reverse byte order.
void file_reverse(const std::string &input, const std::string &prefix, int32_t chunk_size);

} // namespace cryptutil

#include "file_utilities.h"

#include "failure.h"
#include "files.h"

#include <algorithm>
#include <string>

namespace cryptutil {

namespace {

constexpr size_t copy_piece_size = 8192;

void append_file(const std::string &path, output_file &target)
{
    input_file source(path, "rb");
    piece_reader pieces(source, copy_piece_size);
    while (std::optional<std::span<char>> piece = pieces.next())
        target.write(piece->data(), piece->size());
    source.close();
}

} // namespace

void concatenate_files(const std::string &first, const std::string &second, const std::string &output)
{
    refuse_output_over_input(output, first);
    refuse_output_over_input(output, second);
    output_file target(output);
    append_file(first, target);
    append_file(second, target);
    target.close();
}

void file_reverse(const std::string &input, const std::string &prefix, int32_t chunk_size)
{
    // A chunk of 0 would write nothing and a negative one cannot be read:
    // either is refused before the output is created or truncated.
    if (chunk_size <= 0)
        fail_argument("Invalid chunk size " + std::to_string(chunk_size) + ": the chunk size must be at least 1");
    require_file_info(input);
    std::string output = prefix + input + ".rcip";
    refuse_output_over_input(output, input);
    output_file target(output);
    input_file source(input, "rb");
    piece_reader chunks(source, static_cast<size_t>(chunk_size));
    while (std::optional<std::span<char>> chunk = chunks.next()) {
        std::reverse(chunk->begin(), chunk->end());
        target.write(chunk->data(), chunk->size());
    }
    source.close();
    target.close();
}

} // namespace cryptutil

#include "file_utilities.h"

#include "failure.h"
#include "files.h"

#include <algorithm>
#include <optional>
#include <string>

namespace cryptutil {

namespace {

constexpr size_t copy_piece_size = 8192;

void append_file(input_file &source, output_file &target)
{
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
    // Both inputs are checked before the output is created or truncated:
    // an unusable input costs an existing output nothing.
    input_file first_source(first, "rb");
    // Opening a FIFO waits for its writer, who may feed it only once the
    // first input is drained: such a second input is checked now and
    // opened in its turn.
    std::optional<input_file> second_source;
    if (is_fifo(second))
        require_readable(second, "rb");
    else
        second_source.emplace(second, "rb");
    output_file target(output);
    append_file(first_source, target);
    if (!second_source)
        second_source.emplace(second, "rb");
    append_file(*second_source, target);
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
    // Opened before the output, so an input that cannot be read leaves an
    // existing output as it was and creates none.
    input_file source(input, "rb");
    output_file target(output);
    piece_reader chunks(source, static_cast<size_t>(chunk_size));
    while (std::optional<std::span<char>> chunk = chunks.next()) {
        std::reverse(chunk->begin(), chunk->end());
        target.write(chunk->data(), chunk->size());
    }
    source.close();
    target.close();
}

} // namespace cryptutil

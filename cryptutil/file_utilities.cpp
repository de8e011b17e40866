#include "file_utilities.h"

#include "failure.h"
#include "files.h"

#include <algorithm>
#include <vector>

namespace cryptutil {

namespace {

constexpr size_t copy_piece_size = 8192;

// Copies as many bytes as the input held when it was opened.
void append_file(const std::string &path, output_file &target)
{
    input_file source(path, "rb");
    uint64_t remaining = source.size();
    char piece[copy_piece_size];
    while (remaining != 0) {
        size_t wanted = static_cast<size_t>(std::min<uint64_t>(remaining, copy_piece_size));
        size_t got = source.read_full(piece, wanted);
        target.write(piece, got);
        remaining -= wanted;
    }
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
    int64_t remaining = static_cast<int64_t>(file_info_size(input));
    std::string output = prefix + input + ".rcip";
    refuse_output_over_input(output, input);
    output_file target(output);
    input_file source(input, "rb");
    std::vector<char> block;
    for (;;) {
        int64_t piece = std::min<int64_t>(remaining, chunk_size);
        if (piece == 0)
            break;
        if (piece < 0)
            fail_argument("Negative limit");
        block.resize(static_cast<size_t>(piece));
        size_t got = source.read_full(block.data(), block.size());
        std::reverse(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
        target.write(block.data(), got);
        remaining -= piece;
    }
    source.close();
    target.close();
}

} // namespace cryptutil

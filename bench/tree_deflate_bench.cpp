// Deflating every file of a tree, for the compression benchmark
// (compression_vs_peers.py). Two ways, each reading every
// file, computing its CRC-32 and writing the raw deflate data to one output
// file:
//   zlib      plain zlib streaming deflate in 64 KB blocks, single-threaded, the
//             baseline;
//   engine    the engine's entry deflater as compress_entry drives it:
//             small files deflated ahead on its worker threads, larger ones
//             in pieces on them, each file read and written in turn.
// Prints "files N in BYTES out BYTES".
//
// usage: tree_deflate_bench zlib|engine LEVEL TREE OUTPUT
#include "compress/entry_deflate.h"
#include "compress/input_block.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct totals {
    uint64_t files = 0;
    uint64_t in = 0;
    uint64_t out = 0;
};

void write_all(FILE *output, const unsigned char *data, size_t length) {
    if (fwrite(data, 1, length, output) != length) {
        perror("write");
        exit(1);
    }
}

// One zlib stream for all files, reset between them.
void zlib_file(int fd, z_stream &stream, FILE *output, totals &sum) {
    static std::vector<unsigned char> in(65536), out(65536);
    uLong crc = crc32(0, nullptr, 0);
    int flush = Z_NO_FLUSH;
    do {
        ssize_t got = read(fd, in.data(), in.size());
        if (got < 0) {
            perror("read");
            exit(1);
        }
        crc = crc32(crc, in.data(), static_cast<uInt>(got));
        flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = in.data();
        stream.avail_in = static_cast<uInt>(got);
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            write_all(output, out.data(), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    sum.in += stream.total_in;
    sum.out += stream.total_out;
    deflateReset(&stream);
    (void)crc;
}

void engine_file(const fs::path &path, int fd, int64_t size, entry_deflater &deflater, FILE *output, totals &sum) {
    input_file_reader reader;
    reader.start(fd);
    deflate_sink sink = [&](unsigned char *data, size_t length) {
        write_all(output, data, length);
        return true;
    };
    uint32_t crc = 0;
    std::optional<deflate_outcome> ahead = deflater.deliver_ahead(path, fd, {size, true}, sink, [](uint64_t) {}, crc);
    deflate_outcome outcome =
        ahead ? *ahead
              : deflater.deflate_entry(
                    {size, true},
                    [&](unsigned char *buffer, size_t length) { return reader.read_block(line_ends::keep, buffer, length); },
                    sink, [](uint64_t) {});
    sum.in += outcome.bytes_in;
    sum.out += outcome.bytes_out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: tree_deflate_bench zlib|engine LEVEL TREE OUTPUT\n");
        return 2;
    }
    bool engine = strcmp(argv[1], "engine") == 0;
    int level = atoi(argv[2]);
    std::vector<fs::path> files;
    for (const auto &item : fs::recursive_directory_iterator(argv[3]))
        if (item.is_regular_file())
            files.push_back(item.path());
    std::sort(files.begin(), files.end());
    FILE *output = fopen(argv[4], "wb");
    if (output == nullptr) {
        perror(argv[4]);
        return 1;
    }
    entry_deflater deflater(level);
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    totals sum;
    std::vector<int64_t> sizes;
    for (const fs::path &path : files)
        sizes.push_back(static_cast<int64_t>(fs::file_size(path)));
    size_t ahead = 0;  // as the engine's walk offers files to deflate ahead
    for (size_t i = 0; i < files.size(); ++i) {
        const fs::path &path = files[i];
        for (ahead = std::max(ahead, i); engine && ahead < files.size() && deflater.ahead_has_room(); ++ahead)
            if (sizes[ahead] > 0 && static_cast<uint64_t>(sizes[ahead]) <= deflater.ahead_limit())
                deflater.deflate_ahead(files[ahead], true);
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            perror(path.c_str());
            return 1;
        }
        if (engine)
            engine_file(path, fd, sizes[i], deflater, output, sum);
        else
            zlib_file(fd, stream, output, sum);
        close(fd);
        sum.files += 1;
    }
    deflateEnd(&stream);
    fclose(output);
    printf("files %llu in %llu out %llu\n", static_cast<unsigned long long>(sum.files),
           static_cast<unsigned long long>(sum.in), static_cast<unsigned long long>(sum.out));
    return 0;
}

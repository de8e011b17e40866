// Reading a 200 MB deflated archive member through a "vfs" channel (open,
// whole decode and CRC-32 check, then reads of 1 MB), against a plain zlib
// inflate and a plain libdeflate decode of the same member, and against
// Python's zipfile reading it. Every C++ side starts from the archive file
// and gets its memory the same way: the compressed bytes read with pread
// into a fresh buffer, the contents decoded into another, both allocated as
// the channel allocates them, and both given back within the time (as the
// channel's close gives back its contents). The plain sides check their
// bytes outside the time; the channel checks the CRC-32 inside its open.
// The C++ sides take their rounds in turn, each round starting with the
// next side, so that a slow spell of the machine (or the memory compaction
// that follows another side's large blocks) hits all of them alike;
// Python's rounds come after them. A round of every C++ side comes first,
// untimed: the first large blocks a process touches cost far more than
// later ones, and would otherwise fall on one side only. Medians of the
// elapsed time and of the process's CPU time (every thread's) are reported.
//
// usage: member_channel_bench [WORK-DIRECTORY [ROUNDS]]
//        (defaults: a new directory in /tmp, 7 rounds)
#include "archive_mount.h"
#include "member_reader.h"
#include "zip_records.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <tcl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace zr = zip_records;

namespace {

constexpr std::size_t memberSize = 200u * 1000u * 1000u;
constexpr int defaultRounds = 7;
constexpr int pythonRounds = 3;

// Elapsed and CPU time of the parts of a round that count.
struct Times {
    double wall = 0;
    double cpu = 0;
};

class Stopwatch {
public:
    void Start() {
        wallStart_ = std::chrono::steady_clock::now();
        cpuStart_ = CpuSeconds();
    }
    void Stop() {
        total_.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count();
        total_.cpu += CpuSeconds() - cpuStart_;
    }
    Times total() const { return total_; }

private:
    static double CpuSeconds() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    std::chrono::steady_clock::time_point wallStart_;
    double cpuStart_ = 0;
    Times total_;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Text-like data: words from a small vocabulary, so it deflates about as
// well as source code and scripts do.
void WriteData(const fs::path &path) {
    std::vector<std::string> words;
    std::mt19937 gen(11);
    for (int i = 0; i < 4000; ++i) {
        std::string w;
        const int length = 2 + static_cast<int>(gen() % 9);
        for (int j = 0; j < length; ++j) w += static_cast<char>('a' + gen() % 26);
        words.push_back(w);
    }
    std::string data;
    data.reserve(memberSize);
    while (data.size() < memberSize) {
        data += words[gen() % words.size()];
        data += (gen() % 12 == 0) ? '\n' : ' ';
    }
    data.resize(memberSize);
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Run(const std::string &command) {
    const int status = std::system(command.c_str());
    if (status != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return status;
}

// Where the member's compressed bytes lie in the archive (one member, at 0).
struct MemberData {
    off_t start = 0;
    std::size_t compressed = 0;
};

MemberData LocateMember(const fs::path &archive) {
    std::string head = ReadFile(archive).substr(0, zr::local_header_size);
    const auto *p = reinterpret_cast<const unsigned char *>(head.data());
    return {static_cast<off_t>(zr::local_header_size + zr::get16(p + zr::local_header::name_length) +
                               zr::get16(p + zr::local_header::extra_length)),
            zr::get32(p + zr::local_header::compressed_size)};
}

// The compressed bytes into a fresh buffer, as the channel reads them.
bool ReadCompressed(const fs::path &archive, const MemberData &member, ByteBuffer &input) {
    const int fd = open(archive.c_str(), O_RDONLY);
    if (fd < 0 || !input.Reserve(static_cast<int64_t>(member.compressed))) return false;
    std::size_t got = 0;
    while (got < member.compressed) {
        const ssize_t n =
            pread(fd, input.data() + got, member.compressed - got, member.start + static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    return got == member.compressed;
}

// One round of each side: its times, or nothing when the bytes came out wrong.
using Side = std::function<std::optional<Times>()>;

// A plain decode of the compressed bytes into a buffer of the member's
// size: true when it produced exactly that many bytes.
using Decode = bool (*)(const unsigned char *input, std::size_t compressed, unsigned char *output);

Side PlainDecode(const fs::path &archive, const MemberData &member, uLong crc, Decode decode) {
    return [=]() -> std::optional<Times> {
        Stopwatch watch;
        watch.Start();
        bool right = false;
        {
            ByteBuffer input, output;
            if (!ReadCompressed(archive, member, input) || !output.Reserve(memberSize)) return std::nullopt;
            const bool decoded = decode(input.data(), member.compressed, output.data());
            watch.Stop();
            right = decoded && crc32(0, output.data(), static_cast<uInt>(memberSize)) == crc;
            watch.Start();
        }
        watch.Stop();
        return right ? std::optional(watch.total()) : std::nullopt;
    };
}

bool ZlibInflate(const unsigned char *input, std::size_t compressed, unsigned char *output) {
    z_stream stream{};
    inflateInit2(&stream, -MAX_WBITS);
    stream.next_in = const_cast<unsigned char *>(input);
    stream.avail_in = static_cast<uInt>(compressed);
    stream.next_out = output;
    stream.avail_out = static_cast<uInt>(memberSize);
    const int status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    return status == Z_STREAM_END && stream.total_out == memberSize;
}

bool LibdeflateDecode(const unsigned char *input, std::size_t compressed, unsigned char *output) {
    libdeflate_decompressor *decompressor = libdeflate_alloc_decompressor();
    std::size_t produced = 0;
    const libdeflate_result status =
        libdeflate_deflate_decompress(decompressor, input, compressed, output, memberSize, &produced);
    libdeflate_free_decompressor(decompressor);
    return status == LIBDEFLATE_SUCCESS && produced == memberSize;
}

Side ThroughChannel(Tcl_Interp *interp, uLong crc) {
    return [=]() -> std::optional<Times> {
        std::vector<char> buffer(1 << 20);
        Tcl_Obj *path = Tcl_NewStringObj("/bench/member.txt", -1);
        Tcl_IncrRefCount(path);
        Stopwatch watch;
        watch.Start();
        Tcl_Channel channel = Tcl_FSOpenFileChannel(interp, path, "r", 0);
        Tcl_DecrRefCount(path);
        if (channel == nullptr) {
            std::fprintf(stderr, "open failed: %s\n", Tcl_GetStringResult(interp));
            return std::nullopt;
        }
        Tcl_SetChannelOption(nullptr, channel, "-translation", "binary");
        // The reads are timed, the check of their bytes is not.
        std::size_t total = 0;
        uLong seen = crc32(0, nullptr, 0);
        for (;;) {
            const int got = Tcl_Read(channel, buffer.data(), static_cast<int>(buffer.size()));
            watch.Stop();
            if (got <= 0) break;
            total += static_cast<std::size_t>(got);
            seen = crc32(seen, reinterpret_cast<unsigned char *>(buffer.data()), static_cast<uInt>(got));
            watch.Start();
        }
        watch.Start();
        Tcl_Close(nullptr, channel);
        watch.Stop();
        return total == memberSize && seen == crc ? std::optional(watch.total()) : std::nullopt;
    };
}

Side PythonZipfile(const fs::path &dir) {
    const fs::path script = dir / "read.py";
    std::ofstream(script) << "import sys, time, zipfile\n"
                             "t, c = time.perf_counter(), time.process_time()\n"
                             "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                             "    data = z.read('member.txt')\n"
                             "elapsed = (time.perf_counter() - t, time.process_time() - c)\n"
                             "assert len(data) == " << memberSize << "\n"
                             "open(sys.argv[1] + '.python', 'w').write(repr(elapsed))\n";
    return [=]() -> std::optional<Times> {
        if (Run("/usr/bin/python3 '" + script.string() + "' '" + (dir / "bench.zip").string() + "'") != 0) {
            return std::nullopt;
        }
        Times times;
        if (std::sscanf(ReadFile(dir / "bench.zip.python").c_str(), "(%lf, %lf)", &times.wall, &times.cpu) != 2) {
            return std::nullopt;
        }
        return times;
    };
}

}  // namespace

int main(int argc, char **argv) {
    const bool ownDir = argc < 2;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : defaultRounds;
    const fs::path dir = ownDir ? fs::temp_directory_path() / ("member_channel_bench." + std::to_string(getpid()))
                                : fs::path(argv[1]);
    fs::create_directories(dir);
    WriteData(dir / "member.txt");
    if (Run("cd '" + dir.string() + "' && /usr/bin/python3 -c \"import zipfile; "
            "zipfile.ZipFile('bench.zip', 'w', zipfile.ZIP_DEFLATED).write('member.txt')\"") != 0) {
        return 1;
    }
    const std::string original = ReadFile(dir / "member.txt");
    const uLong crc =
        crc32(0, reinterpret_cast<const unsigned char *>(original.data()), static_cast<uInt>(original.size()));
    const fs::path archive = dir / "bench.zip";
    const MemberData member = LocateMember(archive);

    Tcl_FindExecutable(argv[0]);
    Tcl_Interp *interp = Tcl_CreateInterp();
    ArchivePackageInit(interp);
    if (ArchiveMount(interp, archive.c_str(), "/bench") != TCL_OK) {
        std::fprintf(stderr, "mount failed: %s\n", Tcl_GetStringResult(interp));
        return 1;
    }

    const char *const names[] = {"vfs channel (open + read)", "plain zlib inflate", "plain libdeflate decode",
                                 "Python zipfile read"};
    const Side sides[] = {ThroughChannel(interp, crc), PlainDecode(archive, member, crc, ZlibInflate),
                          PlainDecode(archive, member, crc, LibdeflateDecode), PythonZipfile(dir)};
    constexpr std::size_t pythonSide = std::size(sides) - 1;
    std::vector<double> walls[std::size(sides)], cpus[std::size(sides)];
    const auto runSide = [&](std::size_t s, bool timed = true) {
        const std::optional<Times> t = sides[s]();
        if (!t) {
            std::fprintf(stderr, "%s went wrong\n", names[s]);
            std::exit(1);
        }
        if (!timed) return;
        walls[s].push_back(t->wall);
        cpus[s].push_back(t->cpu);
    };
    for (std::size_t i = 0; i < pythonSide; ++i) runSide(i, false);
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < pythonSide; ++i) runSide((r + i) % pythonSide);
    }
    for (int r = 0; r < pythonRounds; ++r) runSide(pythonSide);
    Tcl_DeleteInterp(interp);
    if (ownDir) fs::remove_all(dir);

    const double mb = memberSize / 1e6;
    std::printf("200 MB deflated member, %zu bytes compressed (medians of %d rounds in turn; Python %d rounds):\n",
                member.compressed, rounds, pythonRounds);
    double wall[std::size(sides)], cpu[std::size(sides)];
    for (std::size_t s = 0; s < std::size(sides); ++s) {
        wall[s] = Median(walls[s]);
        cpu[s] = Median(cpus[s]);
        std::printf("  %-27s %6.3f s  %7.1f MB/s   CPU %6.3f s   best %6.3f s   (rounds:", names[s], wall[s],
                    mb / wall[s], cpu[s], *std::min_element(walls[s].begin(), walls[s].end()));
        for (double t : walls[s]) std::printf(" %.3f", t);
        std::printf(")\n");
    }
    std::printf("  speed ratios               elapsed  CPU\n");
    std::printf("  channel / plain zlib        %5.2f  %5.2f   (target >= 2)\n", wall[1] / wall[0], cpu[1] / cpu[0]);
    std::printf("  channel / plain libdeflate  %5.2f  %5.2f   (target >= 0.9)\n", wall[2] / wall[0], cpu[2] / cpu[0]);
    std::printf("  channel / Python            %5.2f  %5.2f\n", wall[3] / wall[0], cpu[3] / cpu[0]);
    return 0;
}

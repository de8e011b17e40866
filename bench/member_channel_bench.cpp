// Reading a 200 MB deflated archive member through a "vfs" channel, against
// Python's zipfile reading the same member and against a plain zlib inflate
// of the same compressed bytes in memory (the limit).
//
// usage: member_channel_bench [work-directory]   (default: a new directory in /tmp)
#include "archive_mount.h"
#include "zip_records.h"

#include <tcl.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace zr = zip_records;

namespace {

constexpr std::size_t memberSize = 200u * 1000u * 1000u;
constexpr int rounds = 3;

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Text-like data: words from a small vocabulary, so it deflates about as
// well as source code and scripts do (roughly 3:1).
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

double PythonZipfile(const fs::path &dir) {
    const fs::path script = dir / "read.py";
    std::ofstream(script) << "import sys, time, zipfile\n"
                             "best = 1e9\n"
                             "for _ in range(int(sys.argv[2])):\n"
                             "    t = time.perf_counter()\n"
                             "    with zipfile.ZipFile(sys.argv[1]) as z:\n"
                             "        data = z.read('member.txt')\n"
                             "    best = min(best, time.perf_counter() - t)\n"
                             "    assert len(data) == " << memberSize << "\n"
                             "open(sys.argv[1] + '.python', 'w').write(repr(best))\n";
    if (Run("/usr/bin/python3 '" + script.string() + "' '" + (dir / "bench.zip").string() + "' " +
            std::to_string(rounds)) != 0) {
        return -1;
    }
    return std::stod(ReadFile(dir / "bench.zip.python"));
}

double PlainInflate(const fs::path &dir, uLong expectedCrc) {
    std::string archive = ReadFile(dir / "bench.zip");
    auto *p = reinterpret_cast<unsigned char *>(archive.data());
    const std::size_t dataStart =
        zr::local_header_size + zr::get16(p + zr::local_header::name_length) + zr::get16(p + zr::local_header::extra_length);
    const std::size_t compressed = zr::get32(p + zr::local_header::compressed_size);
    std::vector<unsigned char> out(memberSize);
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        z_stream stream{};
        inflateInit2(&stream, -MAX_WBITS);
        stream.next_in = p + dataStart;
        stream.avail_in = static_cast<uInt>(compressed);
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
        best = std::min(best, Seconds(start));
        if (status != Z_STREAM_END || crc32(0, out.data(), static_cast<uInt>(out.size())) != expectedCrc) {
            std::fprintf(stderr, "plain inflate went wrong\n");
            return -1;
        }
    }
    return best;
}

double ThroughChannel(Tcl_Interp *interp, uLong expectedCrc) {
    std::vector<char> buffer(1 << 20);
    double best = 1e9;
    Tcl_Obj *path = Tcl_NewStringObj("/bench/member.txt", -1);
    Tcl_IncrRefCount(path);
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        Tcl_Channel channel = Tcl_FSOpenFileChannel(interp, path, "r", 0);
        if (channel == nullptr) {
            std::fprintf(stderr, "open failed: %s\n", Tcl_GetStringResult(interp));
            return -1;
        }
        Tcl_SetChannelOption(nullptr, channel, "-translation", "binary");
        uLong crc = crc32(0, nullptr, 0);
        std::size_t total = 0;
        int got;
        while ((got = Tcl_Read(channel, buffer.data(), static_cast<int>(buffer.size()))) > 0) {
            total += static_cast<std::size_t>(got);
            if (r == 0) crc = crc32(crc, reinterpret_cast<unsigned char *>(buffer.data()), static_cast<uInt>(got));
        }
        Tcl_Close(nullptr, channel);
        const double elapsed = Seconds(start);
        if (r > 0) best = std::min(best, elapsed);  // the first round also checks the bytes
        if (total != memberSize || (r == 0 && crc != expectedCrc)) {
            std::fprintf(stderr, "channel read went wrong\n");
            return -1;
        }
    }
    Tcl_DecrRefCount(path);
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    const bool ownDir = argc < 2;
    const fs::path dir = ownDir ? fs::temp_directory_path() / ("member_channel_bench." + std::to_string(getpid()))
                                : fs::path(argv[1]);
    fs::create_directories(dir);
    WriteData(dir / "member.txt");
    if (Run("cd '" + dir.string() + "' && /usr/bin/python3 -c \"import zipfile; "
            "zipfile.ZipFile('bench.zip', 'w', zipfile.ZIP_DEFLATED).write('member.txt')\"") != 0) {
        return 1;
    }
    const std::string original = ReadFile(dir / "member.txt");
    const uLong crc = crc32(0, reinterpret_cast<const unsigned char *>(original.data()), static_cast<uInt>(original.size()));

    Tcl_FindExecutable(argv[0]);
    Tcl_Interp *interp = Tcl_CreateInterp();
    ArchivePackageInit(interp);
    if (ArchiveMount(interp, (dir / "bench.zip").c_str(), "/bench") != TCL_OK) {
        std::fprintf(stderr, "mount failed: %s\n", Tcl_GetStringResult(interp));
        return 1;
    }

    const double channel = ThroughChannel(interp, crc);
    const double python = PythonZipfile(dir);
    const double plain = PlainInflate(dir, crc);
    if (ownDir) fs::remove_all(dir);
    if (channel < 0 || python < 0 || plain < 0) return 1;

    const double mb = memberSize / 1e6;
    std::printf("200 MB deflated member (best of %d):\n", rounds);
    std::printf("  vfs channel (open + read)  %6.3f s  %7.1f MB/s\n", channel, mb / channel);
    std::printf("  Python zipfile read        %6.3f s  %7.1f MB/s\n", python, mb / python);
    std::printf("  plain zlib inflate         %6.3f s  %7.1f MB/s\n", plain, mb / plain);
    std::printf("  channel / Python speed     %6.2f   (target >= 1)\n", python / channel);
    std::printf("  channel / plain speed      %6.2f   (target >= 0.8)\n", plain / channel);
    Tcl_DeleteInterp(interp);
    return 0;
}

// Feeds the archive reader arbitrary archives: the first byte chooses the
// options (bit 0 -F, bit 1 -A, bit 2 verbose, bit 3 -UN=no, bit 4 -FF, bit 5
// -q), the rest is the archive. With bit 6 the archive is a set of two
// splits: two bytes (little-endian) give the length of the first one, the
// bytes after them are both splits. Each archive is read, and every entry read
// is copied into a new archive, as a run that keeps them would; with -FF the
// whole salvage run makes its new archive. A run may end only as a run
// does: through engine_fail, or a lower layer's run_failure that the frame
// reports; every read stays within what was read (the sanitizers say).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "archive/archive_reader.h"
#include "archive/entry_copy.h"
#include "frame/run_exit.h"
#include "frame/run_state.h"
#include "phases/fix_modes.h"
#include "util/run_failure.h"

namespace {

// A private directory for the archive of each input, removed at exit.
const std::string &archive_directory() {
    static const std::string directory = [] {
        char name[] = "/tmp/archive-reader-fuzz-XXXXXX";
        if (mkdtemp(name) == nullptr)
            std::abort();
        return std::string(name);
    }();
    return directory;
}

const std::string &archive_path() {
    static const std::string path = archive_directory() + "/fuzz.zip";
    return path;
}

const std::string &first_split_path() {
    static const std::string path = archive_directory() + "/fuzz.z01";
    return path;
}

void write_file(const std::string &path, const uint8_t *data, size_t size) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
}

void remove_archive_directory() {
    std::error_code ignored;
    std::filesystem::remove_all(archive_directory(), ignored);
}

FILE *message_sink() {
    static FILE *sink = std::fopen("/dev/null", "w");
    return sink;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    archive_directory();
    std::atexit(remove_archive_directory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const std::string &path = archive_path();
    const uint8_t *archive = data + 1;
    size_t archive_size = size - 1;
    // A first split of an earlier input would be read as this one's.
    std::remove(first_split_path().c_str());
    if (data[0] & 64) {
        if (archive_size < 2)
            return 0;
        const size_t first = std::min<size_t>(archive[0] | archive[1] << 8, archive_size - 2);
        write_file(first_split_path(), archive + 2, first);
        archive += 2 + first;
        archive_size -= 2 + first;
    }
    write_file(path, archive, archive_size);

    run = run_state{};
    run.frame.message_stream = message_sink();
    run.frame.prompt_input = nullptr;  // every prompt meets the end of input
    // Millions of questions on standard error would bury the fuzzer's report.
    run.frame.question_echo = message_sink();
    engine_settings &settings = run.settings;
    settings.archive_name = path;
    settings.in_path = path;
    settings.out_path = path + ".out";
    if (data[0] & 1)
        settings.fix_mode = archive_fix::fix;
    settings.adjust_sfx = (data[0] & 2) != 0;
    settings.verbosity = (data[0] & 4) ? 1 : 0;
    if (data[0] & 8)
        settings.unicode_mismatch = unicode_mismatch_action::no_unicode;
    if (data[0] & 16)
        settings.fix_mode = archive_fix::fix_harder;
    settings.messages_on = (data[0] & 32) == 0;
    try {
        if (settings.fix_mode == archive_fix::fix_harder)
            salvage_archive();
        if (scanzipf_reg() == code_ok && !run.entries.entry_list.empty()) {
            run.output.temp_archive_stream = make_shared_stream(std::tmpfile());
            for (zip_entry &entry : run.entries.entry_list)
                if (zipcopy(entry) == code_temp)
                    break;
        }
    } catch (const run_exit &) {
    } catch (const run_failure &) {
    }
    run = run_state{};
    return 0;
}

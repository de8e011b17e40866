// Feeds the archive reader arbitrary archives: the first byte chooses the
// options (bit 0 -F, bit 1 -A, bit 2 verbose, bit 3 -UN=no, bit 4 -FF, bit 5
// -q), the rest is the archive. Each archive is read, and every entry read
// is copied into a new archive, as a run that keeps them would; with -FF the
// whole salvage run makes its new archive. A run may end only as a run
// does: through engine_fail, or a lower layer's run_failure that the frame
// reports; every read stays within what was read (the sanitizers say).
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
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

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

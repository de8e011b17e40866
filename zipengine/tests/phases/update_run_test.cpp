// The update run over a new archive (no entries yet): the names a command
// line gives, what the run decides, the listings and the early ends. Each
// case runs the option loop of a real run, then the update run.
#include "engine.h"
#include "frame/run_state.h"
#include "phases/run_phases.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct update_result {
    int code = 0;
    std::string messages;
};

update_result update_in(const std::string &top, std::vector<std::string> words) {
    const std::string before = std::filesystem::current_path();
    std::filesystem::current_path(top);
    words.insert(words.begin(), "zip");
    std::vector<char *> vector;
    for (std::string &word : words)
        vector.push_back(word.data());
    vector.push_back(nullptr);
    run_phase_probe = update_run;
    update_result result;
    result.code = engine_main(static_cast<int>(words.size()), vector.data());
    run_phase_probe = nullptr;
    std::filesystem::current_path(before);
    result.messages = result_buffer;
    return result;
}

struct update_case {
    std::vector<std::string> words;
    int code;
    const char *messages;  // the whole text, or nullptr: see contains
    const char *contains;
};

TEST(UpdateRun, DecisionsOverANewArchive) {
    const std::vector<update_case> cases = {
        // -u and -f with nothing to do end silently.
        {{"-u", "new.zip"}, 12, "", nullptr},
        {{"-f", "new.zip", "a.txt"}, 12, "", nullptr},
        // -r with names that match nothing: how to recurse from here.
        {{"-r", "foo.zip", "*.c"}, 12, nullptr, "zip error: Nothing to do! (try: zip -r foo.zip . -i *.c)"},
        {{"-r", "-q", "foo.zip", "*.c", "*.h"}, 12, nullptr, "(try: zip -r -q foo.zip . -i *.c *.h)"},
        // ... but not when a pattern was given.
        {{"-r", "foo.zip", "*.c", "-x", "*.o"}, 12, nullptr, "Nothing to do! (foo.zip)"},
        {{"new.zip", "*.zz"}, 12, nullptr, "Nothing to do! (new.zip)"},
        // Archive-level work on an archive without entries.
        {{"-A", "new.zip"}, 13, nullptr, "(new.zip)"},
        // A file before the -t date is not added.
        {{"-t", "01012100", "new.zip", "a.txt"}, 12, nullptr, "Nothing to do! (new.zip)"},
        {{"-tt", "01011990", "new.zip", "a.txt"}, 12, nullptr, "Nothing to do! (new.zip)"},
        // Listings.
        {{"-sf", "new.zip", "a.txt", "sub"}, 0, "Would Add/Update:\n  a.txt\n  sub/\nTotal 2 entries (6 bytes)\n",
         nullptr},
        {{"-sf", "new.zip"}, 0, "Archive contains:\nTotal 0 entries (0 bytes)\n", nullptr},
        {{"-sf-", "new.zip", "a.txt"}, 0, "Total 1 entries (6 bytes)\n", nullptr},
        // An output path that cannot be created fails before any work.
        {{"-O", "/nonexistent-dir-of-this-test/x.zip", "new.zip", "a.txt"}, 15, nullptr,
         "(/nonexistent-dir-of-this-test/x.zip)"},
        // Work to do: the update run hands over to the output run.
        {{"new.zip", "a.txt"}, 0, "", nullptr},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const update_case &c = cases[i];
        scratch_dir dir;
        dir.write("a.txt", "hello\n");
        std::filesystem::create_directory(dir.path("sub"));
        update_result result = update_in(dir.path(), c.words);
        std::string words;
        for (const std::string &word : c.words)
            words += " " + word;
        SCOPED_TRACE("case " + std::to_string(i) + ":" + words);
        EXPECT_EQ(result.code, c.code) << result.messages;
        if (c.messages != nullptr) {
            EXPECT_EQ(result.messages, c.messages);
        }
        if (c.contains != nullptr) {
            EXPECT_NE(result.messages.find(c.contains), std::string::npos) << result.messages;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.path("new.zip"))) << "the probe's file stays";
    }
}

// A listing writes nothing, so -m deletes nothing and -o touches nothing.
TEST(UpdateRun, AListingWithMoveDeletesNothing) {
    scratch_dir dir;
    dir.write("a.txt", "hello\n");
    update_result result = update_in(dir.path(), {"-sf", "-m", "-o", "new.zip", "a.txt"});
    EXPECT_EQ(result.code, 0) << result.messages;
    EXPECT_TRUE(std::filesystem::exists(dir.path("a.txt")));
}

// The output probe neither truncates an existing -O file nor leaves a file
// it created.
TEST(UpdateRun, TheOutputProbeKeepsWhatIsThere) {
    scratch_dir dir;
    dir.write("a.txt", "hello\n");
    dir.write("other.zip", "kept as it was");
    update_result result = update_in(dir.path(), {"-O", "other.zip", "new.zip", "a.txt"});
    EXPECT_EQ(result.code, 0) << result.messages;
    EXPECT_EQ(scratch_dir::read(dir.path("other.zip")), "kept as it was");
    EXPECT_FALSE(std::filesystem::exists(dir.path("new.zip")));
}

} // namespace

// Whole runs, one after another in one process, as orvane makes them: each
// run deflates at its own level whatever the run before it used, and a run
// that fails leaves no descriptor open behind it.
#include "engine.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

uint32_t get16(const std::string &b, size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
uint32_t get32(const std::string &b, size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }

struct member {
    uint16_t flags = 0;
    uint16_t method = 0;
    std::string data;  // the entry's data as stored
};

// The members of an archive without comment, through its central directory.
std::vector<member> members_of(const std::string &archive) {
    std::vector<member> found;
    if (archive.size() < 22 || archive.compare(archive.size() - 22, 4, "PK\x05\x06") != 0) {
        ADD_FAILURE() << "no end record";
        return found;
    }
    const size_t count = get16(archive, archive.size() - 12);
    size_t at = get32(archive, archive.size() - 6);
    for (size_t i = 0; i < count && at + 46 <= archive.size(); ++i) {
        member m;
        m.flags = static_cast<uint16_t>(get16(archive, at + 8));
        m.method = static_cast<uint16_t>(get16(archive, at + 10));
        const size_t size = get32(archive, at + 20);
        const size_t local = get32(archive, at + 42);
        const size_t data = local + 30 + get16(archive, local + 26) + get16(archive, local + 28);
        m.data = archive.substr(data, size);
        found.push_back(m);
        at += 46 + get16(archive, at + 28) + get16(archive, at + 30) + get16(archive, at + 32);
    }
    return found;
}

// Standard input or output taken from a pipe while the object lives: a
// thread feeds fd 0 the given data, or reads away what fd 1 receives.
class piped_descriptor {
public:
    piped_descriptor(int fd, std::string data) : fd_(fd) {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        saved_ = dup(fd);
        const int ours = fd == 0 ? ends[1] : ends[0];
        dup2(fd == 0 ? ends[0] : ends[1], fd);
        close(fd == 0 ? ends[0] : ends[1]);
        if (fd == 0) {
            pump_ = std::thread([ours, data = std::move(data)] {
                // The run may stop reading early: the rest is not wanted.
                for (size_t done = 0; done < data.size();) {
                    const ssize_t put = write(ours, data.data() + done, data.size() - done);
                    if (put <= 0)
                        break;
                    done += static_cast<size_t>(put);
                }
                close(ours);
            });
        } else {
            pump_ = std::thread([ours] {
                char buffer[65536];
                while (read(ours, buffer, sizeof buffer) > 0) {
                }
                close(ours);
            });
        }
    }
    ~piped_descriptor() {
        // Ends the pipe on our side of the run: the reader meets its end,
        // the writer a broken pipe.
        dup2(saved_, fd_);
        close(saved_);
        pump_.join();
    }

private:
    int fd_;
    int saved_ = -1;
    std::thread pump_;
};

class RepeatedRuns : public ::testing::Test {
protected:
    void SetUp() override {
        saved_directory_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        // Standard input a run leaves unread breaks the feeding pipe.
        saved_pipe_action_ = signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override {
        signal(SIGPIPE, saved_pipe_action_);
        std::filesystem::current_path(saved_directory_);
    }

    int zip(std::vector<std::string> words) {
        words.insert(words.begin(), "zip");
        std::vector<char *> vector;
        for (std::string &word : words)
            vector.push_back(word.data());
        vector.push_back(nullptr);
        return engine_main(static_cast<int>(words.size()), vector.data());
    }

    scratch_dir dir;

private:
    std::filesystem::path saved_directory_;
    sighandler_t saved_pipe_action_ = SIG_DFL;
};

std::string text_of(size_t size, unsigned seed) {
    static const char *words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta\n", "eta ", "theta "};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size)
        text += words[random() % 8];
    text.resize(size);
    return text;
}

// Level 9 after level 1 deflates as level 9 does in a fresh process: the
// same bytes as the first run at level 9, for a file deflated whole, one
// deflated in chunks (past the whole-file buffer) and standard input,
// which streams.
TEST_F(RepeatedRuns, EachRunDeflatesAtItsOwnLevel) {
    dir.write("small.txt", text_of(200000, 1));
    dir.write("large.txt", text_of((size_t{8} << 20) + 300000, 2));
    const std::string piped = text_of(300000, 3);
    const std::vector<std::string> levels = {"-9", "-1", "-9", "-1"};
    std::vector<std::vector<member>> archives;
    for (size_t i = 0; i < levels.size(); ++i) {
        const std::string name = "run" + std::to_string(i) + ".zip";
        piped_descriptor input(0, piped);
        ASSERT_EQ(zip({levels[i], "-q", name, "small.txt", "large.txt", "-"}), 0) << result_buffer;
        archives.push_back(members_of(scratch_dir::read(dir.path(name))));
        ASSERT_EQ(archives.back().size(), 3u);
    }
    for (size_t i = 0; i < levels.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i) + " at " + levels[i]);
        for (const member &m : archives[i]) {
            EXPECT_EQ(m.method, 8);
            EXPECT_EQ(m.flags & 6, levels[i] == "-9" ? 2 : 4) << "level bits";
        }
    }
    for (size_t entry = 0; entry < 3; ++entry) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        EXPECT_TRUE(archives[2][entry].data == archives[0][entry].data) << "level 9 after level 1";
        EXPECT_TRUE(archives[3][entry].data == archives[1][entry].data) << "level 1 after level 9";
        EXPECT_LT(archives[0][entry].data.size(), archives[1][entry].data.size()) << "level 9 packs tighter";
    }
}

// An end of input that one run met (Ctrl-D at a terminal, here the end of a
// file that grows later) leaves the next run free to read its answer.
TEST_F(RepeatedRuns, AnEndOfInputOneRunMetIsNotTheNextRunsAnswer) {
    dir.write("x.txt", "x");
    dir.write("answers", "");
    const int saved = dup(0);
    const int reading = open(dir.path("answers").c_str(), O_RDONLY);
    const int appending = open(dir.path("answers").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(reading, 0);
    ASSERT_GE(appending, 0);
    dup2(reading, 0);
    close(reading);
    clearerr(stdin);
    EXPECT_EQ(zip({"-q", "-z", "a.zip", "x.txt"}), 0) << result_buffer;
    const std::string first = scratch_dir::read(dir.path("a.zip"));
    EXPECT_EQ(get16(first, first.size() - 2), 0u) << "no comment at the end of input";
    EXPECT_EQ(write(appending, "second\n", 7), 7);
    close(appending);
    EXPECT_EQ(zip({"-q", "-z", "a.zip"}), 0) << result_buffer;
    dup2(saved, 0);
    close(saved);
    clearerr(stdin);
    const std::string second = scratch_dir::read(dir.path("a.zip"));
    ASSERT_GE(second.size(), 22u + 6u);
    EXPECT_EQ(second.substr(second.size() - 6), "second");
    EXPECT_EQ(get16(second, second.size() - 8), 6u);
}

size_t open_descriptors() {
    size_t count = 0;
    DIR *fds = opendir("/proc/self/fd");
    if (fds == nullptr)
        return 0;
    while (const dirent *entry = readdir(fds))
        count += entry->d_name[0] != '.';
    closedir(fds);
    return count - 1;  // the directory's own
}

struct failing_run {
    const char *what;
    std::vector<std::string> words;
    int code;
};

// Each failure ends its run at another point: the option loop, the update
// run, the output probe, the archive reader, the middle of an entry and
// the test after writing.
TEST_F(RepeatedRuns, AFailedRunLeavesNoDescriptorOpen) {
    dir.write("x.txt", text_of(50000, 4));
    dir.write("damaged.zip", "PK\x03\x04 this is no archive, only its first bytes");
    ASSERT_EQ(zip({"-q", "good.zip", "x.txt"}), 0) << result_buffer;
    const std::vector<failing_run> cases = {
        {"an unknown option", {"--no-such-option", "a.zip", "x.txt"}, 16},
        {"a missing file with -MM", {"-MM", "a.zip", "x.txt", "missing.txt"}, 18},
        {"an output in a missing directory", {"-O", "no/such/dir/b.zip", "good.zip", "x.txt"}, 15},
        {"an output that is a directory", {"-O", ".", "good.zip", "x.txt"}, 15},
        {"a damaged archive", {"damaged.zip", "x.txt"}, 3},
        {"a failing archive test", {"-T", "-TT", "false", "good.zip", "x.txt"}, 8},
        {"stored standard input to a pipe", {"-0", "-", "x.txt", "-"}, 16},
    };
    const std::string good = scratch_dir::read(dir.path("good.zip"));
    for (const failing_run &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = open_descriptors();
        int code = 0;
        {
            piped_descriptor input(0, "standard input data");
            piped_descriptor output(1, "");
            code = zip(c.words);
        }
        EXPECT_EQ(code, c.code) << result_buffer;
        EXPECT_EQ(open_descriptors(), before);
        EXPECT_EQ(scratch_dir::read(dir.path("good.zip")), good);
    }
}

} // namespace

// Runs the option loop and the run set-up on a command line inside a
// scratch directory, standard output going to a file there.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "phases/run_phases.h"
#include "support/message_capture.h"
#include "support/scratch_dir.h"

struct setup_outcome {
    int code = -1;
    std::string messages;  // the message stream
    std::string out;       // standard output (the log on "-", -so)
    std::string state;     // what the probe saw after the set-up
};

inline std::FILE *probe_messages = nullptr;
inline std::function<std::string()> probe_state;
inline std::string probe_seen;

// Standard output goes to a file for the time of one run: never a terminal,
// and what the run prints there can be read.
class stdout_to_file {
public:
    explicit stdout_to_file(const std::string &path) {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDOUT_FILENO);
        close(file);
    }
    ~stdout_to_file() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

// Runs the option loop and the run set-up on the words inside dir, then
// ends the run.
inline setup_outcome set_up(const scratch_dir &dir, std::vector<std::string> words,
                     std::function<std::string()> state = nullptr) {
    setup_outcome outcome;
    probe_messages = std::tmpfile();
    probe_state = std::move(state);
    probe_seen.clear();
    const std::string before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    {
        const stdout_to_file redirect(dir.path("stdout.txt"));
        run_phase_probe = [] {
            run.frame.message_stream = probe_messages;
            run_setup();
            if (probe_state) probe_seen = probe_state();
            end_run(code_ok);
        };
        words.insert(words.begin(), "zip");
        std::vector<char *> vector;
        for (std::string &word : words) vector.push_back(word.data());
        vector.push_back(nullptr);
        outcome.code = engine_main(static_cast<int>(words.size()), vector.data());
        run_phase_probe = nullptr;
    }
    std::filesystem::current_path(before);
    outcome.messages = stream_text(probe_messages);
    std::fclose(probe_messages);
    outcome.out = scratch_dir::read(dir.path("stdout.txt"));
    outcome.state = probe_seen;
    return outcome;
}

inline std::string joined(const std::vector<std::string> &words) {
    std::string out;
    for (const std::string &word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

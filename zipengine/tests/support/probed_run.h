// Runs engine_main with a test's action done inside the run, right after the
// option loop, where the probed run then ends as a completed one does.
#pragma once
#include <functional>
#include <utility>

#include "engine.h"
#include "phases/run_phases.h"

inline std::function<void()> probe_action;

// The run's exit code; its captured text is in result_buffer.
inline int run_with(std::function<void()> action) {
    probe_action = std::move(action);
    run_phase_probe = [] { probe_action(); };
    char command[] = "zip";
    char *words[] = {command, nullptr};
    const int code = engine_main(1, words);
    run_phase_probe = nullptr;
    probe_action = nullptr;
    return code;
}

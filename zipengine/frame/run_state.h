// The engine's one run state.
//
// Everything an engine run reads or owns lives in `run`: the option
// settings and the state of every phase. engine_main starts every run with
// `run = run_state{}`; each member's initializer is its start value and
// each owning member (std::string, containers, owning handles) releases
// what an earlier run left behind. So nothing stale survives into the next
// run of the long-lived host.
//
// Each phase keeps its own part in a struct of its own header and adds it
// here as one member, so phases can grow without touching each other.
#pragma once
#ifdef ZIPENGINE_LOWER_LAYER
#error "the lower layers (util, platform, format, names) take what they need as parameters"
#endif
#include "archive/archive_reader_state.h"
#include "archive/entry_list_state.h"
#include "archive/output_state.h"
#include "compress/compression_state.h"
#include "frame/frame_state.h"
#include "frame/progress.h"
#include "options/option_loop.h"
#include "options/settings.h"
#include "phases/output_run_state.h"
#include "phases/run_setup_state.h"
#include "phases/update_run_state.h"
#include "selection/name_selection.h"

struct run_state {
    engine_settings settings;
    frame_state frame;
    output_state output;
    archive_reader_state reader;
    entry_list_state entries;
    progress_state progress;
    option_loop_state options;
    name_selection_state names;
    run_setup_state setup;
    update_run_state update;
    compression_state compression;
    // After output: its buffer outlives the output stream it serves.
    output_run_state output_run;
};

extern run_state run;

// Kept between runs: set once a run found a UTF-8 character type locale.
extern int utf8_locale;

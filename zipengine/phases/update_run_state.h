// What the update run leaves for the output run besides the entries' marks
// and the found list.
#pragma once

struct update_run_state {
    // The Unix mode the finished archive gets: the output file's mode as the
    // probe found it, 0 when there is none (new archive with -b, standard
    // output).
    unsigned archive_mode = 0;
};

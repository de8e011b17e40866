// The run frame's part of the run state: the message and log streams, the
// open-line flags, the run's copy of its words and the shared message buffer.
#pragma once
#include "frame/log_stream_handle.h"
#include "frame/stream_handle.h"

#include <cstdio>
#include <string>
#include <vector>

// Room for one formatted message; formatting is always bounded by it.
inline constexpr size_t message_text_size = 4096;

struct frame_state {
    // Where the run's messages go: the run's own temporary file, or standard
    // error once the archive goes to standard output.
    FILE *message_stream = nullptr;
    // The run's temporary message file; closed at the run's exit.
    stream_handle message_temp_stream;
    // The log file of -lf, or none.
    log_stream_handle log_stream;
    // Text without its line end was last written to the stream (only the
    // message writer, frame/messages.h, reads and sets them).
    bool message_line_open = false;
    bool log_line_open = false;
    // A question shown on standard error waits for its line end.
    bool question_line_open = false;

    // The run's own copy of its words, command word first; the option
    // parser may rearrange it.
    std::vector<std::string> arg_vector;

    // One shared buffer in which a phase formats a message before passing it
    // to a writer or to engine_fail (see format_message).
    char message_text[message_text_size] = {};

    // Where prompts read their answers, and where questions are shown to
    // the person who answers them.
    FILE *prompt_input = stdin;
    FILE *question_echo = stderr;

    // The grow-mode restore of engine_fail is attempted once per run.
    bool restore_attempted = false;
};

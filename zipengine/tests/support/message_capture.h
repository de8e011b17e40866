// Test fixture: the engine's messages go to a temporary file the test reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "frame/run_state.h"

// Everything written to the stream so far.
inline std::string stream_text(std::FILE *stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
    return text;
}

class message_capture_test : public ::testing::Test {
protected:
    void SetUp() override {
        run = run_state{};
        messages = std::tmpfile();
        ASSERT_NE(messages, nullptr);
        run.frame.message_stream = messages;
    }
    void TearDown() override {
        run.frame.message_stream = nullptr;
        run.frame.log_stream.reset();
        std::fclose(messages);
    }
    std::string message_text() { return stream_text(messages); }

    std::FILE *messages = nullptr;
};

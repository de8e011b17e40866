// The paths of the temporary files a run writes its archive into: the
// temporary archive (or the current split) and a split kept open for a
// local header.
//
// A fatal signal must remove them without touching the heap, so every
// change of such a path goes through the methods below, which mirror it
// into a fixed buffer of its kind that the signal handler reads. In grow
// mode the file written is the archive itself: that path is never mirrored,
// so a crash never removes the user's archive.
#pragma once
#include "frame/run_signals.h"

#include <string>

class temp_path_text {
public:
    explicit temp_path_text(crash_file kind) : kind_(kind) {}
    temp_path_text(const temp_path_text &) = delete;
    temp_path_text &operator=(const temp_path_text &) = delete;
    temp_path_text(temp_path_text &&other) noexcept;
    temp_path_text &operator=(temp_path_text &&other) noexcept;
    ~temp_path_text() = default;

    // A temporary file of this run: removed on failure and on a crash.
    void set_temporary(std::string path);
    // The archive itself, written in place (grow mode): never removed.
    void set_grown_archive(std::string path);
    void clear();

    bool empty() const { return text_.empty(); }
    bool is_grown_archive() const { return grown_archive_; }
    const std::string &str() const { return text_; }
    const char *c_str() const { return text_.c_str(); }

private:
    void mirror() const;

    crash_file kind_;
    std::string text_;
    bool grown_archive_ = false;
};

// The path of the archive file a run is writing.
//
// A fatal signal must remove a temporary archive without touching the heap,
// so every change of this path goes through the methods below, which mirror
// it into a fixed buffer that the signal handler reads. In grow mode the
// file written is the archive itself: that path is never mirrored, so a
// crash never removes the user's archive.
#pragma once
#include <string>

class temp_path_text {
public:
    temp_path_text() = default;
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

    std::string text_;
    bool grown_archive_ = false;
};

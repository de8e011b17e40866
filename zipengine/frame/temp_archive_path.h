// The paths of the temporary files a run writes its archive into: the
// temporary archive (or the current split), a split kept open for a local
// header, and the finished splits that wait for their names.
//
// A fatal signal must remove them without touching the heap, so every
// change of such a path goes through the methods below, which mirror it
// into a fixed buffer of its kind that the signal handler reads. In grow
// mode the file written is the archive itself: that path is never mirrored,
// so a crash never removes the user's archive.
#pragma once
#include "frame/run_signals.h"

#include <cstdint>
#include <map>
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

// The splits a run has finished but not yet moved to their names (split
// mode 1 moves them only once the whole run has succeeded), by split
// number: each one's temporary path and the name it is to take.
class waiting_split_paths {
public:
    struct split_file {
        std::string temp_path;
        std::string final_name;
    };

    waiting_split_paths() = default;
    waiting_split_paths(const waiting_split_paths &) = delete;
    waiting_split_paths &operator=(const waiting_split_paths &) = delete;
    waiting_split_paths(waiting_split_paths &&other) noexcept;
    waiting_split_paths &operator=(waiting_split_paths &&other) noexcept;
    ~waiting_split_paths() = default;

    void add(uint64_t split_number, split_file file);
    // The split's file now lies at temp_path (copied nearer its name).
    void moved(uint64_t split_number, std::string temp_path);
    const std::map<uint64_t, split_file> &files() const { return files_; }
    bool empty() const { return files_.empty(); }
    // Forgets them: they have their names, or a failure leaves them where
    // its message says.
    void clear();
    // Removes the files and forgets them (a failed run).
    void remove_files();

private:
    std::map<uint64_t, split_file> files_;
};

// Files of entries still to come, read and deflated whole on the deflate
// workers while the run's thread writes the entries before them. Only small
// regular files go ahead (at most the piece size), at most `window` at a
// time. When its entry's turn comes the run opens and examines the file as
// ever; the work done ahead is used only when the opened file is the one
// read ahead and unchanged since (device, inode, size, modification and
// change times, taken before and after the read); else the file is read
// again. Nothing here reports: a file that cannot be read ahead is simply
// read in its turn, where its failure is reported as before.
#pragma once
#include "compress/deflate_workers.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

struct file_identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const file_identity &other) const;
};

file_identity identity_of(const struct stat &status);

struct prefetched_file final : deflate_task {
    std::string path;
    bool follow_links = true;
    size_t limit = 0;  // the largest file read
    int level = 6;     // the run's, for deflate's judgement of text

    // Set when the file was read and deflated.
    bool usable = false;
    file_identity identity;
    std::unique_ptr<unsigned char[]> data;
    size_t length = 0;
    uint32_t crc = 0;
    bool text = false;
    std::unique_ptr<unsigned char[]> output;
    size_t produced = 0;

    void run(libdeflate_compressor *compressor) noexcept override;

private:
    bool read_file();
};

class file_prefetcher {
public:
    file_prefetcher(std::shared_ptr<deflate_workers> workers, size_t window, size_t limit, int level);
    ~file_prefetcher();
    file_prefetcher(const file_prefetcher &) = delete;
    file_prefetcher &operator=(const file_prefetcher &) = delete;

    bool has_room() const { return files_.size() < window_; }
    size_t limit() const { return limit_; }
    void add(const std::string &path, bool follow_links);
    // The file of that path when it went ahead, its work waited for; the
    // files announced before it belong to entries that went another way
    // and are dropped. Null when the path was not announced.
    std::shared_ptr<prefetched_file> take(const std::string &path);

private:
    std::shared_ptr<deflate_workers> workers_;
    size_t window_;
    size_t limit_;
    int level_;
    std::deque<std::shared_ptr<prefetched_file>> files_;
};

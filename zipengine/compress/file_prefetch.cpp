#include "compress/file_prefetch.h"

#include "compress/deflate_text.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <libdeflate.h>
#include <new>
#include <unistd.h>

namespace {

bool same_time(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

class descriptor {
public:
    explicit descriptor(int fd) : fd_(fd) {}
    ~descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    descriptor(const descriptor &) = delete;
    descriptor &operator=(const descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

bool file_identity::operator==(const file_identity &other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           same_time(modified, other.modified) && same_time(changed, other.changed);
}

file_identity identity_of(const struct stat &status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

bool prefetched_file::read_file() {
    // Only a regular file is opened at all: opening a device or a fifo
    // ahead of its turn could block or act on it.
    struct stat status;
    int found = follow_links ? stat(path.c_str(), &status) : lstat(path.c_str(), &status);
    if (found != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 || static_cast<size_t>(status.st_size) > limit)
        return false;
    // Nor may an early read stamp the file's access time before its turn
    // takes it for the time field: a file the kernel will not read that way
    // (not ours) is read in its turn.
    descriptor fd(open(path.c_str(),
                       O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOATIME | (follow_links ? 0 : O_NOFOLLOW)));
    struct stat before;
    if (fd.get() < 0 || fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode) ||
        !(identity_of(before) == identity_of(status)))
        return false;
    size_t size = static_cast<size_t>(before.st_size);
    // One byte more than the size shows a file that grew.
    data.reset(new unsigned char[size + 1]);
    while (length <= size) {
        ssize_t got = read(fd.get(), data.get() + length, size + 1 - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        length += static_cast<size_t>(got);
    }
    struct stat after;
    if (length != size || fstat(fd.get(), &after) != 0 || !(identity_of(after) == identity_of(before)))
        return false;
    identity = identity_of(after);
    return true;
}

void prefetched_file::run(libdeflate_compressor *compressor) noexcept {
    try {
        if (compressor == nullptr || !read_file())
            return;
        crc = static_cast<uint32_t>(libdeflate_crc32(0, data.get(), length));
        text = deflate_judges_text(data.get(), length, level);
        size_t room = libdeflate_deflate_compress_bound(compressor, length);
        output.reset(new unsigned char[room]);
        produced = libdeflate_deflate_compress(compressor, data.get(), length, output.get(), room);
        usable = produced != 0;
    } catch (const std::bad_alloc &) {
        usable = false;  // read in its turn, where a shortage is reported
    }
    if (!usable) {
        data.reset();
        output.reset();
    }
}

file_prefetcher::file_prefetcher(std::shared_ptr<deflate_workers> workers, size_t window, size_t limit, int level)
    : workers_(std::move(workers)), window_(window < 1 ? 1 : window), limit_(limit), level_(level) {}

file_prefetcher::~file_prefetcher() {
    // What is not begun is skipped; what runs owns its buffers and ends on
    // its own before the workers are joined.
    for (const std::shared_ptr<prefetched_file> &file : files_)
        file->cancelled = true;
}

void file_prefetcher::add(const std::string &path, bool follow_links) {
    auto file = std::make_shared<prefetched_file>();
    file->path = path;
    file->follow_links = follow_links;
    file->limit = limit_;
    file->level = level_;
    workers_->submit(file, false);
    files_.push_back(std::move(file));
}

std::shared_ptr<prefetched_file> file_prefetcher::take(const std::string &path) {
    auto found = std::find_if(files_.begin(), files_.end(),
                              [&](const std::shared_ptr<prefetched_file> &file) { return file->path == path; });
    if (found == files_.end())
        return nullptr;
    std::shared_ptr<prefetched_file> file = *found;
    for (auto skipped = files_.begin(); skipped != found; ++skipped)
        (*skipped)->cancelled = true;
    files_.erase(files_.begin(), std::next(found));
    workers_->wait(*file);
    return file;
}

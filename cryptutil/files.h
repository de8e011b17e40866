// Files of the commands: opened with the mode names the messages show
// ("rb", "r" for reading, "wb" for writing), buffered, closed by RAII or
// explicitly at a command's normal end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cryptutil {

class input_file {
public:
    // Fails with "Error opening file with mode '<mode>': '<path>': <error>",
    // or for a directory with the read failure "Error reading file '<path>':
    // Is a directory".
    input_file(const std::string &path, const char *mode);
    ~input_file();
    input_file(const input_file &) = delete;
    input_file &operator=(const input_file &) = delete;

    // Size of the open file when it can be known in advance: a regular
    // file that reports one. Pipes, FIFOs, devices and files of /proc (which
    // report 0) give none and are read to their end.
    std::optional<uint64_t> known_size() const;
    // Reads until n bytes are in or the file ends; returns the count.
    size_t read_full(char *destination, size_t n);
    // One read of up to n bytes (0 at the end of the file).
    size_t read_some(char *destination, size_t n);
    void close();

private:
    size_t read_raw(char *destination, size_t n);

    std::string path_;
    int fd_ = -1;
    std::vector<char> buffer_;
    size_t start_ = 0, end_ = 0;
};

class output_file {
public:
    // Creates (permissions 0644 before the umask) or truncates the file.
    explicit output_file(const std::string &path);
    ~output_file();
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;

    void write(const char *data, size_t n);
    void close();

private:
    void flush();

    std::string path_;
    int fd_ = -1;
    std::vector<char> buffer_;
    size_t used_ = 0;
};

// Reads an input in pieces of at most one size: a file of known size as
// far as that size went when it was opened (a file that shrinks meanwhile
// gives short pieces), any other input to its end.
class piece_reader {
public:
    piece_reader(input_file &source, size_t piece_size);

    // The next piece (writable, so a caller may rework it in place), or
    // nothing once the input is used up.
    std::optional<std::span<char>> next();

private:
    std::span<char> read_to_end_piece();

    input_file &source_;
    size_t piece_size_;
    std::optional<uint64_t> remaining_;
    bool ended_ = false;
    std::vector<char> buffer_;
};

// A path as messages show it: escaped and in apostrophes.
std::string quoted_path(const std::string &path);

// Fails when the output path names the same file as the input path, so a
// command never truncates the file it is about to read.
void refuse_output_over_input(const std::string &output, const std::string &input);

// Checks that the file information of path can be read, following
// symbolic links; fails with "Unable to get file info: '<path>': <error>".
void require_file_info(const std::string &path);

// Whether path names a FIFO (following symbolic links).
bool is_fifo(const std::string &path);
// Checks, without opening it, that path could be opened for reading; fails
// as opening it with mode would.
void require_readable(const std::string &path, const char *mode);

} // namespace cryptutil

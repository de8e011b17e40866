// Copying bytes between open files at the speed of the kernel's own copy.
#pragma once
#include <cstddef>
#include <cstdint>

enum class file_copy_result { done, read_error, write_error, short_input };

// Copies length bytes from the current position of in_fd to the current
// position of out_fd (both positions advance). Between plain files the
// kernel copies (copy_file_range); where it refuses, the bytes go through
// a buffer of 64 KB. short_input: in_fd ended before length bytes; the
// bytes before the end were copied.
file_copy_result copy_file_bytes(int in_fd, int out_fd, uint64_t length);

// Copies from in_fd's position to its end; *copied receives the count.
file_copy_result copy_file_to_end(int in_fd, int out_fd, uint64_t *copied);

// True when copy_file_range failed with this errno because it does not
// copy between these files (other file systems, kinds of file, modes),
// not because reading or writing failed: the bytes can go by buffer.
bool kernel_copy_refused(int error);

// write(2) of all the bytes, retried after EINTR and partial writes.
bool write_all_bytes(int fd, const void *data, std::size_t length);

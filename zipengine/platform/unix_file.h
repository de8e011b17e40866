// What the engine asks of the file system about a file: its attributes,
// size and times, its mode, and removing it.
#pragma once
#include <cstdint>
#include <ctime>

// Whether a symbolic link is examined itself (-y) or the file it points to.
enum class symlinks { follow, examine };

// The three times filetime reports: the third slot repeats the modification
// time (the change time is not used).
struct file_time_triple {
    time_t access_time = 0;
    time_t modification_time = 0;
    time_t third_time = 0;
};

// The MS-DOS date-time of the file's modification time, or 0 when it
// cannot be examined (the optional places are then untouched). "-" means
// standard input, whose status failing to come ends the run (code 5). One
// trailing "/" is ignored.
//   attributes: the Unix mode in bits 16-31, 0x10 for a directory, 0x01
//               when the owner may not write;
//   size:       the length of a regular file, else -1.
uint64_t filetime(const char *name, uint64_t *attributes, int64_t *size,
                  file_time_triple *times, symlinks links);

// True when the external attributes hold a Unix mode of a symbolic link.
bool attr_is_symlink(uint64_t external_attributes);

int remove_file(const char *path);       // result of unlink
int remove_directory(const char *path);  // result of rmdir
// The file's Unix mode, 0 when it cannot be examined.
unsigned get_file_mode(const char *path);
int set_file_mode(const char *path, unsigned mode);  // result of chmod
// The mode of a regular file that the process would create now: 0666
// less the umask.
unsigned new_file_mode();

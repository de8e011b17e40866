/*
 * Answers the engine's questions about files through stat, lstat, chmod, unlink, rmdir and the
 * umask. filetime stats a name, or standard input for "-", fills only the result places that are
 * not null, and returns the DOS time of the modification time. The other functions are thin
 * wrappers that return the system call's own result.
 */
#include "platform/unix_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "format/dos_time.h"
#include "util/run_failure.h"

uint64_t filetime(const char *name, uint64_t *attributes, int64_t *size,
                  file_time_triple *times, symlinks links) {
    struct stat status {};
    if (std::string_view(name) == "-") {
        if (fstat(fileno(stdin), &status) != 0) throw run_failure{code_logic, "fstat(stdin)", errno};
    } else {
        std::string path = name;
        // Stripping the slash turns "/" into "", and the empty check then reports it as
        // unexaminable.
        if (!path.empty() && path.back() == '/') path.pop_back();
        int rc = links == symlinks::examine ? lstat(path.c_str(), &status)
                                            : stat(path.c_str(), &status);
        if (path.empty() || rc != 0) return 0;
    }
    if (attributes) {
        // Example: a directory of mode 040755 (0x41ED) the owner can write gives 0x41ED0000 | 0x10
        // = 0x41ED0010.
        uint64_t attr = static_cast<uint64_t>(status.st_mode & 0xFFFF) << 16;
        if (!(status.st_mode & S_IWUSR)) attr |= 0x01;
        if (S_ISDIR(status.st_mode)) attr |= 0x10;
        *attributes = attr;
    }
    if (size) *size = S_ISREG(status.st_mode) ? static_cast<int64_t>(status.st_size) : -1;
    if (times) {
        times->access_time = status.st_atime;
        times->modification_time = status.st_mtime;
        times->third_time = status.st_mtime;
    }
    return dos_time_from_unix(status.st_mtime);
}

bool attr_is_symlink(uint64_t external_attributes) {
    // Reverses the shift above and compares only the file-type bits.
    return ((external_attributes >> 16) & S_IFMT) == S_IFLNK;
}

int remove_file(const char *path) { return unlink(path); }

int remove_directory(const char *path) { return rmdir(path); }

unsigned get_file_mode(const char *path) {
    struct stat status {};
    if (stat(path, &status) != 0) return 0;
    return status.st_mode;
}

int set_file_mode(const char *path, unsigned mode) { return chmod(path, static_cast<mode_t>(mode)); }

unsigned new_file_mode() {
    // The kernel shows the umask; setting it to read it back would change
    // it for the host's other threads for a moment.
    unsigned mask = 0;
    bool found = false;
    // The "e" mode flag is glibc's close-on-exec.
    if (std::FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
    }
    // Fallback: setting 022 returns the old mask, which is put back at once.
    if (!found) {
        const mode_t old = umask(022);
        umask(old);
        mask = old;
    }
    // Example: umask 022 gives S_IFREG | 0644.
    return S_IFREG | (0666u & ~mask);
}

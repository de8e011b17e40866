/*
 * Identifies files by their device and inode pair rather than by name: identity_of_path gets it
 * from a path, using lstat when symlinks are examined (so a link is itself) and stat when they are
 * followed, and identity_of_regular_file gets it from an open descriptor that must be a regular
 * file. same_file compares two paths by that pair, and directories_free_of_links walks the leading
 * directories of a path looking for symbolic links.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

std::optional<file_identity_key> identity_of_path(const char *path, symlinks links) {
    struct stat status {};
    const int found = links == symlinks::examine ? lstat(path, &status) : stat(path, &status);
    if (found != 0)
        return std::nullopt;
    return file_identity_key{status.st_dev, status.st_ino};
}

std::optional<file_identity_key> identity_of_regular_file(int fd) {
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return file_identity_key{status.st_dev, status.st_ino};
}

bool same_file(const char *first, const char *second) {
    const std::optional<file_identity_key> a = identity_of_path(first);
    // A first path that cannot be examined gives false, even when the second cannot be examined
    // either, because a must hold a value before the two are compared.
    return a && a == identity_of_path(second);
}

bool directories_free_of_links(const std::string &path) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        // A leading slash gives an empty prefix, so it is skipped; for "a/b/c" only "a" and "a/b"
        // are checked, never the last part, and a prefix lstat cannot examine counts as no link.
        if (slash == 0)
            continue;
        struct stat status {};
        if (lstat(path.substr(0, slash).c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            return false;
    }
    return true;
}

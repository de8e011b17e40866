// Which file a name leads to, told by device and inode: two names (a link,
// a second hard link, another spelling of the path) lead to one file when
// their identities are equal.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/unix_file.h"

struct file_identity_key {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const file_identity_key &) const = default;
};

// The identity of the file the path leads to (links followed, or with
// symlinks::examine the link itself); none when it cannot be examined.
std::optional<file_identity_key> identity_of_path(const char *path, symlinks links = symlinks::follow);
// The identity of an open regular file; none for anything else.
std::optional<file_identity_key> identity_of_regular_file(int fd);
// True when both paths exist and lead to one file.
bool same_file(const char *first, const char *second);

// True when no directory on the way to the relative path's last component
// is a symbolic link, so the path cannot lead out of the tree it names.
// A directory on the way that does not exist is no link: nothing can be
// reached through it.
bool directories_free_of_links(const std::string &path);

// walk_path: a name of the command line, and with -r everything below it.
#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "selection/entry_patterns.h"
#include "selection/name_selection.h"

namespace {

// Lets the unique_ptr call closedir when read_children returns.
struct dir_closer {
    void operator()(DIR *dir) const { closedir(dir); }
};

// The directories of the current walk from the top down, by identity, so
// a link back to one of them is not followed round forever.
using walk_stack = std::vector<std::pair<dev_t, ino_t>>;

// Linear search on device and inode; the stack is as deep as the walk.
bool on_stack(const walk_stack &stack, const struct stat &status) {
    for (const auto &[device, inode] : stack)
        if (device == status.st_dev && inode == status.st_ino) return true;
    return false;
}

// The children's names in the order the directory gives them; none when it
// cannot be opened.
std::vector<std::string> read_children(const char *path) {
    // A directory that cannot be opened yields no children, and no message.
    std::vector<std::string> children;
    std::unique_ptr<DIR, dir_closer> dir(opendir(path));
    if (!dir) return children;
    while (const dirent *child = readdir(dir.get())) {
        const std::string name = child->d_name;
        if (name != "." && name != "..") children.push_back(name);
    }
    return children;
}

// Declared ahead because walk and walk_directory call each other.
int walk(const std::string &path, walk_stack &stack);

int walk_directory(const std::string &path, const struct stat &status, walk_stack &stack) {
    const engine_settings &s = run.settings;
    const bool is_dot = path == ".";
    std::string prefix = path;
    // Children become "dir/a" and the directory entry becomes "dir/"; a trailing slash is not
    // doubled.
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    // Only with recursion can a directory be met again below itself; that repeat is skipped with a
    // warning.
    if (s.recurse_mode != recursion::none && on_stack(stack, status)) {
        emit_warning("directory already being walked (link loop?), skipping: ", path.c_str());
        return 0;
    }
    // The directory itself becomes an entry unless it is "."; an error code from add_found_file is
    // passed up.
    if (!is_dot && s.dir_entries_on) {
        if (int result = add_found_file(prefix.c_str())) return result;
    }
    if (s.recurse_mode == recursion::none) return 0;
    // Children of "." are named "a", not "./a".
    if (is_dot) prefix.clear();

    // Pushed before the children and popped after, so the stack holds exactly the directories
    // above the current path.
    stack.emplace_back(status.st_dev, status.st_ino);
    for (const std::string &child : read_children(path.c_str())) {
        check_interrupt();
        const std::string child_path = prefix + child;
        const int result = walk(child_path, stack);
        // A child that cannot be examined and matches no entry only draws a warning; any other
        // error code ends the run.
        if (result == -1)
            emit_warning("name not matched: ", child_path.c_str());
        else if (result != 0)
            engine_fail(static_cast<engine_code>(result), child_path.c_str());
    }
    stack.pop_back();
    return 0;
}

int walk(const std::string &path, walk_stack &stack) {
    const engine_settings &s = run.settings;
    // Standard input is added without stat.
    if (path == "-") return add_found_file(path.c_str());
    struct stat status {};
    // With -y, lstat keeps a link as itself (the S_IFLNK case); stat follows it, so that case
    // never arises there.
    const int examined = s.store_symlinks ? lstat(path.c_str(), &status) : stat(path.c_str(), &status);
    // A path that cannot be examined is taken as a pattern over the archive's entries; -1 when
    // none matched.
    if (examined != 0) return mark_entries_matching(path.c_str(), entry_label::disk_name) ? 0 : -1;

    switch (status.st_mode & S_IFMT) {
    case S_IFREG:
    case S_IFLNK:
        return add_found_file(path.c_str());
    case S_IFDIR:
        return walk_directory(path, status, stack);
    case S_IFIFO:
        // A FIFO is read only with read_fifos; otherwise it is skipped with a hint.
        if (s.read_fifos) {
            if (s.messages_on) emit_warning("Reading FIFO (Named Pipe): ", path.c_str());
            return add_found_file(path.c_str());
        }
        emit_warning("ignoring FIFO (Named Pipe) - use -FI to read: ", path.c_str());
        return 0;
    default:
        emit_warning("ignoring special file: ", path.c_str());
        return 0;
    }
}

}  // namespace

int walk_path(const char *path) {
    // Each command line name starts with an empty stack, so loop detection covers one walk at a
    // time.
    walk_stack stack;
    return walk(path, stack);
}

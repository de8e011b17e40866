// -m: removing the files moved into the archive, and the directories they
// leave empty, deepest first.
#include "archive/entry_list.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "frame/finishing_step.h"
#include "platform/file_identity.h"
#include "platform/unix_file.h"
#include "selection/own_files.h"
#include "util/exit_codes.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Standard input ("-") is no file to delete, nor is a file the run wrote.
bool may_delete(const zip_entry &entry) {
    // An entry whose disk name came from the archive and leads outside the tree is also never
    // deleted.
    return entry.disk_name != "-" && !archive_chose_path_outside_tree(entry) &&
           !is_own_file(entry.disk_name.c_str(), symlinks::examine);
}

// Example: "a/b/c.txt" becomes "a/b"; a name with no slash becomes empty.
void cut_at_last_slash(std::string &name) {
    const size_t slash = name.rfind('/');
    name.erase(slash == std::string::npos ? 0 : slash);
}

void delete_file_of(zip_entry &entry) {
    const engine_settings &settings = run.settings;
    if (settings.verbosity > 0 && run.frame.message_stream != nullptr) {
        fprintf(run.frame.message_stream, "zip diagnostic: deleting file %s\n", entry.disk_name.c_str());
        fflush(run.frame.message_stream);
    }
    if (remove_file(entry.disk_name.c_str()) != 0)
        emit_warning("error deleting ", entry.disk_name.c_str());
}

}  // namespace

// Only names taken from the archive are checked. An absolute path, or any component equal to "..",
// counts as outside. Example: "a/../b" splits into "a", "..", "b" and gives true, while "a/..b"
// does not.
bool archive_chose_path_outside_tree(const zip_entry &entry) {
    if (!entry.disk_name_from_archive)
        return false;
    const std::string &path = entry.disk_name;
    if (path.starts_with('/'))
        return true;
    // Runs while start is at most size(), so an empty last component after a trailing slash is
    // still examined.
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    // A directory on the way that is a symbolic link may lead anywhere.
    return !directories_free_of_links(path);
}

engine_code delete_moved_files() {
    // Nothing is deleted unless the new archive was completed, so a failed run leaves every source
    // file in place.
    if (!run.output_run.archive_complete)
        return code_ok;
    std::list<zip_entry> &entries = run.entries.entry_list;
    bool any_directory = false;
    for (zip_entry &entry : entries) {
        // Entries marked for action and entries whose archive copy was already up to date both
        // count as moved.
        if (entry.mark != entry_mark::act && !entry.file_up_to_date)
            continue;
        if (!may_delete(entry)) {
            // Marked keep, so the directory pass below skips this entry too.
            entry.mark = entry_mark::keep;
            continue;
        }
        entry.mark = entry_mark::act;
        if (entry.stored_name.ends_with('/')) {
            any_directory = true;
            continue;
        }
        delete_file_of(entry);
        if (!run.settings.dir_entries_on) {
            // Without directory entries (-D) the file's directory is a
            // candidate for removal instead.
            cut_at_last_slash(entry.disk_name);
            cut_at_last_slash(entry.stored_name);
            // A file at the top level leaves an empty name and adds no directory.
            if (!entry.stored_name.empty()) {
                entry.stored_name += '/';
                any_directory = true;
            }
        }
    }
    if (!any_directory)
        return code_ok;

    std::vector<const zip_entry *> directories;
    const zip_entry *previous = nullptr;
    for (const zip_entry &entry : entries) {
        if (entry.mark == entry_mark::keep || entry.stored_name.empty() || !entry.stored_name.ends_with('/'))
            continue;
        // Only neighbouring entries are compared here; repeats that the sort brings together are
        // dropped in the loop below.
        if (previous != nullptr && previous->disk_name == entry.disk_name)
            continue;
        directories.push_back(&entry);
        previous = &entry;
    }
    // Ordered by cmp_entries_reverse; the stable sort keeps list order among entries that compare
    // equal.
    std::stable_sort(directories.begin(), directories.end(),
                     [](const zip_entry *a, const zip_entry *b) { return cmp_entries_reverse(a, b) < 0; });
    std::string last_removed;
    bool first = true;
    for (const zip_entry *entry : directories) {
        std::string name = entry->disk_name;
        if (name.empty())
            continue;
        // Stripped so that a directory entry's "a/" and an "a" cut from a file under -D compare
        // equal.
        if (name.ends_with('/'))
            name.pop_back();
        // Skips a name just handled, such as a directory reached both from its own entry and from
        // a file inside it.
        if (!first && name == last_removed)
            continue;
        first = false;
        last_removed = name;
        if (run.settings.verbosity > 0 && run.frame.message_stream != nullptr) {
            fprintf(run.frame.message_stream, "deleting directory %s (if empty)                \n", name.c_str());
            fflush(run.frame.message_stream);
        }
        // A directory that still holds files stays.
        remove_directory(name.c_str());
    }
    return code_ok;
}

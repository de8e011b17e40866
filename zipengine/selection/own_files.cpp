#include "selection/own_files.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "archive/split_set_files.h"
#include "frame/run_state.h"
#include "platform/file_identity.h"

namespace {

void note(const std::optional<file_identity_key> &identity) {
    std::vector<file_identity_key> &own = run.names.own_files;
    if (identity && std::find(own.begin(), own.end(), *identity) == own.end())
        own.push_back(*identity);
}

// The archive and the --out file, with the splits of a set under either
// name, are taken the first time they are asked for: they exist (or not)
// from the start of the run until the replace.
void note_named_outputs() {
    name_selection_state &names = run.names;
    if (names.named_outputs_noted)
        return;
    names.named_outputs_noted = true;
    const engine_settings &s = run.settings;
    std::vector<std::string> named;
    for (const std::optional<std::string> &name : {s.archive_name, s.in_path, s.out_path}) {
        if (!name || *name == "-" || std::find(named.begin(), named.end(), *name) != named.end())
            continue;
        named.push_back(*name);
        note(identity_of_path(name->c_str()));
        for (const std::string &split : recorded_earlier_splits(*name))
            note(identity_of_path(split.c_str()));
    }
}

bool is_own(const std::optional<file_identity_key> &identity) {
    note_named_outputs();
    const std::vector<file_identity_key> &own = run.names.own_files;
    return identity && std::find(own.begin(), own.end(), *identity) != own.end();
}

}  // namespace

void note_own_file(int fd) { note(identity_of_regular_file(fd)); }

void note_own_path(const char *path) {
    note_named_outputs();
    note(identity_of_path(path));
}

bool is_own_file(const char *path, symlinks links) { return is_own(identity_of_path(path, links)); }

bool is_own_open_file(int fd) { return is_own(identity_of_regular_file(fd)); }

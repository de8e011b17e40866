// The -i, -x and -R patterns as the option loop gives them.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>

#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "names/stored_name.h"
#include "selection/selection_rules.h"
#include "selection/name_selection.h"

namespace {

// Lets the unique_ptr close the pattern file when add_filter's read loop ends.
struct file_closer {
    void operator()(FILE *file) const { std::fclose(file); }
};

// Patterns are stored names in external form, made with the paths kept so
// that -j never cuts a pattern; -k applies as it stands now.
void append_pattern(char kind, const char *pattern) {
    // Paths are always kept, so -j never cuts a pattern; -k is taken as set when the pattern
    // arrives.
    const stored_name_rules rules{.keep_paths = true, .dos_names = run.settings.dos_names};
    std::string stored = external_to_internal_name(pattern, rules);
    name_selection_state &names = run.names;
    // Stored in the external form of the stored name, the same form pattern_filter is given by its
    // callers.
    names.filter_list.push_back({kind, internal_to_external_name(stored.c_str())});
    // Counts each pattern, including every line read from an @ file.
    ++names.pattern_count;
}

}  // namespace

int add_filter(char kind, const char *pattern) {
    if (kind != 'i' && kind != 'x' && kind != 'R') engine_error("bad flag to add_filter");
    if (pattern == nullptr) engine_error("null pattern to add_filter");
    // "@path" reads patterns from a file, one per non-empty line. A bare "@" ends the run with
    // code_parms.
    if (pattern[0] == '@') {
        if (pattern[1] == '\0') engine_fail(code_parms, "missing file after @");
        std::unique_ptr<FILE, file_closer> file(std::fopen(pattern + 1, "r"));
        if (!file) {
            // errno is saved around format_message so the failure report shows why the open
            // failed.
            const int open_errno = errno;
            const char *context = format_message("%c pattern file '%s'", kind, pattern);
            errno = open_errno;
            engine_fail(code_open, context);
        }
        while (auto line = read_name_line(file.get())) append_pattern(kind, line->c_str());
    } else {
        append_pattern(kind, pattern);
    }
    return run.names.pattern_count;
}

// The i and R counts tell pattern_filter whether those kinds need a match at all. The counts add
// up over calls and patterns are appended, so a second call counts the new ones on top.
int build_pattern_table() {
    name_selection_state &names = run.names;
    for (const filter_pattern &pattern : names.filter_list) {
        if (pattern.kind == 'i') ++names.include_pattern_count;
        if (pattern.kind == 'R') ++names.recurse_pattern_count;
    }
    names.pattern_table.insert(names.pattern_table.end(), std::make_move_iterator(names.filter_list.begin()),
                               std::make_move_iterator(names.filter_list.end()));
    names.filter_list.clear();
    return names.pattern_count;
}

namespace {

// The last components of the name, as many as the pattern has: "*.c" sees
// "main.c" of "src/lib/main.c", "lib/*.c" sees "lib/main.c".
const char *name_tail_for(const std::string &pattern, const char *name) {
    const auto pattern_slashes = std::count(pattern.begin(), pattern.end(), '/');
    const char *end = name + std::strlen(name);
    auto name_slashes = std::count(name, end, '/');
    const char *tail = name;
    while (name_slashes > pattern_slashes) {
        tail = std::strchr(tail, '/') + 1;
        --name_slashes;
    }
    return tail;
}

}  // namespace

// Any -x match rejects at once, wherever it stands. When -i patterns exist one must match, and
// likewise for -R. Example with -i "*.c" and -x "test*": "test1.c" gives 0, "main.c" gives 1,
// "main.h" gives 0.
int pattern_filter(const char *name) {
    const name_selection_state &names = run.names;
    // With no patterns every name is selected.
    if (names.pattern_table.empty()) return 1;
    bool include_ok = names.include_pattern_count == 0;
    bool recurse_ok = names.recurse_pattern_count == 0;
    for (const filter_pattern &entry : names.pattern_table) {
        const std::string &pattern = entry.pattern;
        // An empty pattern neither includes nor excludes.
        if (pattern.empty()) continue;
        switch (entry.kind) {
        case 'x':
            if (name_matches(pattern.c_str(), name)) return 0;
            break;
        case 'i':
            if (!include_ok && name_matches(pattern.c_str(), name)) include_ok = true;
            break;
        case 'R':
            // -R patterns match only the name's last components, as many as the pattern has.
            if (!recurse_ok && name_matches(pattern.c_str(), name_tail_for(pattern, name))) recurse_ok = true;
            break;
        default:
            break;
        }
    }
    return include_ok && recurse_ok ? 1 : 0;
}

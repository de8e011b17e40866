// The -i, -x and -R patterns as the option loop gives them.
#include <cerrno>
#include <cstdio>
#include <memory>

#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "names/stored_name.h"
#include "selection/name_selection.h"

namespace {

struct file_closer {
    void operator()(FILE *file) const { std::fclose(file); }
};

// Patterns are stored names in external form, made with the paths kept so
// that -j never cuts a pattern; -k applies as it stands now.
void append_pattern(char kind, const char *pattern) {
    const stored_name_rules rules{.keep_paths = true, .dos_names = run.settings.dos_names != 0};
    std::string stored = external_to_internal_name(pattern, rules);
    name_selection_state &names = run.names;
    names.filter_list.push_back({kind, internal_to_external_name(stored.c_str())});
    ++names.pattern_count;
}

}  // namespace

int add_filter(char kind, const char *pattern) {
    if (kind != 'i' && kind != 'x' && kind != 'R') engine_error("bad flag to add_filter");
    if (pattern == nullptr) engine_error("null pattern to add_filter");
    if (pattern[0] == '@') {
        if (pattern[1] == '\0') engine_fail(code_parms, "missing file after @");
        std::unique_ptr<FILE, file_closer> file(std::fopen(pattern + 1, "r"));
        if (!file) {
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

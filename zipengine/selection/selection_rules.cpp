/*
 * Turns the run's settings into the rule records that the name and wildcard layers take, and
 * writes diagnostics. Each call reads run.settings afresh, so an option changed between two calls
 * changes the next result.
 */
#include "selection/selection_rules.h"

#include <cstdarg>
#include <cstdio>

#include "frame/run_state.h"

stored_name_rules current_name_rules() {
    return {.keep_paths = run.settings.keep_paths, .dos_names = run.settings.dos_names};
}

wildcard_rules current_wildcard_rules() {
    const engine_settings &s = run.settings;
    return {.stop_at_slash = s.wild_stop_dirs, .no_wildcards = s.no_wildcards, .brackets = s.bracket_wildcards};
}

bool name_matches(const char *pattern, const char *name) {
    // Only a result of exactly 1 counts as a match; any other return of wildcard_match is taken as
    // no match.
    return wildcard_match(pattern, name, 0, current_wildcard_rules()) == 1;
}

void write_diagnostic(const char *format, ...) {
    FILE *stream = run.frame.message_stream;
    // Without a message stream the diagnostic is dropped. Flushing after each one keeps it in
    // order with the dots and lines written elsewhere to the same stream.
    if (stream == nullptr) return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stream, format, arguments);
    va_end(arguments);
    std::fflush(stream);
}

// What the run's options say about names, as the lower layers take it.
#pragma once
#include "names/stored_name.h"
#include "names/wildcard.h"

// -j and -k as they stand now.
stored_name_rules current_name_rules();
// -ws, -nw and the bracket lists.
wildcard_rules current_wildcard_rules();
// The whole name matches the pattern under the run's wildcard rules.
bool name_matches(const char *pattern, const char *name);
// Writes a diagnostic line straight to the message stream (not the log).
void write_diagnostic(const char *format, ...) __attribute__((format(printf, 1, 2)));

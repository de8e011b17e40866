// Names taken as patterns over the archive's entries.
#include <string>

#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "selection/entry_patterns.h"
#include "selection/name_selection.h"
#include "selection/selection_rules.h"

namespace {

// An entry a pattern touched is acted on only when the filters also select its name, so a -x match
// leaves it kept.
entry_mark mark_for(const std::string &name) {
    return pattern_filter(name.c_str()) ? entry_mark::act : entry_mark::keep;
}

// Completes "%scluding" in the diagnostic as "including" or "excluding".
const char *in_or_ex(entry_mark mark) { return mark == entry_mark::act ? "in" : "ex"; }

}  // namespace

bool mark_entries_matching(const char *name, entry_label label) {
    // Built with the current -j and -k, so the pattern is cut and mapped the way stored names
    // were.
    const std::string pattern = external_to_internal_name(name, current_name_rules());
    bool matched = false;
    for (zip_entry &entry : run.entries.entry_list) {
        if (!name_matches(pattern.c_str(), entry.stored_name.c_str())) continue;
        matched = true;
        entry.mark = mark_for(entry.external_name);
        if (run.settings.verbosity > 0) {
            // The walk passes disk_name because the name came from the disk side; -U passes
            // display_name.
            const std::string &shown = label == entry_label::disk_name ? entry.disk_name : entry.display_name;
            write_diagnostic("zip diagnostic: %scluding %s\n", in_or_ex(entry.mark), shown.c_str());
        }
    }
    return matched;
}

int select_archive_entries(const char *name) {
    // Standard input is no archive entry, so "-" gets a warning and the no-match result.
    if (std::string(name) == "-") {
        emit_warning("Cannot select stdin when selecting archive entries", "");
        return -1;
    }
    // Two passes: stored names first, then Unicode names; an entry matched by both ends with the
    // mark from the second pass.
    bool matched = mark_entries_matching(name, entry_label::display_name);
    const std::string pattern = external_to_internal_name(name, current_name_rules());
    for (zip_entry &entry : run.entries.entry_list) {
        // Entries without a Unicode name are skipped in this pass.
        if (!entry.unicode_name || !name_matches(pattern.c_str(), entry.unicode_name->c_str())) continue;
        matched = true;
        entry.mark = mark_for(*entry.unicode_name);
        if (run.settings.verbosity > 0) {
            write_diagnostic("zip diagnostic: %scluding %s\n", in_or_ex(entry.mark), entry.display_name.c_str());
            write_diagnostic("     Escaped Unicode:  %s\n", entry.unicode_display_name.value_or("").c_str());
        }
    }
    return matched ? 0 : -1;
}

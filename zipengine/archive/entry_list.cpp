/*
 * Keeps the run's entry list searchable by name and reports odd central values. sort_entry_lookups
 * fills two pointer arrays from entry_list: one ordered by external_name, the other by
 * unicode_name where present. The arrays use the same compare_names order as the key comparators,
 * so find_entry_by_name can binary-search them. Entries appended after the last sort are not in
 * the arrays and cannot be found.
 */
#include "archive/entry_list.h"

#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "names/name_compare.h"

#include <algorithm>

namespace {

// Falling back to external_name here serves both the sort and the key comparison, so the unicode
// array and its search agree on every entry.
const char *unicode_key(const zip_entry *entry) {
    return entry->unicode_name ? entry->unicode_name->c_str() : entry->external_name.c_str();
}

}  // namespace

int cmp_key_to_entry(const char *name, const zip_entry *entry) {
    return compare_names(name, entry->external_name.c_str());
}

int cmp_key_to_entry_unicode(const char *name, const zip_entry *entry) {
    return compare_names(name, unicode_key(entry));
}

int cmp_entries(const zip_entry *a, const zip_entry *b) {
    return compare_names(a->external_name.c_str(), b->external_name.c_str());
}

int cmp_entries_unicode(const zip_entry *a, const zip_entry *b) { return compare_names(unicode_key(a), unicode_key(b)); }

int cmp_entries_reverse(const zip_entry *a, const zip_entry *b) {
    // Swapping the arguments gives descending order, and this one compares stored_name rather than
    // external_name.
    return compare_names(b->stored_name.c_str(), a->stored_name.c_str());
}

void sort_entry_lookups() {
    entry_list_state &entries = run.entries;
    entries.entries_by_name.clear();
    entries.entries_by_unicode_name.clear();
    entries.entries_by_name.reserve(entries.entry_list.size());
    for (zip_entry &entry : entries.entry_list)
        entries.entries_by_name.push_back(&entry);
    // Copying the unsorted pointers makes both sorts start from directory order.
    entries.entries_by_unicode_name = entries.entries_by_name;
    // Stable, so equal names keep their directory order on every platform.
    std::stable_sort(entries.entries_by_name.begin(), entries.entries_by_name.end(),
                     [](const zip_entry *a, const zip_entry *b) { return cmp_entries(a, b) < 0; });
    std::stable_sort(entries.entries_by_unicode_name.begin(), entries.entries_by_unicode_name.end(),
                     [](const zip_entry *a, const zip_entry *b) { return cmp_entries_unicode(a, b) < 0; });
}

zip_entry *find_entry_by_name(const char *external_name) {
    entry_list_state &entries = run.entries;
    // Covers both an empty list and a call before any sort, since binary_search_entries gets no
    // elements.
    if (entries.entries_by_name.empty())
        return nullptr;
    zip_entry **hit = binary_search_entries(external_name, entries.entries_by_name.data(),
                                            entries.entries_by_name.size(), cmp_key_to_entry);
    if (hit != nullptr)
        return *hit;
    // A miss on external names ends the search here under -UN=no or -FF.
    if (run.settings.unicode_mismatch == unicode_mismatch_action::no_unicode ||
        run.settings.fix_mode == archive_fix::fix_harder)
        return nullptr;
    hit = binary_search_entries(external_name, entries.entries_by_unicode_name.data(),
                                entries.entries_by_unicode_name.size(), cmp_key_to_entry_unicode);
    return hit != nullptr ? *hit : nullptr;
}

void warn_unusual_entry(const zip_entry &entry) {
    const char *name = entry.display_name.c_str();
    unsigned made_by = entry.version_made_by;
    // The high byte is the system type and the low byte is the version times ten. For example,
    // 0x031E is system 3 and version 30, printed as "3.0".
    if ((made_by >> 8) > 30)
        emit_warning(format_message("made by version %u.%u on system type %u: ", (made_by & 0xFF) / 10,
                                    (made_by & 0xFF) % 10, made_by >> 8),
                     name);
    unsigned needed = entry.version_needed;
    // The whole 16-bit value is compared, so version 20 with a nonzero system byte still warns.
    if (needed != 10 && needed != 11 && needed != 20)
        emit_warning(format_message("needs unzip %u.%u on system type %u: ", (needed & 0xFF) / 10,
                                    (needed & 0xFF) % 10, needed >> 8),
                     name);
    // Bits 0 to 3 and bit 11.
    constexpr unsigned known_flags = 0x000F | 0x0800;
    // Under -FF the local and central flags are compared instead of checking for undefined bits.
    if (run.settings.fix_mode == archive_fix::fix_harder) {
        if (entry.local_flags != entry.flags)
            emit_warning(format_message("local flags = 0x%04x, central = 0x%04x: ", entry.local_flags, entry.flags),
                         name);
    } else if ((entry.flags & ~known_flags) != 0) {
        emit_warning(format_message("undefined bits used in flags = 0x%04x: ", entry.flags), name);
    }
    if (entry.method > 8)
        emit_warning(format_message("unknown compression method %u: ", entry.method), name);
    if (entry.disk_start != 0)
        emit_warning(format_message("starts on disk %llu: ", static_cast<unsigned long long>(entry.disk_start)), name);
    if (entry.internal_attributes > 2)
        emit_warning(format_message("unknown internal attributes = 0x%04x: ", entry.internal_attributes), name);
}

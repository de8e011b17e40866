// The run's archive entry list: the orders of its lookup arrays, lookup by
// name, and the verbose check of unusual central values.
#pragma once
#include "format/zip_entry.h"

// compare_names of the name and the entry's external_name.
int cmp_key_to_entry(const char *name, const zip_entry *entry);
// The same with the entry's unicode_name, or its external_name without one.
int cmp_key_to_entry_unicode(const char *name, const zip_entry *entry);
// Orders of the two lookup arrays: by external_name, and by unicode_name
// (external_name for an entry without one).
int cmp_entries(const zip_entry *a, const zip_entry *b);
int cmp_entries_unicode(const zip_entry *a, const zip_entry *b);
// Descending order of stored names.
int cmp_entries_reverse(const zip_entry *a, const zip_entry *b);

// Builds entries_by_name and entries_by_unicode_name from the list.
void sort_entry_lookups();

// The entry bearing that external name, or nullptr. With -UN=no or -FF only
// external names count; otherwise also Unicode names.
zip_entry *find_entry_by_name(const char *external_name);

// Warns about unusual central directory values of the entry.
void warn_unusual_entry(const zip_entry &entry);

// A name that is no file on disk, taken as a pattern over the archive.
#pragma once

// Which name of an entry the verbose diagnostic shows.
enum class entry_label { disk_name, display_name };

// Matches the stored form of the name (with -j and -k as they stand) as a
// pattern against every entry's stored name; each match gets the mark the
// filters give its external name. True when some entry matched.
bool mark_entries_matching(const char *name, entry_label label);

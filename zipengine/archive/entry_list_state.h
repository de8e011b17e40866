// The run's archive entries: those read from the old archive (or recovered
// by the salvage scan) in central directory order, then the entries made
// for new files. A std::list keeps every entry at a stable address, so the
// sorted lookup arrays and the found files can point into it while entries
// are appended or dropped.
#pragma once
#include "format/zip_entry.h"

#include <list>
#include <vector>

struct entry_list_state {
    std::list<zip_entry> entry_list;
    // Sorted once after the archive is read (by external_name, and by
    // unicode_name or external_name); not rebuilt when entries are added.
    std::vector<zip_entry *> entries_by_name;
    std::vector<zip_entry *> entries_by_unicode_name;

    size_t entry_count() const { return entry_list.size(); }
};

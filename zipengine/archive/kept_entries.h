// Copying the old entries an update keeps as they are. Most of an update's
// time goes there, so consecutive entries that the copy would write byte
// for byte as the old archive holds them (the local header unchanged, the
// data right after it, the next entry right after the data) move together
// in one kernel copy.
#pragma once
#include "format/zip_entry.h"
#include "util/exit_codes.h"

#include <vector>

// Copies the entries, in their order, as zipcopy copies each. On a failure
// failed names the entry, the result is zipcopy's, and the entries after it
// are not copied.
engine_code copy_kept_entries(const std::vector<zip_entry *> &entries, zip_entry *&failed);

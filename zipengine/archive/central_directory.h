// Reading the central directory of the archive being read, across its
// splits, into the entry list.
#pragma once
#include "archive/directory_location.h"
#include "util/exit_codes.h"

// Reads the directory's headers from where.split on; code_ok or the code
// the read ends with.
engine_code read_central_directory(const directory_location &where);

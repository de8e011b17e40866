// The two Unix extra fields every new entry gets: the extended timestamp
// ("UT": local 13 bytes with modification and access time, central 9 bytes
// with the modification time) and the UID/GID field ("ux", 15 bytes in both).
#pragma once
#include <sys/stat.h>

#include "format/zip_entry.h"
#include "platform/unix_file.h"
#include "util/exit_codes.h"

// Examines the entry's disk_name (one trailing "/" ignored) and gives the
// entry fresh extra blocks with both fields. 0 done; 18 the file cannot be
// examined (no extra fields).
engine_code set_extra_field(zip_entry &entry, symlinks links);

// Appends the UID/GID field to both extra blocks. 0, or 4 out of memory
// (the blocks are then unchanged: the entry can do without the ids).
engine_code add_unix_ids_extra(zip_entry &entry, const struct stat &status);

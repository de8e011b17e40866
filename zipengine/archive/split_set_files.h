// The splits that belong to the archive under a name: as many as its end
// record counts, named after it with "z01", "z02", ... The run counts them
// as its own files (never read into an entry, never deleted by -m).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The number of splits the end record of the archive at path counts as its
// own: 1 for an archive of one file, 0 when path is no regular file or
// holds no end record that fits it. Never above the 99999 splits a set can
// be named with.
uint64_t recorded_split_count(const std::string &path);

// The paths of the splits before the last one (which is path itself) of
// the archive at path, as its end record counts them; none for an archive
// of one file or no archive.
std::vector<std::string> recorded_earlier_splits(const std::string &path);

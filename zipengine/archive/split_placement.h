// Putting the finished splits of a -s run in place. They wait under their
// temporary names until the whole run has succeeded (archive_writer.h);
// then they take their names in split order, just before the last split
// takes the archive's. Every name is first checked: a directory standing
// at one fails the run before any old split is replaced. Every file that
// lies on another file system (-b) is then copied beside its name, so that
// a full disk fails before any old split is replaced; then each move is a
// rename, and an old split is either wholly old or wholly new. Only a split
// rewritten in place (a second hard link) can be left in between, and a
// failure then says so.
#pragma once
#include <string>

// Moves a split's file to its name, with the archive's mode before it
// takes the name.
// Returns 0, or the error code of the replace (platform/file_replace.h).
int move_split_file(const char *temp_path, const char *final_path);

// Moves every waiting split to its name; the last split (temp_archive_path)
// is left for the caller to move to archive_path, but lies beside it when
// this returns. A failure before the first split was moved ends the run as
// any failure does. When a split cannot take its name, the run ends with
// the failure's code and the context "was replacing split file", after
// warnings that say where the last split and every split not moved are
// left, and which names the new splits already took. Returns those names
// as a text ("a.z01 to a.z04"), empty when there were none.
std::string place_waiting_splits(const std::string &archive_path);

// The warning that the new splits named by placed (a result of
// place_waiting_splits) have already replaced the old ones, when the last
// split could not follow them.
void warn_splits_in_place(const std::string &placed);

// Once a new archive of new_split_count splits has taken archive_path from
// an archive whose end record counted old_split_count (read before, with
// recorded_split_count of archive/split_set_files.h), removes the old
// splits the new set did not replace: they belong to no archive any more.
// A split that cannot be removed is a warning.
void remove_splits_left_by_old_set(const std::string &archive_path, uint64_t old_split_count,
                                   uint64_t new_split_count);

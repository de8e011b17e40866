// The outside archive tester (-T, -TT) and the last touches on a finished
// archive or split.
#pragma once

// 1 when the tester (its command name, "unzip") may test this archive, 0
// when its version is too old for an archive with Zip64 records.
int probe_unzip_version(const char *tester);
// Tests the archive file at path with the -TT command or "unzip -t".
// Returns only when the test passed; a failed test ends the run (code 8)
// before the old archive is touched.
void test_archive_with_unzip(const char *path);
// Puts a split written under the temporary path in place of its final
// path and gives it the archive's mode. 0, or the run ends.
int replace_split_file(const char *temp_path, const char *final_path);
// Marks a finished archive or split with its file type: nothing to do on
// this platform. 0.
int set_file_type(const char *path);

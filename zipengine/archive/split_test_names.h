// The names a new split set bears while it is tested (-T): the finished
// splits wait under unrelated temporary names (archive_writer.h), where no
// tester can find the set. For the test the last split takes a new
// temporary name ending in ".zip" and every other split that name with its
// split suffix ("ziAb12Cd.zip", "ziAb12Cd.z01", ...), beside them, so a
// tester that reads split sets is handed the set. They stay the run's
// temporary files: a failure removes them, success moves them to their
// final names as before.
#pragma once

// Gives the waiting splits and the last split (temp_archive_path) such
// names; nothing to do for an archive of one file. Ends the run (code 10)
// when they cannot be had.
void name_split_set_for_test();

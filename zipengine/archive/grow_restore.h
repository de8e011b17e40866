// Putting an archive grown in place (-g) back as it was when a run fails.
#pragma once

// engine_fail's restore: seeks temp_archive_stream back to where the old
// central directory began and writes the old entries' central headers and
// the end records there.
void restore_grown_archive();

// Archives written to standard output.
#pragma once

// Sends the archive to standard output and the run's messages to standard
// error; archive_name becomes "-". A terminal on standard output ends the run.
void select_stdout_archive();

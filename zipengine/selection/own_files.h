// The files a run writes: the archive (and the --out file), the splits of
// a set under either name, the temporary archive, its splits and the log.
// None of them is ever read into an entry, under whatever name the run
// meets it, and -m never deletes one.
#pragma once
#include "platform/unix_file.h"

// Notes an open file the run has just created or opened to write.
void note_own_file(int fd);
// Notes the file the path leads to now (the archive once it is replaced).
void note_own_path(const char *path);
// True when the path leads to one of the run's own files; links are
// followed as the run would read the path.
bool is_own_file(const char *path, symlinks links);
// True when the open file is one of them: a name checked before the run
// wrote may lead to one now (a split finished under a name a file had).
bool is_own_open_file(int fd);

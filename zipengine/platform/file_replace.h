// Putting a newly written archive in the place of the old one.
#pragma once
#include <cstdio>
#include <string>

#include "util/exit_codes.h"

// Moves new_path over destination so that the old archive survives every
// failure, a kill included, until the new one is complete under its name:
//  - a plain file, or no file yet: rename (atomic);
//  - a symbolic link: the new archive takes the place of the link's final
//    target (renamed beside it), so the link stays and sees it;
//  - on another device: copied into a temporary file beside the
//    destination, flushed to disk, then renamed over it;
//  - a file with a second hard link: a rename would cut the link, so its
//    contents are rewritten in place, after its new length has been
//    reserved, so that a full disk fails before an old byte is touched.
// The new file is gone afterwards on success and kept on failure. A mode
// other than 0 is the file's final mode: the new file (or its copy) has it
// before it takes the destination's name, so no moment shows the name with
// another mode; a file rewritten in place gets it once rewritten. The copy
// reports a new file it cannot open and a write error on report_stream
// (none: no report), whatever -q says.
// Returns 0, or an engine error code: 4 no copy buffer, 10 the new file
// cannot be opened, 11 read error, 14 write, flush or close error, 15 the
// destination cannot be replaced or created.
engine_code replace(const char *destination, const char *new_path, unsigned mode, std::FILE *report_stream);

// code_ok when replace may put a file at destination: nothing stands
// there, or a file does. code_creat, with errno set, when a directory
// stands there or the name cannot be examined.
engine_code check_replaceable(const char *destination);

// True when replace would rewrite the destination's contents in place (a
// second hard link, not a plain file): only then can a failed replace
// leave the destination partly rewritten.
bool replace_rewrites_in_place(const char *destination);

// Makes a later replace of destination by the file at new_path a rename
// (or an in-place rewrite, which reads the file wherever it lies): when the
// file lies on another file system than destination's directory, it is
// copied into a new temporary file there (flushed to disk), the original is
// removed and new_path names the copy. So the copying, which can meet a
// full disk, comes before any old file is replaced. Returns 0, or an error
// code as replace does, with nothing changed (a destination directory that
// cannot be examined is left for the replace to report).
engine_code move_beside(const char *destination, std::string &new_path, std::FILE *report_stream);

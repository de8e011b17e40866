// Entry compression: one file of the file system becomes one archive entry.
// compress_entry examines the file, fills in the entry's header fields,
// writes its local header, stores or deflates the file's bytes through the
// archive writer and completes the entry: the local header rewritten with
// the final sizes, or a data descriptor when it cannot be rewritten. It
// completes the progress line the output run left open with the
// compression percentage.
#pragma once
#include "format/zip_entry.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The file named by the entry's disk_name ("-": standard input) becomes the
// entry's data. 0 done; 18 the file cannot be examined or opened (the entry
// is then unchanged); -1 the stored name ends with "/" but the file is no
// directory, or the other way round; 4 out of memory; 10 write error; 11
// the output cannot be positioned; or the non-zero result of the local
// header or data descriptor writer. Other failures end the run.
int compress_entry(zip_entry &entry);

// Files of entries to come, deflated ahead on the worker threads while the
// entries before them are written (small regular files only; the entry
// uses the work when its file is unchanged in its turn). Whether another
// file may go now, and the announcing of one (its size as examined).
bool compress_ahead_has_room();
void compress_ahead(const std::string &disk_name, int64_t size);

// 1 when the stream can be positioned to its own current position, else 0:
// whether local headers can be rewritten in place.
int stream_is_seekable(FILE *stream);

// The saving of out against in, in percent, rounded half up; 0 when in is 0.
int compression_percent(uint64_t in, uint64_t out);

// Ends the run's deflate state and frees its buffers. At the normal end of
// a run (report_failure true) a failed end is error 5 "zlib deflateEnd
// failed"; the run's release reports nothing.
void release_deflate(bool report_failure);

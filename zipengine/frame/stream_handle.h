// Owning handles for the C streams a run opens.
//
// A handle closes its stream when it lets go of it, so resetting the run
// state closes whatever a run left open. The process's own standard streams
// may sit in a handle too (the log on "-", an archive on standard output):
// those are only flushed, never closed.
#pragma once
#include <cstdio>
#include <memory>

struct stream_closer {
    void operator()(FILE *stream) const;
};

// A stream with one owner.
using stream_handle = std::unique_ptr<FILE, stream_closer>;

// A stream that two fields of the run state may name at once (the archive
// being written and the split that holds the current local header); it is
// closed when the last of them lets go.
using shared_stream = std::shared_ptr<FILE>;
shared_stream make_shared_stream(FILE *stream);

// Closes the stream unless it is one of the standard streams (then flushes it)
// and returns fclose's result, so a caller can report a failed close.
int close_stream(FILE *stream);

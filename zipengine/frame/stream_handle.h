// Owning handles for the C streams a run opens.
//
// A handle closes its stream when it lets go of it, so resetting the run
// state closes whatever a run left open. The process's own standard streams
// may sit in a handle too (the log on "-", an archive on standard output):
// those are only flushed, never closed.
//
// Letting go of a handle ignores what the close says: that is right on the
// way out of a failed run. A stream the run has written and means to keep
// is closed with close_or_fail instead, before anything is put in the place
// of the old archive.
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

// Closes the stream now (a standard stream is only flushed) and returns 0,
// or the errno of the failure when its last bytes did not reach the file: a
// failed final flush, a write error left on the stream, a failed close. The
// handle is empty afterwards.
int close_checked(stream_handle &stream);

// What the stream says when flushed: 0, or the errno of the failure (EIO
// when only an earlier write left its error on the stream).
int flush_error(FILE *stream);

// Closes the stream now and ends the run with code 14 (the write error and
// the context) when its last bytes did not reach the file: a failed final
// flush (disk full), a write error left on the stream, a failed close. The
// handle is empty afterwards. A shared stream that another field still
// names is flushed and checked the same way, and stays open for that one.
void close_or_fail(stream_handle &stream, const char *context);
void close_or_fail(shared_stream &stream, const char *context);

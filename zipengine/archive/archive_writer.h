// The archive writer: the one owner of the output archive. Every archive
// byte of a run goes through write_archive_bytes: it counts what was
// written, remembers where the current entry's local header lies, counts
// the central directory headers, draws the global dots (-dg) and, for a
// split archive, cuts the output into splits.
//
// Splits. Each split is written under a temporary name ("ziXXXXXX" in the
// -b directory or the archive's) and takes its split name (the output path
// with its last three characters replaced by "z01", "z02", ...) later. A
// record other than entry data never crosses a split. With -s (split mode
// 1) the split that holds an entry's local header is kept open while the
// entry's data run on into later splits, so the header can be rewritten;
// whoever completes the entry finishes it (finish_local_header_split). A
// finished split waits under its temporary name (waiting_splits) until the
// whole run has succeeded: only then do the splits take their names
// (archive/split_placement.h), just before the last split, the output
// run's to close, takes the output path. So a failed or interrupted run
// leaves an old split set as it was. With -sp (split mode 2) the person is
// asked where each new split goes, and each split takes its name as soon
// as it is finished.
//
// The run's writer is run.output (archive/output_state.h); the free
// functions below act on it.
#pragma once
#include "format/record_sink.h"
#include "frame/stream_handle.h"
#include "frame/temp_archive_path.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class archive_writer final : public record_sink {
public:
    // The file now being written: the temporary archive, the archive itself
    // in grow mode, or standard output; in split mode the current split.
    // The output run opens the first one.
    shared_stream temp_archive_stream;
    temp_path_text temp_archive_path{crash_file::temp_archive};
    // The split that holds the current entry's local header: the same
    // stream as temp_archive_stream unless it was kept open across a
    // rollover, then with its own temporary path.
    shared_stream local_header_split_stream;
    temp_path_text local_header_split_path{crash_file::kept_split};
    // Split mode 1: the finished splits, under their temporary names.
    waiting_split_paths waiting_splits;

    // The kernel refused to copy old archive data into this run's output:
    // the rest of the run copies them by buffer.
    bool kernel_copy_refused = false;

    size_t write_archive_bytes(const void *data, size_t length, write_kind kind) override;
    // Counts length bytes that a kernel copy put at the output's position,
    // as write_archive_bytes counts bytes of the kind (data or a local
    // header) that it writes. Only where the output is not split and no
    // -dg dots are drawn (they count the writes).
    void count_copied_bytes(uint64_t length, write_kind kind);

    // Where the output stands, counted over all splits: the bytes this run
    // wrote, after the offset the output began at (start_at).
    uint64_t output_offset() const { return output_offset_; }
    // The output is an existing file written from offset on (the archive
    // grown in place): the counts begin there. The caller has positioned
    // the stream.
    void start_at(uint64_t offset);
    // Puts the output back to an earlier offset of the current split, to
    // write over what followed it (a copy given up). False, with nothing
    // changed, when the stream cannot be positioned there.
    bool rewind_to(uint64_t split_offset);
    record_place place_of_record(size_t length) const override;
    size_t rewrite_local_header(const void *data, size_t length) override;
    std::optional<size_t> first_local_header_size() override;
    void make_room_for_record(size_t length) override;

    // Split mode 1: once an entry is complete, the split kept open for its
    // local header (an earlier split than the current one) is finished.
    void finish_local_header_split();

private:
    struct header_extent {
        uint64_t offset;
        size_t length;
    };
    // The local headers written so far, by split, in the order of their
    // offsets: a rewrite must keep the size of the header it replaces.
    std::map<uint64_t, std::vector<header_extent>> local_headers_;
    uint64_t output_offset_ = 0;

    void begin_local_header();
    void note_local_header(size_t length);
    FILE *rewrite_stream() const;
    size_t room_left() const;
    // A record of that length would go whole to the next split.
    bool record_moves_on(size_t length) const;
    size_t write_to_split(const unsigned char *data, size_t length);
    void roll_over();
    void open_new_split();
    void record_starts_split();
    void draw_global_dots(size_t length);
};

// Writes length bytes of the kind through the run's writer; returns how
// many were written (fewer only on a short write without splitting).
size_t write_archive_bytes(const void *data, size_t length, write_kind kind);

// Closes a finished split: with -s it waits in waiting_splits, with -sp it
// is moved to the name of split split_number of the output path now. Ends
// the run when it cannot.
void finish_split_file(uint64_t split_number, shared_stream stream, const std::string &temp_path);

// Split mode 1: finishes the split kept open for the local header of the
// entry just completed, when that is not the current split.
void finish_local_header_split();

// The name of split split_number (0 for the first) of an archive at path:
// the path with its last three characters replaced by "z" and the split
// number plus one in at least two digits. Ends the run with code 6 beyond
// 99999 splits.
std::string split_file_name(const std::string &path, uint64_t split_number);

// Creates a temporary file for the archive from the template "ziXXXXXX" in
// the -b directory, or else in the archive's directory; sets path to its
// name. Ends the run with code 10 when it cannot.
shared_stream create_temp_archive_file(std::string &path);

// True when no byte of the text is 0x80 or above; false for no text.
bool string_is_ascii(const char *text);

/*
 * Writes the new archive to temporary files and, with -s or -sp, cuts it into splits of split_size
 * bytes. write_archive_bytes is the path all written bytes take: it counts offsets within the
 * split and the whole archive, lets entry data run across splits, moves a header or record whole
 * to the next split, and calls roll_over to finish one split and open the next. Each local
 * header's split and offset are remembered so it can be rewritten; with -s its split stays open
 * until that rewrite or until a record starts a new split. Finished splits are queued with -s and
 * moved into place at once otherwise.
 */
#include "archive/archive_writer.h"

#include "archive/archive_tester.h"
#include "archive/split_prompt.h"
#include "frame/error_table.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "selection/own_files.h"
#include "util/exit_codes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr uint64_t max_splits = 99999;

bool split_mode_none() { return run.settings.split_mode != splitting::split && run.settings.split_mode != splitting::pause; }
bool split_mode_split() { return run.settings.split_mode == splitting::split; }
bool split_mode_pause() { return run.settings.split_mode == splitting::pause; }

// Splitting needs both a split mode and a positive split size.
bool splitting_on() { return !split_mode_none() && run.settings.split_size > 0; }

size_t put(const shared_stream &stream, const unsigned char *data, size_t length) {
    // Writes nothing and returns 0 for an empty piece or a missing stream.
    if (length == 0 || !stream)
        return 0;
    return fwrite(data, 1, length, stream.get());
}

// The directory part of a path: up to and including its last "/", or empty.
std::string directory_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

size_t archive_writer::room_left() const {
    const auto size = static_cast<uint64_t>(run.settings.split_size);
    // For example, split_size 1000 with 950 bytes written leaves 50, and 0 once the split is full.
    // The result is clamped to SIZE_MAX so it fits size_t.
    return split_bytes_written >= size ? 0 : static_cast<size_t>(std::min<uint64_t>(size - split_bytes_written, SIZE_MAX));
}

size_t archive_writer::write_archive_bytes(const void *data, size_t length, write_kind kind) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    // Everything but entry data is a record, which is never cut between splits.
    const bool record = kind != write_kind::data;
    if (kind == write_kind::local_header)
        begin_local_header();
    // A record that does not fit goes whole to the next split, unless this
    // split is still empty: a record larger than a whole split is written
    // whole where it is.
    size_t here = length;
    if (splitting_on() && length > room_left())
        here = record ? (split_bytes_written == 0 ? length : 0) : room_left();
    const bool counted_here = here == length;
    if (kind == write_kind::central_header) {
        // The first central header fixes where the directory starts: at the current offset, or at
        // offset 0 of the next split when that header will not fit here.
        if (central_dir_start_split == no_split) {
            central_dir_start_split = counted_here ? output_split_number : output_split_number + 1;
            central_dir_start_offset = counted_here ? split_bytes_written : 0;
        }
        ++central_entries_written;
        // Only headers that begin on the current split count here. A header moved to the next
        // split is counted after the roll-over.
        if (counted_here)
            ++central_entries_this_split;
    }

    size_t written = put(temp_archive_stream, bytes, here);
    split_bytes_written += written;
    if (!record)
        entry_data_bytes += written;
    size_t total = written;

    if (written < length) {
        // Without splitting, a short write returns its count as it is, after ending the run if the
        // stream shows an error.
        if (split_mode_none() || run.settings.split_size <= 0) {
            if (temp_archive_stream && ferror(temp_archive_stream.get()))
                engine_fail(code_write, "write error on zip file");
            output_offset_ += written;
            draw_global_dots(length);
            return written;
        }
        // Data run on split after split; a record goes whole to the next.
        size_t done = record ? 0 : written;
        // For example, split_size 100 with 60 bytes written and 250 bytes of data: 40 go here,
        // then 100, 100 and 10 on three new splits.
        while (done < length) {
            roll_over();
            size_t piece = length - done;
            if (!record)
                piece = std::min(piece, std::max<size_t>(room_left(), 1));
            if (kind == write_kind::central_header && !counted_here && done == 0)
                ++central_entries_this_split;
            const size_t put_now = write_to_split(bytes + done, piece);
            split_bytes_written += put_now;
            if (!record)
                entry_data_bytes += put_now;
            done += put_now;
        }
        total = record ? length : done;
        if (record)
            record_starts_split();
    }
    // When the header moved to a new split, record_starts_split has already pointed
    // local_header_split and local_header_offset there, so the extent is filed under its real
    // place.
    if (kind == write_kind::local_header)
        note_local_header(length);
    output_offset_ += total;
    draw_global_dots(length);
    return total;
}

void archive_writer::count_copied_bytes(uint64_t length, write_kind kind) {
    // Keeps the same counters as write_archive_bytes for bytes that reach the split some other
    // way, without writing anything or rolling over.
    if (kind == write_kind::local_header)
        begin_local_header();
    split_bytes_written += length;
    output_offset_ += length;
    if (kind == write_kind::data)
        entry_data_bytes += length;
    if (kind == write_kind::local_header)
        note_local_header(static_cast<size_t>(length));
}

void archive_writer::start_at(uint64_t offset) {
    split_bytes_written = offset;
    output_offset_ = offset;
}

bool archive_writer::rewind_to(uint64_t split_offset) {
    FILE *stream = temp_archive_stream.get();
    if (stream == nullptr || split_offset > split_bytes_written ||
        fseeko(stream, static_cast<off_t>(split_offset), SEEK_SET) != 0)
        return false;
    // Only moves back within the current split, and the archive-wide offset drops by the same
    // amount. For example, with 500 written, rewinding to 320 takes 180 off both.
    output_offset_ -= split_bytes_written - split_offset;
    split_bytes_written = split_offset;
    return true;
}

void archive_writer::begin_local_header() {
    entry_data_bytes = 0;
    // Sharing the stream lets the header's split stay open after roll_over replaces
    // temp_archive_stream.
    local_header_split_stream = temp_archive_stream;
    local_header_split = output_split_number;
    local_header_offset = split_bytes_written;
}

void archive_writer::note_local_header(size_t length) {
    std::vector<header_extent> &extents = local_headers_[local_header_split];
    // A header written over a place the run had written before (a dropped
    // copy) replaces what lay there.
    while (!extents.empty() && extents.back().offset >= local_header_offset)
        extents.pop_back();
    extents.push_back({local_header_offset, length});
}

FILE *archive_writer::rewrite_stream() const {
    // With -s the header may sit on an earlier split that is still open; otherwise rewriting goes
    // to the current stream.
    return split_mode_split() && local_header_split_stream ? local_header_split_stream.get()
                                                           : temp_archive_stream.get();
}

std::optional<size_t> archive_writer::first_local_header_size() {
    FILE *stream = rewrite_stream();
    const off_t position = stream != nullptr ? ftello(stream) : -1;
    if (position < 0)
        return std::nullopt;
    const uint64_t split = split_mode_split() && local_header_split_stream ? local_header_split : output_split_number;
    const auto found = local_headers_.find(split);
    if (found == local_headers_.end())
        return std::nullopt;
    const std::vector<header_extent> &extents = found->second;
    // Only an extent starting exactly at the stream's current position matches. For example,
    // position 4096 finds a header only if one began at offset 4096 of that split.
    const auto at = std::lower_bound(extents.begin(), extents.end(), static_cast<uint64_t>(position),
                                     [](const header_extent &extent, uint64_t offset) { return extent.offset < offset; });
    if (at == extents.end() || at->offset != static_cast<uint64_t>(position))
        return std::nullopt;
    return at->length;
}

// Writes a piece at the start of a new split. The split must take all of
// it: with -s a shortfall ends the run; with -sp the person is asked again
// where this split goes, and the piece is written to a fresh file there.
size_t archive_writer::write_to_split(const unsigned char *data, size_t length) {
    for (;;) {
        const size_t written = put(temp_archive_stream, data, length);
        if (written == length)
            return written;
        // With -s there is no second chance, and a split that cannot take its piece ends the run.
        if (!split_mode_pause())
            engine_fail(code_write, "Not enough room on disk");
        emit_warning("Not enough room on disk", "");
        // The short file is removed and its path cleared before asking, so the whole piece is
        // written again into the fresh file.
        temp_archive_stream.reset();
        unlink(temp_archive_path.c_str());
        temp_archive_path.clear();
        ask_split_write_path(output_split_number);
        open_new_split();
    }
}

void archive_writer::roll_over() {
    const engine_settings &settings = run.settings;
    const bool stream_error = temp_archive_stream && ferror(temp_archive_stream.get());
    // A write error is never taken for a full medium: the stream's buffer
    // lost bytes already counted as written, so the split is incomplete.
    if (split_mode_split() && stream_error)
        engine_fail(code_write, "Could not write split");
    if (split_mode_pause() && stream_error)
        engine_fail(code_write, "Not enough space to write split");

    // With -s, the split holding the open entry's local header is not finished. Its path moves to
    // local_header_split_path and its stream stays held through local_header_split_stream.
    if (split_mode_split() && local_header_split == output_split_number &&
        local_header_split_stream) {
        // The entry's local header will be rewritten: its split stays open.
        local_header_split_path.set_temporary(temp_archive_path.str());
        temp_archive_stream.reset();
        temp_archive_path.clear();
    } else {
        // Otherwise the header references to this split are dropped so it is not kept open through
        // them.
        if (local_header_split == output_split_number) {
            local_header_split_stream.reset();
            local_header_split_path.clear();
        }
        const std::string finished_path = temp_archive_path.str();
        finish_split_file(output_split_number, std::move(temp_archive_stream), finished_path);
        temp_archive_stream.reset();
        temp_archive_path.clear();
    }

    // The per-split counters are reset before the split number advances, so the new split starts
    // at offset 0.
    central_entries_this_split = 0;
    split_bytes_written = 0;
    ++output_split_number;

    // With -sp the person chooses where the next split goes before it is created.
    if (split_mode_pause()) {
        if (settings.split_bell)
            ring_bell();
        ask_split_write_path(output_split_number);
    }
    open_new_split();
}

void archive_writer::open_new_split() {
    std::string path;
    temp_archive_stream = create_temp_archive_file(path);
    temp_archive_path.set_temporary(std::move(path));
}

// A record that begins a new split: an entry kept open on an earlier split
// is complete now (with -s), and the new split holds what comes next.
void archive_writer::record_starts_split() {
    if (split_mode_split())
        finish_local_header_split();
    // The record lies at offset 0 of the new split, so later header bookkeeping points there.
    local_header_offset = 0;
    local_header_split = output_split_number;
    local_header_split_path.set_temporary(temp_archive_path.str());
    local_header_split_stream = temp_archive_stream;
}

void archive_writer::finish_local_header_split() {
    // There is nothing to finish when no split is kept or when the kept split is still the current
    // one.
    if (!local_header_split_stream || local_header_split == output_split_number)
        return;
    shared_stream kept = std::move(local_header_split_stream);
    local_header_split_stream.reset();
    // The path goes only once the split has its name: a failure removes it.
    const std::string kept_path = local_header_split_path.str();
    finish_split_file(local_header_split, std::move(kept), kept_path);
    local_header_split_path.clear();
}

size_t archive_writer::rewrite_local_header(const void *data, size_t length) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    if (split_mode_split() && local_header_split_stream) {
        const size_t written = put(local_header_split_stream, bytes, length);
        // With -s the kept split gets its rewritten header and is then finished.
        finish_local_header_split();
        return written;
    }
    return put(temp_archive_stream, bytes, length);
}

bool archive_writer::record_moves_on(size_t length) const {
    // A split with nothing written never moves a record on. For example, room 20 with 10 bytes
    // written moves a 30-byte record to the next split.
    return splitting_on() && length > room_left() && split_bytes_written != 0;
}

record_place archive_writer::place_of_record(size_t length) const {
    // Predicts the split and offset where write_archive_bytes will put a record of this length.
    if (record_moves_on(length))
        return {output_split_number + 1, 0};
    return {output_split_number, split_bytes_written};
}

void archive_writer::make_room_for_record(size_t length) {
    // Rolls over only when the record would move on anyway, so the record then starts the new
    // split.
    if (!record_moves_on(length))
        return;
    roll_over();
    record_starts_split();
}

void archive_writer::draw_global_dots(size_t length) {
    engine_settings &settings = run.settings;
    if (!settings.display_globaldots)
        return;
    if (settings.dot_size > 0) {
        // A dot_blocks of -1 means no dot line has begun yet, so a space opens the line.
        if (settings.dot_blocks == -1) {
            emit_screen_piece(" ");
            settings.dot_blocks = 1;
        }
        // A call counts as one block of its own size; small writes do not count.
        if (length > 1000) {
            // For example, with dot_size 10000 and 4000-byte writes: blocks go from 1 to 2, then
            // (2+1)*4000 = 12000 is not below 10000, so dot_blocks becomes 0 and a dot is drawn.
            // That gives a dot every second write.
            if ((static_cast<uint64_t>(settings.dot_blocks) + 1) * length < static_cast<uint64_t>(settings.dot_size))
                ++settings.dot_blocks;
            else
                settings.dot_blocks = 0;
        }
    }
    if (settings.dot_size != 0 && settings.dot_blocks == 0) {
        emit_screen_piece(".");
        settings.dot_blocks = 1;
    }
}

size_t write_archive_bytes(const void *data, size_t length, write_kind kind) {
    return run.output.write_archive_bytes(data, length, kind);
}

void finish_local_header_split() { run.output.finish_local_header_split(); }

std::string split_file_name(const std::string &path, uint64_t split_number) {
    if (split_number + 1 > max_splits)
        engine_fail(code_big, "More than 99999 splits needed");
    // The path's last three characters are replaced, so "a.zip" with split 4 gives "a.z05". A path
    // of fewer than three characters is replaced whole.
    const size_t keep = path.size() < 3 ? 0 : path.size() - 3;
    char number[24];
    snprintf(number, sizeof number, "z%02llu", static_cast<unsigned long long>(split_number + 1));
    return path.substr(0, keep) + number;
}

void finish_split_file(uint64_t split_number, shared_stream stream, const std::string &temp_path) {
    const std::string name = split_file_name(run.settings.out_path.value_or(""), split_number);
    if (run.settings.split_verbose)
        emit_message_line("        Closing split ", name.c_str());
    // A split that cannot be flushed is incomplete: never give it its name.
    if (stream && (fflush(stream.get()) != 0 || ferror(stream.get())))
        engine_fail(code_write, "Could not write split");
    stream.reset();
    // With -s the split is queued in waiting_splits under its final name; with -sp it is moved
    // into place at once.
    if (split_mode_split()) {
        run.output.waiting_splits.add(split_number, {temp_path, name});
        return;
    }
    replace_split_file(temp_path.c_str(), name.c_str());
}

shared_stream create_temp_archive_file(std::string &path) {
    const engine_settings &settings = run.settings;
    std::string directory;
    if (settings.temp_dir) {
        directory = *settings.temp_dir;
        // A slash is added when missing, so "tmp" gives "tmp/ziXXXXXX".
        if (directory.empty() || directory.back() != '/')
            directory += '/';
    } else {
        // An archive name without a slash gives an empty directory, so the temporary file goes in
        // the current directory.
        directory = directory_of(settings.archive_name.value_or(""));
    }
    path = directory + "ziXXXXXX";
    // mkstemp replaces the X's in path with a unique name and creates the file, so path names the
    // real file afterwards.
    const int fd = mkstemp(path.data());
    if (fd < 0)
        engine_fail(code_temp, path.c_str());
    FILE *stream = fdopen(fd, "w");
    if (stream == nullptr) {
        // When the descriptor cannot become a stream, the file is closed and removed before the
        // run ends, so it is not left behind.
        close(fd);
        unlink(path.c_str());
        engine_fail(code_temp, path.c_str());
    }
    note_own_file(fd);
    return make_shared_stream(stream);
}

bool string_is_ascii(const char *text) {
    if (text == nullptr)
        return false;
    // A null pointer is not ASCII and an empty string is. Any byte of 0x80 or more makes the
    // answer false.
    for (const char *p = text; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    return true;
}

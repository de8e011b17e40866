// What the record writers need of the archive being written: the one
// writer of archive bytes and where the output stands. The archive writer
// (archive/archive_writer.h) is the only implementation; the record writers
// reach it through this interface, so the format layer knows no run state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

// What a write carries. Records (every kind but data) are never divided
// between two splits.
enum class write_kind : int {
    data = 0,            // entry data, the encryption header, copied data, the spanning marker
    local_header = 1,    // begins a new entry
    central_header = 2,  // counted in the central directory
    other_record = 3,    // a data descriptor, or all end records in one piece
};

// Where the output stands. The archive writer moves these as it writes;
// the record writers read them and keep the Zip64 flags.
struct output_position {
    // Bytes written to the current split (to the whole output when not
    // splitting), and the number of that split, 0 for the first.
    uint64_t split_bytes_written = 0;
    uint64_t output_split_number = 0;
    // Where the local header of the entry being written lies, and how many
    // data bytes followed it so far (the entry's compressed size).
    uint64_t local_header_split = 0;
    uint64_t local_header_offset = 0;
    uint64_t entry_data_bytes = 0;
    // The central directory as written so far.
    static constexpr uint64_t no_split = UINT64_MAX;
    uint64_t central_dir_start_split = no_split;
    uint64_t central_dir_start_offset = 0;
    uint64_t central_entries_this_split = 0;
    uint64_t central_entries_written = 0;

    // The entry now written or read uses Zip64 sizes.
    bool entry_needs_zip64 = false;
    // A rewritten local header needed Zip64: the end records get the Zip64
    // end record and locator.
    bool archive_needs_zip64 = false;
    // Where the end records began.
    uint64_t zip64_end_record_split = 0;
    uint64_t zip64_end_record_offset = 0;
};

// Where a record begins: its split and the offset within it.
struct record_place {
    uint64_t split = 0;
    uint64_t offset = 0;
};

class record_sink : public output_position {
public:
    virtual ~record_sink() = default;
    // Writes length bytes; returns how many were written. A record lands
    // whole on one split.
    virtual size_t write_archive_bytes(const void *data, size_t length, write_kind kind) = 0;
    // Where a record of length bytes written next would begin (on the next
    // split when it does not fit the room left on this one).
    virtual record_place place_of_record(size_t length) const = 0;
    // Writes a rewritten local header of the current entry with one plain
    // write at the position its caller set, on the split that holds the
    // header; that split is finished when it is an earlier one. Returns the
    // bytes written.
    virtual size_t rewrite_local_header(const void *data, size_t length) = 0;
    // The size of the local header first written where a rewrite now goes,
    // or nothing when no header of this run began there.
    virtual std::optional<size_t> first_local_header_size() = 0;
    // Moves to the next split now when a record of length bytes would not
    // fit into the room left, so the caller can fill in where it lies.
    virtual void make_room_for_record(size_t length) = 0;

protected:
    record_sink() = default;
    record_sink(const record_sink &) = default;
    record_sink &operator=(const record_sink &) = default;
    record_sink(record_sink &&) = default;
    record_sink &operator=(record_sink &&) = default;
};

// Where the data of an entry that carries a data descriptor end, when
// nothing but the bytes themselves tells: each place behind the data that
// may hold the descriptor is judged by what lies there and after it.
//
// Writers differ: the descriptor may begin with its signature or not, and
// its sizes may take 4 or 8 bytes whatever the local header says (a
// streaming writer that forces Zip64 may leave the header without a Zip64
// field, or put one there with 8-byte sizes behind it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// What the local header says of the entry whose data are searched.
struct descriptor_expectation {
    bool zip64 = false;      // a Zip64 field: 8-byte sizes are the usual kind
    bool stored = false;     // method 0: the data are the entry itself
    bool encrypted = false;  // 12 bytes of encryption header before the data
};

// The descriptor a place holds.
struct found_descriptor {
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
    size_t length = 0;  // its bytes, signature included
};

// The bytes after a place that its judgement reads at most: the longest
// descriptor and the signature of the record that follows it.
inline constexpr size_t descriptor_window = 28;

// A quick test before the judgement: whether the place at `at` (available
// bytes from it) may hold a descriptor for data_bytes bytes of data.
bool may_hold_descriptor(const unsigned char *at, size_t available, uint64_t data_bytes);

// Judges the place whose bytes begin the window, data_bytes bytes of data
// before it; reaches_end says the input ends with the window, which then may
// be shorter than descriptor_window. data_crc gives the CRC-32 of those
// data; it is asked only for stored entries that are not encrypted.
//
// A descriptor with its signature is taken when its compressed size is the
// count of data bytes; one without it only when, besides, a record
// signature or the end of the input follows it and its other values agree
// with the data. When both widths of sizes fit, the one that agrees with
// the data and is followed by a record wins, then the one the header
// expects.
std::optional<found_descriptor> judge_descriptor_place(std::span<const unsigned char> window, bool reaches_end,
                                                       uint64_t data_bytes, const descriptor_expectation &expected,
                                                       const std::function<uint32_t()> &data_crc);

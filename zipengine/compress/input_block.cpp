#include "compress/input_block.h"

#include "frame/run_state.h"
#include "platform/data_checks.h"
#include "util/run_failure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <libdeflate.h>
#include <unistd.h>

namespace {

constexpr unsigned char cr = 0x0D;
constexpr unsigned char lf = 0x0A;
constexpr unsigned char ctrl_z = 0x1A;

// One read(2), retried when a signal cuts it short: >0 bytes, 0 at the end,
// -1 on failure.
ssize_t read_some(int fd, unsigned char *buffer, size_t size) {
    for (;;) {
        ssize_t got = read(fd, buffer, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

} // namespace

void input_file_reader::start(int fd) {
    *this = input_file_reader{};
    input_fd = fd;
}

// Reads the judged block whole (a pipe may give it in pieces) and judges
// the file on it. False when the first read fails.
bool input_file_reader::judge_first_block(line_ends mode) {
    std::vector<unsigned char> block(mode == line_ends::lf_to_crlf ? lf_to_crlf_judged_block
                                                                   : crlf_to_lf_judged_block);
    size_t have = 0;
    while (have < block.size()) {
        const ssize_t got = read_some(input_fd, block.data() + have, block.size() - have);
        if (got < 0 && have == 0)
            return false;
        if (got <= 0)
            break;
        have += static_cast<size_t>(got);
    }
    block.resize(have);
    judged_block = std::move(block);
    judged_block_used = 0;
    // An empty file is left undecided, as no block was read.
    if (have > 0)
        file_is_binary = buffer_is_text(judged_block.data(), have) ? 0 : 1;
    return true;
}

ssize_t input_file_reader::read_raw(unsigned char *buffer, size_t size) {
    const size_t kept = judged_block.size() - judged_block_used;
    if (kept == 0)
        return read_some(input_fd, buffer, size);
    const size_t taken = std::min(kept, size);
    memcpy(buffer, judged_block.data() + judged_block_used, taken);
    judged_block_used += taken;
    return static_cast<ssize_t>(taken);
}

size_t input_file_reader::read_block(line_ends mode, unsigned char *buffer, size_t size) {
    if (size == 0)
        return 0;
    size_t got;
    if (size < 2 && mode != line_ends::keep && !pending_out) {
        // A translated pair may not fit one byte: keep its second half.
        unsigned char pair[2];
        got = read_translated(mode, pair, 2);
        if (got == 2)
            pending_out = pair[1];
        if (got != 0 && got != input_read_failed) {
            buffer[0] = pair[0];
            got = 1;
        }
    } else if (pending_out) {
        buffer[0] = *pending_out;
        pending_out.reset();
        got = 1;
    } else {
        got = read_translated(mode, buffer, size);
    }
    if (got == 0 || got == input_read_failed)
        return got;
    // zlib's CRC-32, by libdeflate's faster routine.
    entry_crc = static_cast<uint32_t>(libdeflate_crc32(entry_crc, buffer, got));
    uint64_t before = entry_bytes_read;
    entry_bytes_read += got;
    if (static_cast<int64_t>(entry_bytes_read) < static_cast<int64_t>(before))
        throw run_failure{code_big, "overflow in byte count", 0};
    return got;
}

bool input_file_reader::may_translate(line_ends mode) {
    if (mode == line_ends::keep)
        return false;
    if (file_is_binary == -1 && judged_block.empty())
        judge_first_block(mode);
    return file_is_binary != 1;
}

size_t input_file_reader::read_translated(line_ends mode, unsigned char *buffer, size_t size) {
    if (mode != line_ends::keep && file_is_binary == -1 && judged_block.empty() && !judge_first_block(mode))
        return input_read_failed;
    switch (mode) {
    case line_ends::lf_to_crlf:
        return read_lf_to_crlf(buffer, size);
    case line_ends::crlf_to_lf:
        return read_crlf_to_lf(buffer, size);
    case line_ends::keep:
        break;
    }
    ssize_t got = read_some(input_fd, buffer, size);
    return got < 0 ? input_read_failed : static_cast<size_t>(got);
}

size_t input_file_reader::read_lf_to_crlf(unsigned char *buffer, size_t size) {
    // Half a buffer of raw bytes, read into its upper half, expands into
    // the whole buffer; expanding from the front never overtakes the raw
    // byte still to be read.
    size_t half = size / 2;
    unsigned char *raw = buffer + half;
    ssize_t got = read_raw(raw, half);
    if (got <= 0)
        return got < 0 ? input_read_failed : 0;
    size_t length = static_cast<size_t>(got);
    if (file_is_binary) {
        memmove(buffer, raw, length);
        return length;
    }
    size_t out = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = raw[i];
        if (byte == lf)
            buffer[out++] = cr;
        buffer[out++] = byte;
    }
    return out;
}

size_t input_file_reader::read_crlf_to_lf(unsigned char *buffer, size_t size) {
    for (;;) {
        size_t have = 0;
        if (held_raw) {
            buffer[0] = *held_raw;
            held_raw.reset();
            have = 1;
        }
        ssize_t got = 0;
        if (size > have)
            got = read_raw(buffer + have, size - have);
        else {
            // One byte of room, taken by the held byte: look one byte ahead.
            unsigned char next;
            got = read_raw(&next, 1);
            if (got < 0)
                return input_read_failed;
            if (got == 0)
                return buffer[0] == ctrl_z && file_is_binary == 0 ? 0 : 1;
            if (buffer[0] == cr && next == lf) {
                buffer[0] = lf;
                return 1;
            }
            held_raw = next;
            return 1;
        }
        if (got < 0)
            return input_read_failed;
        size_t length = have + static_cast<size_t>(got);
        if (got == 0) {
            // End of the file: a held CR stays, a held Ctrl-Z goes.
            if (have == 1 && buffer[0] == ctrl_z && file_is_binary == 0)
                return 0;
            return have;
        }
        if (file_is_binary)
            return length;
        unsigned char last = buffer[length - 1];
        if (last == cr || last == ctrl_z) {
            held_raw = last;
            --length;
        }
        size_t out = 0;
        for (size_t i = 0; i < length; ++i) {
            if (buffer[i] == cr && i + 1 < length && buffer[i + 1] == lf)
                continue;
            buffer[out++] = buffer[i];
        }
        if (out > 0)
            return out;
    }
}

size_t read_input_block(unsigned char *buffer, size_t size) {
    return run.compression.input.read_block(run.settings.line_end_mode, buffer, size);
}

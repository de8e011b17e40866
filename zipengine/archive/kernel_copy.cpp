#include "archive/kernel_copy.h"

#include "frame/run_frame.h"
#include "frame/run_signals.h"
#include "frame/run_state.h"
#include "platform/file_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

// Between pieces of this size a long copy looks for an interrupt.
constexpr uint64_t copy_piece = uint64_t{1} << 28;

bool plain_file(FILE *stream, struct stat &status) {
    return stream != nullptr && fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::optional<uint64_t> kernel_copy_source_size(archive_input &input) {
    const engine_settings &settings = run.settings;
    const archive_writer &output = run.output;
    const bool splitting = settings.split_mode != splitting::none && settings.split_size > 0;
    if (output.kernel_copy_refused || run.output_run.to_stdout || splitting || settings.display_globaldots)
        return std::nullopt;
    struct stat in_status {}, out_status {};
    if (!plain_file(input.stream(), in_status) || !plain_file(output.temp_archive_stream.get(), out_status))
        return std::nullopt;
    // Grown in place, the archive is its own output: overlapping ranges
    // of one file are the buffered copy's.
    if (in_status.st_dev == out_status.st_dev && in_status.st_ino == out_status.st_ino)
        return std::nullopt;
    return static_cast<uint64_t>(in_status.st_size);
}

uint64_t copy_archive_data_in_kernel(archive_input &input, uint64_t length) {
    const std::optional<uint64_t> source_size = length == 0 ? std::nullopt : kernel_copy_source_size(input);
    if (!source_size)
        return 0;
    FILE *in = input.stream();
    FILE *out = run.output.temp_archive_stream.get();
    // What the output's buffer holds goes first. A failure here must end
    // the run now: the stream may have dropped those bytes.
    if (fflush(out) != 0)
        engine_fail(code_write, "write error on zip file");
    const off_t in_start = ftello(in);
    if (in_start < 0)
        return 0;
    const off_t out_start = ftello(out);
    if (out_start < 0 || *source_size <= static_cast<uint64_t>(in_start))
        return 0;
    const uint64_t wanted = std::min(length, *source_size - static_cast<uint64_t>(in_start));

    loff_t in_offset = in_start, out_offset = out_start;
    uint64_t copied = 0;
    while (copied < wanted) {
        if (copied > 0)
            check_interrupt();
        const size_t chunk = static_cast<size_t>(std::min(wanted - copied, copy_piece));
        const ssize_t n = copy_file_range(fileno(in), &in_offset, fileno(out), &out_offset, chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && kernel_copy_refused(errno))
            run.output.kernel_copy_refused = true;
        if (n <= 0)
            break;
        copied += static_cast<uint64_t>(n);
    }
    // Both streams go on from where the kernel left them.
    if (fseeko(in, in_start + static_cast<off_t>(copied), SEEK_SET) != 0)
        engine_fail(code_read, "seek failed on the archive being read");
    if (fseeko(out, out_start + static_cast<off_t>(copied), SEEK_SET) != 0)
        engine_fail(code_write, "seek failed on output file");
    return copied;
}

#include "archive/kernel_copy.h"

#include "frame/run_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

bool plain_file(int fd, struct stat &status) { return fstat(fd, &status) == 0 && S_ISREG(status.st_mode); }

}  // namespace

uint64_t copy_archive_data_in_kernel(archive_input &input, uint64_t length) {
    const engine_settings &settings = run.settings;
    archive_writer &output = run.output;
    FILE *in = input.stream();
    FILE *out = output.temp_archive_stream.get();
    const bool splitting = settings.split_mode != splitting::none && settings.split_size > 0;
    if (length == 0 || in == nullptr || out == nullptr || splitting || settings.display_globaldots)
        return 0;
    struct stat in_status {}, out_status {};
    if (!plain_file(fileno(in), in_status) || !plain_file(fileno(out), out_status))
        return 0;
    const off_t in_start = ftello(in);
    if (in_start < 0 || fflush(out) != 0)
        return 0;
    const off_t out_start = ftello(out);
    if (out_start < 0 || in_status.st_size <= in_start)
        return 0;
    const uint64_t wanted = std::min<uint64_t>(length, static_cast<uint64_t>(in_status.st_size - in_start));

    loff_t in_offset = in_start, out_offset = out_start;
    uint64_t copied = 0;
    while (copied < wanted) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(wanted - copied, 1u << 30));
        const ssize_t n = copy_file_range(fileno(in), &in_offset, fileno(out), &out_offset, chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        copied += static_cast<uint64_t>(n);
    }
    // Both streams go on from where the kernel left them.
    if (fseeko(in, in_start + static_cast<off_t>(copied), SEEK_SET) != 0 ||
        fseeko(out, out_start + static_cast<off_t>(copied), SEEK_SET) != 0)
        return copied;
    output.split_bytes_written += copied;
    output.entry_data_bytes += copied;
    return copied;
}

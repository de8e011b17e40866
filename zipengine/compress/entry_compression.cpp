#include "compress/entry_compression.h"

#include "frame/run_frame.h"
#include "frame/run_state.h"

#include <memory>
#include <zlib.h>

int compress_entry(zip_entry &) { engine_fail(code_comperr, "entry compression is not built yet"); }

int stream_is_seekable(FILE *stream) {
    off_t position = ftello(stream);
    return position >= 0 && fseeko(stream, position, SEEK_SET) == 0 ? 1 : 0;
}

int compression_percent(uint64_t in, uint64_t out) {
    if (in == 0)
        return 0;
    int64_t saving = static_cast<int64_t>(in) - static_cast<int64_t>(out);
    return static_cast<int>((saving * 200 / static_cast<int64_t>(in) + 1) / 2);
}

void release_deflate(bool report_failure) {
    std::unique_ptr<entry_deflater> deflater = std::move(run.compression.deflater);
    if (!deflater)
        return;
    int result = deflater->end();
    if (report_failure && result != Z_OK && result != Z_DATA_ERROR)
        engine_error("zlib deflateEnd failed");
}

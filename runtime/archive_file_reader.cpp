// Archive bytes through pread on a native file, or through Tcl.
#include "archive_file_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Tcl_Read takes an int count; pread is kept to pieces of the same size.
constexpr int64_t largestRead = int64_t{1} << 30;

}  // namespace

ArchiveFileReader::ArchiveFileReader(Tcl_Channel channel) : channel_(channel) {
    ClientData handle = nullptr;
    if (std::strcmp(Tcl_GetChannelType(channel)->typeName, "file") == 0 &&
        Tcl_GetChannelHandle(channel, TCL_READABLE, &handle) == TCL_OK) {
        // A file channel's handle carries its descriptor in the pointer's bits.
        file_ = static_cast<int>(reinterpret_cast<intptr_t>(handle));
    }
}

bool ArchiveFileReader::Seek(int64_t position) {
    if (file_ >= 0) {
        // Only the position is kept; pread takes it with each call, so the descriptor's own offset
        // never moves.
        if (position < 0) return false;
        position_ = position;
        return true;
    }
    // Tcl_Seek returns the position reached, or -1 on failure.
    return Tcl_Seek(channel_, position, SEEK_SET) == position;
}

int64_t ArchiveFileReader::Read(unsigned char *destination, int64_t count) {
    int64_t got = 0;
    if (file_ >= 0) {
        while (got < count) {
            const auto piece = static_cast<std::size_t>(std::min(count - got, largestRead));
            const ssize_t n = pread(file_, destination + got, piece, position_ + got);
            // An interrupted read is tried again; 0 means end of file, and a failure stops the
            // loop.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        position_ += got;
        return got;
    }
    while (got < count) {
        const int piece = static_cast<int>(std::min(count - got, largestRead));
        const int n = Tcl_Read(channel_, reinterpret_cast<char *>(destination + got), piece);
        if (n <= 0) break;
        got += n;
        // A short piece means the channel had no more to give.
        if (n < piece) break;
    }
    return got;
}

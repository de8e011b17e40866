// Reading an archive file's bytes in large pieces. When the archive's
// channel is a native file, the pieces are read with pread on its
// descriptor: Tcl's channel buffers would copy every byte once more, which
// costs more than anything done with the bytes. Any other channel (an
// archive inside a mounted archive, another file system) is read through
// Tcl.
#pragma once
#include <tcl.h>

#include <cstdint>

class ArchiveFileReader {
public:
    ArchiveFileReader() = default;
    explicit ArchiveFileReader(Tcl_Channel channel);

    // Where the next read starts; false when the channel cannot go there.
    bool Seek(int64_t position);
    // Up to `count` bytes into `destination`; fewer at the end of the file
    // or on a failed read (which counts as none read).
    int64_t Read(unsigned char *destination, int64_t count);

private:
    Tcl_Channel channel_ = nullptr;
    int file_ = -1;         // the native descriptor, or -1
    int64_t position_ = 0;  // for the native descriptor
};

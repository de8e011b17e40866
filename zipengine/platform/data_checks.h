// Checks on data and streams made before compressing an entry.
#pragma once
#include <cstddef>
#include <cstdio>

// 1 when the block looks like text: a printable byte (0x20 and above) and
// no control byte other than BEL..CR, Ctrl-Z and ESC. An empty block, and a
// block of line ends alone, count as binary (0).
int buffer_is_text(const unsigned char *buffer, std::size_t length);

// 1 when the stream can be moved back one byte and forward again (it ends
// where it was); no stream gives 1. A stream at position 0 gives 0.
int file_is_seekable(std::FILE *stream);

/*
 * Decides whether a data block is text from the values of its bytes alone, and tests whether a
 * stdio stream can seek by stepping it back one byte and then forward one byte.
 */
#include "platform/data_checks.h"

#include <sys/types.h>

int buffer_is_text(const unsigned char *buffer, std::size_t length) {
    bool printable_seen = false;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char byte = buffer[i];
        // Every byte from 32 up, 0x80 to 0xFF included, counts as printable.
        if (byte >= 32)
            printable_seen = true;
        else if (!((byte >= 7 && byte <= 13) || byte == 26 || byte == 27))
            return 0;
    }
    return printable_seen ? 1 : 0;
}

int file_is_seekable(std::FILE *stream) {
    if (!stream) return 1;
    if (fseeko(stream, -1, SEEK_CUR) != 0) return 0;
    off_t position = ftello(stream);
    if (position < 0) return 0;
    if (fseeko(stream, 1, SEEK_CUR) != 0) return 0;
    return ftello(stream) == position + 1 ? 1 : 0;
}

#include "archive_password_data.h"
#include "trad_crypt.h"

// The password exists only as two masked byte arrays generated from the
// build setting; the volatile reads keep the compiler from folding them
// back into one literal.
char *build_archive_password(char *buffer) {
    for (int i = 0; i < archive_password_length; ++i) {
        const int at = archive_password_order[i];
        buffer[at] = static_cast<char>(archive_password_masked[i] ^ archive_password_mask[i]);
    }
    buffer[archive_password_length] = '\0';
    return buffer;
}

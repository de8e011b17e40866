/*
 * Zeroes a held secret's bytes with explicit_bzero, then empties it.
 */
#include "util/wiped_text.h"

#include <string.h>

void wipe_text(std::optional<std::string> &text) {
    if (text)
        explicit_bzero(text->data(), text->size());
    text.reset();
}

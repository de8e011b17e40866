// Texts that held a secret (a password): their bytes are overwritten
// before the memory goes back.
#pragma once
#include <string.h>

#include <optional>
#include <string>

inline void wipe_text(std::optional<std::string> &text) {
    if (text)
        explicit_bzero(text->data(), text->size());
    text.reset();
}

// Texts that held a secret (a password): their bytes are overwritten
// before the memory goes back.
#pragma once
#include <optional>
#include <string>

void wipe_text(std::optional<std::string> &text);

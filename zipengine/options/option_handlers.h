// One handler per option id: what each option does to the settings.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

// One option as the parser returned it.
struct option_use {
    uint64_t id;
    std::optional<std::string> value;  // owned: moved into a setting or dropped
    bool negated;
};

// Acts on one option; an id without a handler ends the run.
void handle_option(option_use &use);

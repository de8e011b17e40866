// Entry data for the compression tests: bytes that do not shrink, and text
// that deflates well.
#pragma once
#include <random>
#include <string>

inline std::string random_bytes(size_t length, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(length, '\0');
    for (char &c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

inline std::string text_bytes(size_t length) {
    std::string text;
    for (unsigned i = 0; text.size() < length; ++i)
        text += "line " + std::to_string(i * 7919 % 100003) + " of a text that deflates well\n";
    text.resize(length);
    return text;
}

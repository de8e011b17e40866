// Byte-wise name comparison and the binary search over the entry list's
// sorted lookup arrays.
#pragma once
#include <cstddef>

// 0 when equal, else the difference of the first differing bytes taken as
// unsigned values (a's minus b's); a prefix compares lower.
int compare_names(const char *a, const char *b);

// Binary search over slots sorted by compare(key, slot value): negative when
// the key sorts before the slot's entry. Returns the address of a slot that
// compares equal, or nullptr.
template <class Slot, class Key, class Compare>
Slot *binary_search_entries(const Key &key, Slot *slots, std::size_t count, Compare compare) {
    std::size_t low = 0;
    std::size_t high = count;  // one past the last slot still in play
    while (low < high) {
        std::size_t middle = low + (high - 1 - low) / 2;
        int order = compare(key, slots[middle]);
        if (order < 0)
            high = middle;
        else if (order > 0)
            low = middle + 1;
        else
            return &slots[middle];
    }
    return nullptr;
}

/*
 * Walks both names while their bytes agree; the first differing byte, possibly a terminating 0,
 * decides.
 */
#include "names/name_compare.h"

int compare_names(const char *a, const char *b) {
    const auto *p = reinterpret_cast<const unsigned char *>(a);
    const auto *q = reinterpret_cast<const unsigned char *>(b);
    while (*p && *p == *q) {
        ++p;
        ++q;
    }
    return static_cast<int>(*p) - static_cast<int>(*q);
}

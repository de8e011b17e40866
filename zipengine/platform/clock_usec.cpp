/*
 * Reads gettimeofday and folds seconds and microseconds into one microsecond count.
 */
#include "platform/clock_usec.h"

#include <sys/time.h>

uint64_t clock_usec() {
    struct timeval now {};
    gettimeofday(&now, nullptr);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_usec);
}

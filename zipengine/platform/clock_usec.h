// The wall clock in microseconds, for the progress display.
#pragma once
#include <cstdint>

// seconds * 1000000 + microseconds of gettimeofday.
uint64_t clock_usec();

// The MS-DOS date-time of the ZIP format: bits 25-31 year - 1980, 21-24
// month, 16-20 day, 11-15 hour, 5-10 minute, 0-4 seconds / 2, in local time.
#pragma once
#include <cstdint>
#include <ctime>

// 1980-01-01 00:00:00, which stands for every earlier date.
inline constexpr uint64_t earliest_dos_time = 0x00210000;
// 2107-12-31 23:59:58, which stands for every later date.
inline constexpr uint64_t latest_dos_time =
    (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;

time_t unix_time_from_dos(uint64_t dos_time);
// Rounds up to an even second first.
uint64_t dos_time_from_unix(time_t unix_time);
// month 1-12, second 0-59.
uint64_t dos_time_from_fields(int year, int month, int day, int hour, int minute, int second);

// Sets the access and modification time of the file to that moment.
void set_file_dos_time(const char *path, uint64_t dos_time);

/*
 * Converts between the packed MS-DOS date-time of ZIP headers and time_t through the C library's
 * local-time calls, and stamps files with a stored moment. Conversions clamp to the years the
 * 7-bit field can hold and to its 2-second step.
 */
#include "format/dos_time.h"

#include <sys/stat.h>
#include <fcntl.h>

#include <limits>

// Unpacks each bit field into struct tm: for earliest_dos_time, 0x00210000, the day is 1, month
// field 1 gives tm_mon 0, and year field 0 gives 1980.
time_t unix_time_from_dos(uint64_t dos_time) {
    struct tm fields {};
    fields.tm_sec = static_cast<int>(2 * (dos_time & 0x1F));
    fields.tm_min = static_cast<int>((dos_time >> 5) & 0x3F);
    fields.tm_hour = static_cast<int>((dos_time >> 11) & 0x1F);
    fields.tm_mday = static_cast<int>((dos_time >> 16) & 0x1F);
    fields.tm_mon = static_cast<int>((dos_time >> 21) & 0x0F) - 1;
    fields.tm_year = static_cast<int>((dos_time >> 25) & 0x7F) + 1980 - 1900;
    fields.tm_isdst = -1;  // let the conversion find daylight-saving time
    return mktime(&fields);
}

uint64_t dos_time_from_fields(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980) return earliest_dos_time;
    // The year field holds 7 bits.
    if (year > 2107) return latest_dos_time;
    return (static_cast<uint64_t>(year - 1980) << 25) | (static_cast<uint64_t>(month) << 21) |
           (static_cast<uint64_t>(day) << 16) | (static_cast<uint64_t>(hour) << 11) |
           (static_cast<uint64_t>(minute) << 5) | static_cast<uint64_t>(second / 2);
}

uint64_t dos_time_from_unix(time_t unix_time) {
    // The latest time_t cannot round up; it breaks down to no date anyway.
    time_t even = unix_time < std::numeric_limits<time_t>::max()
                      ? (unix_time + 1) & ~static_cast<time_t>(1)
                      : unix_time;
    struct tm fields {};
    // A time with no local date falls back to the current time, and to 1980 when even that fails.
    if (!localtime_r(&even, &fields)) {
        time_t now = (time(nullptr) + 1) & ~static_cast<time_t>(1);
        if (!localtime_r(&now, &fields)) return earliest_dos_time;
    }
    return dos_time_from_fields(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                                fields.tm_hour, fields.tm_min, fields.tm_sec);
}

void set_file_dos_time(const char *path, uint64_t dos_time) {
    struct timespec times[2];
    // Access and modification get the same moment, and a failing utimensat is ignored.
    times[0].tv_sec = times[1].tv_sec = unix_time_from_dos(dos_time);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    (void)utimensat(AT_FDCWD, path, times, 0);
}

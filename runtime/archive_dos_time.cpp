// MS-DOS date and time stamps of archive members as seconds since the epoch.
#include "archive_mount.h"

#include <ctime>

int64_t DosStampToTime(unsigned dosDate, unsigned dosTime) {
    // Today's broken-down local time is the template; mktime normalises
    // out-of-range fields (a zero date is 30 November 1979).
    const std::time_t now = std::time(nullptr);
    std::tm stamp{};
    localtime_r(&now, &stamp);
    stamp.tm_isdst = -1;
    stamp.tm_year = static_cast<int>((dosDate >> 9) & 0x7F) + 80;
    stamp.tm_mon = static_cast<int>((dosDate >> 5) & 0x0F) - 1;
    stamp.tm_mday = static_cast<int>(dosDate & 0x1F);
    stamp.tm_hour = static_cast<int>((dosTime >> 11) & 0x1F);
    stamp.tm_min = static_cast<int>((dosTime >> 5) & 0x3F);
    stamp.tm_sec = static_cast<int>(dosTime & 0x1F) * 2;
    return static_cast<int64_t>(std::mktime(&stamp));
}

// MS-DOS date and time stamps of archive members as seconds since the epoch.
#include "archive_mount.h"

#include <ctime>

namespace {

long LocalOffsetAt(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

}  // namespace

int64_t DosStampToTime(unsigned dosDate, unsigned dosTime) {
    std::tm stamp{};
    stamp.tm_year = static_cast<int>((dosDate >> 9) & 0x7F) + 80;
    stamp.tm_mon = static_cast<int>((dosDate >> 5) & 0x0F) - 1;
    stamp.tm_mday = static_cast<int>(dosDate & 0x1F);
    stamp.tm_hour = static_cast<int>((dosTime >> 11) & 0x1F);
    stamp.tm_min = static_cast<int>((dosTime >> 5) & 0x3F);
    stamp.tm_sec = static_cast<int>(dosTime & 0x1F) * 2;
    // The stamp is local time; out-of-range fields carry over as in mktime
    // (a zero date is 30 November 1979). mktime itself re-reads the time
    // zone on every call, which a mount of many members cannot afford: the
    // local offset comes from localtime_r instead, settled at the instant
    // it applies to.
    const std::time_t asUtc = timegm(&stamp);
    std::time_t t = asUtc - LocalOffsetAt(asUtc);
    t = asUtc - LocalOffsetAt(t);
    return static_cast<int64_t>(t);
}

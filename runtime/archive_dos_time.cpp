// MS-DOS date and time stamps of archive members as seconds since the epoch.
#include "archive_mount.h"

#include <ctime>

namespace {

long LocalOffsetAt(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

// The conversion and the two offsets it took: the offset at the stamp read
// as UTC, and the offset at the instant that first guess gives.
struct LocalConversion {
    int64_t time;
    long firstOffset;
    long secondOffset;
};

LocalConversion ConvertLocal(unsigned dosDate, unsigned dosTime) {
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
    const long first = LocalOffsetAt(asUtc);
    const long second = LocalOffsetAt(asUtc - first);
    return {static_cast<int64_t>(asUtc - second), first, second};
}

}  // namespace

int64_t DosStampToTime(unsigned dosDate, unsigned dosTime) { return ConvertLocal(dosDate, dosTime).time; }

int64_t DosStampConverter::Convert(unsigned dosDate, unsigned dosTime) {
    const unsigned hour = (dosTime >> 11) & 0x1F;
    const unsigned minute = (dosTime >> 5) & 0x3F;
    const unsigned seconds = (dosTime & 0x1F) * 2;
    // Fields out of range carry into the next day.
    if (hour > 23 || minute > 59 || seconds > 59) return DosStampToTime(dosDate, dosTime);
    if (!days_) days_ = std::make_unique<Day[]>(std::size_t{1} << dayBits);
    Day &day = days_[(dosDate * 0x9E3779B1u) >> (32 - dayBits)];
    if (day.date != dosDate) {
        // Offsets change at most once within a day: when the two offsets
        // are the same at the day's first and last stamp, they hold for
        // every stamp between, and the conversion only counts seconds.
        const LocalConversion first = ConvertLocal(dosDate, 0);
        const LocalConversion last = ConvertLocal(dosDate, (23u << 11) | (59u << 5) | 29u);
        day.date = dosDate;
        day.start = first.time;
        day.uniform = first.firstOffset == last.firstOffset && first.secondOffset == last.secondOffset;
    }
    if (!day.uniform) return DosStampToTime(dosDate, dosTime);
    return day.start + hour * 3600 + minute * 60 + seconds;
}

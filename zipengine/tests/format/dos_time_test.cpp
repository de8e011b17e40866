/*
 * Tests the conversion between Unix times and DOS date-time values. The tests cover rounding to
 * even seconds, clamping to the first and last times that can be held, use of the local zone,
 * round trips, and stamping a file. time_zone pins TZ for one test, and utc builds the expected
 * Unix times, which do not depend on that zone.
 */
#include "format/dos_time.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "support/scratch_dir.h"

namespace {

// Pins the time zone for one test and puts the previous one back.
class time_zone {
public:
    // Saves any earlier TZ first. tzset makes the C library read TZ again; without it, local
    // conversions could keep the old zone.
    explicit time_zone(const char *tz) {
        const char *old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    // Puts back the saved TZ, or removes it if none was set, so later tests see the zone they
    // started with.
    ~time_zone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

// A central European zone with summer time, written out so no zone
// database is needed.
constexpr const char *central_europe = "CET-1CEST,M3.5.0,M10.5.0/3";

// timegm reads the fields as UTC whatever zone is pinned.
time_t utc(int year, int month, int day, int hour, int minute, int second) {
    struct tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return timegm(&fields);
}

// DOS times step in two seconds, so an odd Unix second rounds up. Times before 1980, 0 included,
// clamp to earliest_dos_time, and times past 2107 clamp to latest_dos_time.
TEST(DosTime, FromUnixTable) {
    time_zone zone("UTC");
    struct Case {
        time_t unix_time;
        uint64_t dos;
    } cases[] = {
        {utc(2020, 5, 26, 14, 30, 43), 0x50BA73D6},  // second rounded up to 44
        {utc(2020, 5, 26, 14, 30, 44), 0x50BA73D6},
        {utc(1975, 6, 1, 0, 0, 0), earliest_dos_time},
        {utc(1979, 12, 31, 23, 59, 59), 0x00210000},  // rounds up to 1980 exactly
        {utc(1980, 1, 1, 0, 0, 0), 0x00210000},
        {utc(2107, 12, 31, 23, 59, 58), latest_dos_time},
        {utc(2108, 1, 1, 0, 0, 0), latest_dos_time},
        {utc(2200, 7, 4, 12, 0, 0), latest_dos_time},
        {0, earliest_dos_time},
    };
    for (const auto &c : cases) EXPECT_EQ(dos_time_from_unix(c.unix_time), c.dos) << c.unix_time;
    EXPECT_EQ(latest_dos_time, 0xFF9FBF7Du);
}

TEST(DosTime, FromUnixUsesLocalTime) {
    time_zone zone(central_europe);
    // 12:30:43 UTC is 14:30:43 summer time in May.
    EXPECT_EQ(dos_time_from_unix(utc(2020, 5, 26, 12, 30, 43)), 0x50BA73D6u);
    // 13:30 UTC in January is 14:30 standard time.
    EXPECT_EQ(dos_time_from_unix(utc(2020, 1, 26, 13, 30, 0)),
              dos_time_from_fields(2020, 1, 26, 14, 30, 0));
}

// A time too far out to break down stands for now, and the largest
// time_t, which a file on tmpfs can carry, must not overflow on rounding.
TEST(DosTime, TimesBeyondTheCalendarGiveTheCurrentTime) {
    time_zone zone("UTC");
    for (time_t t : {std::numeric_limits<time_t>::max(), std::numeric_limits<time_t>::max() - 1,
                     std::numeric_limits<time_t>::min()}) {
        SCOPED_TRACE(t);
        time_t before = time(nullptr);
        time_t shown = unix_time_from_dos(dos_time_from_unix(t));
        time_t after = time(nullptr);
        // The window around the two clock reads leaves room for the two-second rounding.
        EXPECT_GE(shown, before - 1);
        EXPECT_LE(shown, after + 2);
    }
}

// Unlike dos_time_from_unix, an odd second here gives the value of the second before it (45 as
// 44), and 1979-12-31 23:59:59 clamps to earliest_dos_time rather than rounding up.
TEST(DosTime, FromFields) {
    EXPECT_EQ(dos_time_from_fields(2020, 5, 26, 14, 30, 44), 0x50BA73D6u);
    EXPECT_EQ(dos_time_from_fields(2020, 5, 26, 14, 30, 45), 0x50BA73D6u);
    EXPECT_EQ(dos_time_from_fields(1979, 12, 31, 23, 59, 59), earliest_dos_time);
    EXPECT_EQ(dos_time_from_fields(1980, 1, 1, 0, 0, 0), earliest_dos_time);
    EXPECT_EQ(dos_time_from_fields(2107, 12, 31, 23, 59, 58), latest_dos_time);
    EXPECT_EQ(dos_time_from_fields(2300, 1, 1, 0, 0, 0), latest_dos_time);
}

TEST(DosTime, ToUnixBothWays) {
    for (const char *tz : {"UTC", central_europe}) {
        time_zone zone(tz);
        SCOPED_TRACE(tz);
        // Only even seconds, so each one comes back exactly in both zones; 2038-01-19 03:14:08 is
        // one second past the largest 32-bit signed time_t.
        for (time_t t : {utc(2020, 5, 26, 12, 30, 44), utc(2020, 1, 1, 0, 0, 0),
                         utc(1980, 1, 1, 12, 0, 0), utc(2038, 1, 19, 3, 14, 8),
                         utc(2100, 10, 20, 0, 0, 2)}) {
            EXPECT_EQ(unix_time_from_dos(dos_time_from_unix(t)), t);
        }
    }
    time_zone zone("UTC");
    EXPECT_EQ(unix_time_from_dos(0x50BA73D6), utc(2020, 5, 26, 14, 30, 44));
    EXPECT_EQ(unix_time_from_dos(latest_dos_time), utc(2107, 12, 31, 23, 59, 58));
}

TEST(DosTime, SetFileDosTimeSetsBothTimes) {
    time_zone zone(central_europe);
    scratch_dir dir;
    std::string file = dir.write("f", "x");
    // With summer time two hours ahead, this value reads back as 12:30:44 UTC, the value
    // FromUnixUsesLocalTime maps 12:30:43 UTC to.
    set_file_dos_time(file.c_str(), 0x50BA73D6);
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, utc(2020, 5, 26, 12, 30, 44));
    EXPECT_EQ(status.st_atime, utc(2020, 5, 26, 12, 30, 44));
}

}  // namespace

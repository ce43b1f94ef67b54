/*
 * Checks the calendar arithmetic and text formatting of DateTime and the readings of TimeSpan. An
 * instant is a count of ticks from the start of 1970, 10,000 to the millisecond and negative
 * before it, and Subtract turns two instants into a span cut to whole milliseconds. Expected
 * values are partly worked by hand and partly taken from the system's date program, which covers
 * the calendar conversions. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "telemetry/data/date_time.h"
#include "telemetry/data/time_span.h"
#include "testsupport/testsupport.h"

using Kinetrax::DateTime;
using Kinetrax::TimeSpan;

namespace {

DateTime atSeconds(int64_t seconds, int millis = 0) {
    return DateTime::FromTicks(seconds * DateTime::kTicksPerSecond + millis * DateTime::kTicksPerMillisecond);
}

TEST(DateTimeTest, CivilDatesAndDifferences) {
    EXPECT_EQ(DateTime(1970, 1, 1).GetTicks(), 0);
    EXPECT_EQ(DateTime(2000, 1, 31).Subtract(DateTime(2000, 1, 30)).getTotalSeconds(), 86400);
    // Half a second before 1970 is -0.5 * 10,000,000 = -5,000,000 ticks.
    EXPECT_EQ(DateTime(1969, 12, 31, 23, 59, 59, 500).GetTicks(), -5000000);
    // 2000 is a leap year, so 29 February lies between the two dates and makes it two days.
    EXPECT_EQ(DateTime(2000, 3, 1).Subtract(DateTime(2000, 2, 28)).getTotalSeconds(), 2 * 86400.0);
    // The difference truncates to whole milliseconds.
    const DateTime a = DateTime::FromTicks(19999), b = DateTime::FromTicks(0);
    // 19,999 ticks are 1.9999 ms and give 1 ms, or 1000 microseconds. The reversed difference
    // gives -1000: the cut goes towards zero, where rounding down would give -2000.
    EXPECT_EQ(a.Subtract(b).getMicroseconds(), 1000);
    EXPECT_EQ(b.Subtract(a).getMicroseconds(), -1000);
}

TEST(DateTimeTest, AddSecondsMovesWholeMillisecondsIn64Bits) {
    const DateTime start(2020, 5, 17, 8, 30, 0, 0);
    EXPECT_EQ(start.AddSeconds(1.0009)->GetTicks() - start.GetTicks(), 1000 * DateTime::kTicksPerMillisecond);
    // -1.9 ms becomes -1 ms, again towards zero.
    EXPECT_EQ(start.AddSeconds(-0.0019)->GetTicks() - start.GetTicks(), -1 * DateTime::kTicksPerMillisecond);
    // 30 days is past the 32-bit millisecond range; 100 years past 32-bit seconds too.
    EXPECT_EQ(start.AddSeconds(30 * 86400.0)->Subtract(start).getTotalSeconds(), 30 * 86400.0);
    // 4,102,444,800 is above 2,147,483,647, the largest signed 32-bit value.
    EXPECT_EQ(DateTime(1970, 1, 1).AddSeconds(4102444800.0)->ToString("%Y-%m-%d"), "2100-01-01");
    // NaN moves nothing. Converting NaN to an integer is undefined in C++, so it has to be caught
    // before the conversion.
    EXPECT_EQ(start.AddSeconds(std::nan(""))->GetTicks(), start.GetTicks());
    // The original is unchanged, and a clone is its own instant.
    EXPECT_EQ(start.ToString("%H:%M"), "08:30");
    EXPECT_EQ(start.Clone()->GetTicks(), start.GetTicks());
}

TEST(DateTimeTest, AssignmentTakesACopyOfTheInstant) {
    DateTime target;
    EXPECT_FALSE(target.HasValue());
    const DateTime source(2001, 2, 3);
    // A copy-constructed value is reassigned below. If that assignment wrote through to an instant
    // shared with source, source would read 1999.
    DateTime shared = source;
    target = source;
    EXPECT_EQ(target.GetTicks(), source.GetTicks());
    shared = DateTime(1999, 1, 1);
    EXPECT_EQ(source.ToString("%Y"), "2001");
    EXPECT_EQ(target.ToString("%Y"), "2001");
}

TEST(DateTimeTest, MillisecondsAndFractionalSecondsIncludingBefore1970) {
    EXPECT_EQ(DateTime(2000, 1, 1, 12, 0, 5, 300).getMillisecond(), 300);
    // The tick count here is -15,000,000, and C++ remainder by one second gives -5,000,000, which
    // is -500 ms. The expected 500 counts from the start of the second instead.
    EXPECT_EQ(atSeconds(-2, 500).getMillisecond(), 500);
    struct Case {
        DateTime when;
        std::string format, text;
    };
    // The fraction codes follow %S directly. With one decimal the seconds come out as 05.3, with
    // two as 5.05 without the leading zero. A doubled percent sign gives one, and a lone one at
    // the end is kept.
    const std::vector<Case> cases = {
        {DateTime(2000, 1, 1, 12, 0, 5, 300), "%H:%M:%S.1f", "12:00:05.3"},
        {DateTime(2000, 1, 1, 12, 0, 5, 50), "%M:%S.2f", "00:5.05"},
        {DateTime(2000, 1, 1, 12, 0, 5, 300), "%S", "05"},
        {DateTime(2000, 1, 1, 12, 0, 5, 300), "%.3f s", "5.300 s"},
        {atSeconds(-2, 500), "%Y-%m-%d %H:%M:%S.1f", "1969-12-31 23:59:58.5"},
        // Template text: only floating conversions are formatted; the rest is copied.
        {DateTime(2000, 1, 1, 12, 0, 5, 300), "%s %*d %S.1f", "%s %*d 05.3"},
        {DateTime(2000, 1, 1, 12, 0, 5, 300), "%Ld %p%% %", "%Ld PM% %"},
        {DateTime(2000, 1, 1, 12, 0, 5, 300), "%#-8.1f|", "5.3     |"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.when.ToString(c.format), c.text) << c.format;
}

TEST(DateTimeTest, ToStringCutsAt1999Characters) {
    const DateTime when(2000, 1, 1, 0, 0, 7, 0);
    EXPECT_EQ(when.ToString(std::string(2500, 'x')).size(), 1999u);
    // The huge width runs into the same limit as long plain text.
    EXPECT_EQ(when.ToString("%99999999.1f").size(), 1999u);
}

TEST(DateTimeTest, ConversionsMatchTheSystemDateProgram) {
    if (!kztest::haveProgram("date"))
        GTEST_SKIP() << "no date program";
    const std::string format = "%Y %m %d %H %M %S %a %b %p %j %Z %z|%A %B %e %I %y %u %w";
    // The instants include both ends of 29 February 2000, a date before 1970, the first second
    // past the signed 32-bit range and the start of 2100, which is no leap year.
    const std::vector<int64_t> instants = {0,         951782400,  951868799,  1234567890,
                                           -31536000, 2147483648, 4102444800, 1700000000 + 43200};
    for (int64_t s : instants) {
        // LC_ALL=C fixes the day and month names to English and -u fixes the zone to UTC, so the
        // comparison does not depend on the machine's settings.
        kztest::CommandResult r =
            kztest::runCommand({"env", "LC_ALL=C", "date", "-u", "-d", "@" + std::to_string(s), "+" + format});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::string expected = r.output;
        if (!expected.empty() && expected.back() == '\n')
            expected.pop_back();
        // The 999 ms must not round the seconds up: whole-second conversions cut.
        EXPECT_EQ(atSeconds(s, 999).ToString(format), expected) << s;
    }
}

TEST(TimeSpanTest, ReadsOfPositiveAndNegativeSpans) {
    struct Case {
        double seconds;
        double totalSeconds;
        int64_t minutes, secondsPart;
    };
    // Minutes and seconds are parts, not totals: 3725.5 s is 1 h 2 min 5.5 s and gives 2 and 5.
    // Both parts carry the sign, so -61 s gives -1 and -1. Anything below a millisecond is
    // dropped, so 1.2345 reads 1.234.
    const std::vector<Case> cases = {
        {3725.5, 3725.5, 2, 5},
        {-61, -61, -1, -1},
        {0.0009, 0, 0, 0},
        {1.2345, 1.234, 0, 1},
        // Past 68 years the 64-bit span still holds.
        {2.5e9, 2.5e9, (2500000000LL % 3600) / 60, 2500000000LL % 60},
    };
    for (const Case& c : cases) {
        const TimeSpan span(c.seconds);
        EXPECT_DOUBLE_EQ(span.getTotalSeconds(), c.totalSeconds) << c.seconds;
        EXPECT_EQ(span.getMinutes(), c.minutes) << c.seconds;
        EXPECT_EQ(span.getSeconds(), c.secondsPart) << c.seconds;
    }
    // The totals keep their fraction, unlike the parts above.
    EXPECT_DOUBLE_EQ(TimeSpan(5400).getTotalHours(), 1.5);
    EXPECT_DOUBLE_EQ(TimeSpan(90).getTotalMinutes(), 1.5);
    EXPECT_EQ(TimeSpan().getMicroseconds(), 0);
    EXPECT_EQ(TimeSpan(std::nan("")).getMicroseconds(), 0);
}

}  // namespace

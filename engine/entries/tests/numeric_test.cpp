/*
 * Checks the engine's number helpers and its timecode formatter against fixed tables and against
 * two outside references: a Python process for "%.5g" text and libavutil for timecodes. The
 * numeric half covers snapping, rounding, line intersection and turning doubles into fractions,
 * with NaN and values beyond the integer types among the inputs. The timecode half builds lists of
 * frame numbers, formats them both ways and compares the strings. The tests share no state, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "engine/entries/numeric.h"
#include "engine/entries/timecode.h"
#include "entries_test_util.h"

namespace {

// Within the tolerance of 1e-5 a value becomes its nearest integer, otherwise it comes back
// unchanged: 2.9999999 is 1e-7 away from 3 and snaps, 3.4 stays. 1e300 and 2^63 do not fit
// int64_t, so a plain cast through that type would be undefined; they must return as they came.
TEST(EngineNumeric, SnapToInteger) {
    const struct {
        double x, expected;
    } cases[] = {{2.9999999, 3},  {3.0000001, 3}, {3.4, 3.4},     {0.000001, 0},     {-2.9999999, -3},
                 {-3.0000001, -3}, {-0.000001, 0}, {-3.4, -3.4},   {0, 0},            {1e300, 1e300},
                 {-1e300, -1e300}, {9223372036854775808.0, 9223372036854775808.0}};
    for (const auto& c : cases) EXPECT_EQ(c.expected, snapToInteger(c.x, 1e-5)) << c.x;
    EXPECT_TRUE(std::isnan(snapToInteger(std::nan(""), 1e-5)));
}

TEST(EngineNumeric, RoundingToIntegers) {
    EXPECT_EQ(2u, ceilToUnsigned(2.0));
    EXPECT_EQ(3u, ceilToUnsigned(2.1));
    EXPECT_EQ(0u, ceilToUnsigned(0.0));
    EXPECT_EQ(4294967295u, ceilToUnsigned(4294967294.5));
    // Out of range and NaN stay defined (UBSan watches the conversions).
    EXPECT_EQ(0u, ceilToUnsigned(std::nan("")));
    ceilToUnsigned(1e300);
    ceilToUnsigned(-1e300);
    // A half rounds up (2.5 gives 3, where round-half-to-even would give 2), negative and NaN
    // input gives 0, and a value too large for int64_t stops at INT64_MAX.
    EXPECT_EQ(3, roundNonNegative(2.5));
    EXPECT_EQ(0, roundNonNegative(-2.5));
    EXPECT_EQ(0, roundNonNegative(std::nan("")));
    EXPECT_EQ(INT64_MAX, roundNonNegative(1e300));

    // The rows fit position * (count - 1), rounded to the nearest: 0.05 * 9 = 0.45 gives 0, 0.06 *
    // 9 = 0.54 gives 1, and 1.0 gives the last index, 9. A count of 0 or a negative position gives
    // 0. The top is not clamped to the last index: 1e300 yields INT64_MAX, so a caller needing a
    // real frame must keep the position at 1 or below.
    const struct {
        double x;
        uint32_t count;
        int64_t index;
    } frames[] = {{1.0, 10, 9}, {0.05, 10, 0}, {0.06, 10, 1}, {0.5, 0, 0}, {-0.2, 10, 0}, {1e300, 10, INT64_MAX}};
    for (const auto& f : frames) EXPECT_EQ(f.index, normalizedToFrameIndex(f.x, f.count)) << f.x << " " << f.count;
}

TEST(EngineNumeric, IntersectLines) {
    double x = 0, y = 0;
    // The first eight arguments are two points for each line. The lines (0,0)-(2,1) and
    // (2,1)-(4,0) share the point (2,1).
    ASSERT_EQ(kTROk, intersectLines(0, 0, 2, 1, 2, 1, 4, 0, &x, &y));
    EXPECT_DOUBLE_EQ(2, x);
    EXPECT_DOUBLE_EQ(1, y);
    // A vertical line meets a rising one (its slope is large, not infinite).
    ASSERT_EQ(kTROk, intersectLines(1, 0, 1, 5, 0, 0, 2, 2, &x, &y));
    EXPECT_NEAR(1, x, 1e-6);
    EXPECT_NEAR(1, y, 1e-6);
    // Two parallel lines (both of slope 1 here) give kTRFailed, while a line given by two equal
    // points or a null output gives kTRBadArgument, so callers can tell the cases apart.
    EXPECT_EQ(kTRFailed, intersectLines(0, 0, 1, 1, 0, 1, 1, 2, &x, &y));
    EXPECT_EQ(kTRBadArgument, intersectLines(1, 1, 1, 1, 0, 1, 1, 2, &x, &y));
    EXPECT_EQ(kTRBadArgument, intersectLines(0, 0, 2, 1, 2, 1, 4, 0, &x, nullptr));
    EXPECT_EQ(kTRBadArgument, intersectLines(0, 0, 2, 1, 2, 1, 4, 0, nullptr, &y));
    EXPECT_EQ(6.0, multiplyDouble(2, 3));
}

// The denominator is a power of ten taken from the value's "%.5g" text, and the numerator is the
// value times that power, cut rather than rounded. 0.0333667 shows as 0.033367, so the denominator
// is 10^6 and 33366.7 becomes 33366. Fractions are not reduced: 0.04 stays 4/100.
TEST(EngineNumeric, RationalizeTruncatesAfterTheShownDecimals) {
    const struct {
        double value;
        uint64_t num, den;
    } cases[] = {{1.0, 1, 1},         {2.0, 2, 1},        {100000.0, 100000, 1}, {0.04, 4, 100},
                 {59.94, 5994, 100},  {29.97, 2997, 100}, {23.976023976, 23976, 1000},
                 {0.0333667, 33366, 1000000}, {1.0 / 3, 33333, 100000}, {0.5, 5, 10}, {0.0, 0, 1}};
    for (const auto& c : cases) {
        uint64_t n = 0, d = 0;
        ASSERT_EQ(kTROk, rationalizeDouble64(c.value, &n, &d)) << c.value;
        EXPECT_EQ(c.num, n) << c.value;
        EXPECT_EQ(c.den, d) << c.value;
        // The pairs in the table fit 32 bits, so the narrow form must return them without any
        // halving.
        uint32_t n32 = 0, d32 = 0;
        ASSERT_EQ(kTROk, rationalizeDouble(c.value, &n32, &d32));
        EXPECT_EQ(c.num, n32);
        EXPECT_EQ(c.den, d32);
    }
}

TEST(EngineNumeric, RationalizePowerOfTenFollowsFiveDigitText) {
    const double values[] = {29.97, 23.976023976, 0.0333667, 100000.0, 1e-05, 123456.7, 0.00012345, 7.0};
    // Python prints one line for each value in array order, which lets the loop below pair lines
    // with values. Seventeen significant digits make Python parse exactly the same double.
    std::ostringstream program;
    for (double v : values) program << "print('%.5g' % " << std::setprecision(17) << v << ")\n";
    std::istringstream texts(runPython(program.str()));
    for (double v : values) {
        std::string text;
        ASSERT_TRUE(std::getline(texts, text));
        const size_t dot = text.find('.');
        uint64_t expected = 1;
        // Every character after the point counts, exponent included: 123456.7 shows as 1.2346e+05,
        // and the eight characters "2346e+05" give 10^8. Text without a point, such as 1e-05,
        // 1e+05 or 7, leaves the denominator at 1.
        if (dot != std::string::npos)
            for (size_t i = dot + 1; i < text.size(); ++i) expected *= 10;
        uint64_t n = 0, d = 0;
        ASSERT_EQ(kTROk, rationalizeDouble64(v, &n, &d));
        EXPECT_EQ(expected, d) << v << " shown as " << text;
    }
}

TEST(EngineNumeric, RationalizeRefusalsAndHalving) {
    uint64_t n = 0, d = 0;
    // 1e30 is finite, but its numerator would not fit 64 bits.
    for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e30})
        EXPECT_EQ(kTRBadArgument, rationalizeDouble64(bad, &n, &d)) << bad;
    EXPECT_EQ(kTRBadArgument, rationalizeDouble64(1.5, &n, nullptr));
    uint32_t n32 = 0, d32 = 0;
    EXPECT_EQ(kTRBadArgument, rationalizeDouble(-2, &n32, &d32));
    // 123456789.123 shows as 1.2346e+08: 10^8 scales it past 32 bits, and
    // both halve together (the ratio then holds only roughly).
    ASSERT_EQ(kTROk, rationalizeDouble64(123456789.123, &n, &d));
    ASSERT_GT(n, 0xffffffffull);
    ASSERT_EQ(kTROk, rationalizeDouble(123456789.123, &n32, &d32));
    // Finds the smallest common shift that brings both numbers into 32 bits. Here n is about
    // 1.23e16, so 22 shifts are needed, and d falls from 100000000 to 23.
    int shifts = 0;
    while ((n >> shifts) > 0xffffffffull || (d >> shifts) > 0xffffffffull) ++shifts;
    EXPECT_EQ(n >> shifts, n32);
    EXPECT_EQ(d >> shifts, d32);
}

// libavutil's text with our separators: "HH:MM:SS;FF" becomes "HH:MM:SS:FF".
std::string libavTimecode(int num, int den, bool drop, int frame) {
    AVTimecode tc;
    if (av_timecode_init(&tc, AVRational{num, den}, drop ? AV_TIMECODE_FLAG_DROPFRAME : 0, 0, nullptr) < 0)
        return "init failed";
    char buf[AV_TIMECODE_STR_SIZE];
    std::string s = av_timecode_make_string(&tc, buf, frame);
    for (char& c : s)
        if (c == ';') c = ':';
    return s;
}

// The first frame of every minute of one day, with its neighbours.
std::vector<uint32_t> minuteBoundaries(uint32_t fps, bool drop) {
    std::vector<uint32_t> frames;
    const uint32_t dropped = drop ? 2 * fps / 30 : 0;
    const uint32_t minute = fps * 60, tenMinutes = minute * 10 - 9 * dropped;
    for (uint32_t m = 0; m < 24 * 60; ++m) {
        const uint32_t f = m / 10 * tenMinutes + (m % 10 ? minute + (m % 10 - 1) * (minute - dropped) : 0);
        for (uint32_t d : {f - 1, f, f + 1})
            if (f || d == 0 || d == 1) frames.push_back(d);
    }
    return frames;
}

TEST(EngineTimecode, MatchesLibavutil) {
    // formatTimecode takes the rate first (1001, 30000), libavutil the fraction 30000/1001, so
    // both orders are listed. fps is the whole number the frames are counted on, 30 for 29.97.
    const struct {
        uint32_t rate, scale;
        bool drop;
        int num, den;
        uint32_t fps;
    } configs[] = {{1001, 30000, false, 30000, 1001, 30}, {1001, 30000, true, 30000, 1001, 30},
                   {1001, 60000, false, 60000, 1001, 60}, {1001, 60000, true, 60000, 1001, 60},
                   {1, 25, false, 25, 1, 25},             {1, 60, false, 60, 1, 60}};
    std::mt19937 random(39);
    for (const auto& c : configs) {
        SCOPED_TRACE(testing::Message() << c.scale << "/" << c.rate << (c.drop ? " drop" : ""));
        std::vector<uint32_t> frames = minuteBoundaries(c.fps, c.drop);
        // The margin of 200 keeps the random frames without drop below 24 hours, where the
        // engine's hours wrap: at 30 the largest is 2591800 of 2592000.
        std::uniform_int_distribution<uint32_t> day(0, c.fps * 86400 - 200);
        for (int i = 0; i < 1000; ++i) frames.push_back(day(random));
        for (uint32_t f : frames)
            ASSERT_EQ(libavTimecode(c.num, c.den, c.drop, int(f)), formatTimecode(c.rate, c.scale, f, c.drop, 0, 0, 0, 0))
                << "frame " << f;
    }
}

TEST(EngineTimecode, BasesAndRollovers) {
    EXPECT_EQ("00:01:00:00", formatTimecode(1, 30, 1800, false, 0, 0, 0, 0));
    // Bases: 29.97 counts on 30; 12 and 1 frames a second both on 12.
    EXPECT_EQ("00:00:01:00", formatTimecode(1001, 30000, 30, false, 0, 0, 0, 0));
    EXPECT_EQ("00:00:01:00", formatTimecode(1, 12, 12, false, 0, 0, 0, 0));
    EXPECT_EQ("00:00:01:00", formatTimecode(1, 1, 12, false, 0, 0, 0, 0));
    // 480 frames a second count on 240 at half the position.
    EXPECT_EQ("00:00:01:00", formatTimecode(1, 480, 480, false, 0, 0, 0, 0));
    EXPECT_EQ("00:00:00:120", formatTimecode(1, 480, 240, false, 0, 0, 0, 0));
    EXPECT_EQ("00:00:00:239", formatTimecode(1, 240, 239, false, 0, 0, 0, 0));
    // Hours wrap without drop frame; with it 25 hours cannot be shown.
    EXPECT_EQ("00:00:00:00", formatTimecode(1, 30, 30 * 3600 * 24, false, 0, 0, 0, 0));
    // 107892 is one drop-frame hour at 29.97, six blocks of 17982 frames.
    EXPECT_EQ("24:00:00:00", formatTimecode(1001, 30000, 107892 * 24, true, 0, 0, 0, 0));
    EXPECT_EQ("", formatTimecode(1001, 30000, 107892 * 25, true, 0, 0, 0, 0));
    // Frame 1800 takes number 02 because 00 and 01 are skipped in minute one. Frame 17982 opens
    // minute ten, where nothing is skipped.
    EXPECT_EQ("00:01:00:02", formatTimecode(1001, 30000, 1800, true, 0, 0, 0, 0));
    EXPECT_EQ("00:10:00:00", formatTimecode(1001, 30000, 17982, true, 0, 0, 0, 0));
    // One hour at 59.94 with drop frame is one hour.
    EXPECT_EQ("01:00:00:00", formatTimecode(1001, 60000, 215784, true, 0, 0, 0, 0));
    EXPECT_EQ("", formatTimecode(0, 30, 10, false, 0, 0, 0, 0));
    // Start texts; a lone number is hours.
    EXPECT_EQ("01:00:00:05", formatTimecode(1, 30, 5, false, "01:00:00:00"));
    EXPECT_EQ("05:00:00:00", formatTimecode(1, 30, 0, false, "5"));
    EXPECT_EQ("00:00:00:05", formatTimecode(1, 30, 5, false, ""));
    EXPECT_EQ("01:02:03:04", formatTimecode(1001, 30000, 0, true, "01:02:03:04"));
    // A negative start hour counts back from the frame.
    EXPECT_EQ("00:00:00:00", formatTimecode(1, 25, 25 * 3600, false, -1, 0, 0, 0));
}

}  // namespace

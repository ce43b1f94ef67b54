#pragma once
// An instant in ticks of 100 ns since 1970-01-01 00:00:00, proleptic Gregorian,
// always read as UTC. A value handle: copies share one implementation, and no
// operation changes an existing instant, so shared handles are safe to read
// from several threads.
#include <chrono>
#include <cstdint>
#include <memory>
#include <ratio>
#include <string>

#include "telemetry/data/time_span.h"

namespace Kinetrax {

class DateTimeImpl {
public:
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, Ticks>;

    DateTimeImpl() = default;
    explicit DateTimeImpl(TimePoint point) : timePoint(std::make_shared<const TimePoint>(point)) {}

    // Empty for a default-constructed DateTime that was never assigned.
    std::shared_ptr<const TimePoint> timePoint;
};

class DateTime {
public:
    static constexpr int64_t kTicksPerMillisecond = 10000;
    static constexpr int64_t kTicksPerSecond = 10000000;
    static constexpr int64_t kTicksPerDay = 864000000000LL;

    // No instant yet: only a target to assign to (reads answer tick 0).
    DateTime();
    // Midnight of the civil date; the year is taken as 16 bits, month and day
    // as 8 bits, without a range check.
    DateTime(int year, int month, int day);
    DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);
    DateTime(const DateTime&) = default;
    // Takes a copy of the other's instant; handles that shared this one's
    // implementation keep theirs.
    DateTime& operator=(const DateTime& other);

    static DateTime FromTicks(int64_t ticks);
    int64_t GetTicks() const;
    bool HasValue() const { return m_impl->timePoint != nullptr; }

    // (this - other) in whole milliseconds, truncated toward zero.
    TimeSpan Subtract(const DateTime& other) const;
    // A new instant moved by the seconds' whole milliseconds (truncated toward
    // zero, in 64 bits); a value that is not a number moves nothing. Not through
    // a 32-bit integer: its range ends after 24.8 days of milliseconds, and a
    // longer move (a date column of a long recording) would land weeks off.
    std::shared_ptr<DateTime> AddSeconds(double seconds) const;
    std::shared_ptr<DateTime> Clone() const;
    // strftime-like conversions of the date library on the whole second, then
    // one pass that formats every floating conversion ("%04.1f") with the
    // seconds and their fraction. "%S.1f" and "%S.2f" show tenths and
    // hundredths of the seconds; other '%' sequences are copied, never
    // interpreted. At most 1999 characters.
    std::string ToString(const std::string& format) const;
    // 0 to 999.
    int getMillisecond() const;

private:
    explicit DateTime(std::shared_ptr<DateTimeImpl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<DateTimeImpl> m_impl;
};

}  // namespace Kinetrax

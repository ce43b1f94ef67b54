/*
 * Holds a point in time as a 64-bit tick count and builds, moves, subtracts and formats it.
 * Arithmetic goes through GetTicks and FromTicks and works in whole milliseconds. Formatting takes
 * two passes: the date library first expands the calendar fields for the whole second, then the
 * floating conversions left in the text are filled with the seconds including their fraction.
 */
#include "telemetry/data/date_time.h"

#include <date/date.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>

#include "engine_detail.h"
#include "telemetry/data/string_helper.h"

namespace Kinetrax {

namespace {

// Longest text ToString returns; the buffer below has one more char for the closing zero.
constexpr size_t kMaxDateText = 1999;
// Moves beyond this many milliseconds (about 29,000 years) are clamped, which
// keeps every tick count inside 64 bits.
constexpr double kMaxMoveMillis = 9.0e14;

// The test for '\0' is needed because strchr also finds the terminator of its own string.
bool isFloatConversion(char c) { return c != '\0' && std::strchr("fFeEgGaA", c) != nullptr; }

// Formats one floating conversion of the template with the value. The conversion is
// rebuilt from its checked parts (flags, digits, one conversion letter), so
// exactly one double is consumed.
std::string formatFloatConversion(const std::string& flags, int width, int precision, char conversion, double value) {
    std::string format = "%" + flags;
    if (width >= 0)
        format += std::to_string(width);
    if (precision >= 0)
        format += "." + std::to_string(precision);
    format += conversion;
    char buffer[kMaxDateText + 1];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // snprintf cuts text longer than the buffer but still ends it with a zero, so a cut result can
    // be used as it is.
    int n = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
#pragma GCC diagnostic pop
    return n < 0 ? std::string() : std::string(buffer);
}

// Reads digits at i (none gives -1); values past the text limit are clamped,
// as the output is cut there anyway.
int readCount(const std::string& text, size_t& i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return -1;
    long value = 0;
    // Digits are consumed even after the value stops growing, so the caller goes on behind the
    // number. "12345" is read whole and gives 1999, and a very long run of digits can't overflow.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (value <= long(kMaxDateText))
            value = value * 10 + (text[i] - '0');
        ++i;
    }
    return int(value > long(kMaxDateText) ? long(kMaxDateText) : value);
}

// The second pass of ToString: only "%%" and floating conversions (flags,
// width, precision, then one of fFeEgGaA) are interpreted; any other '%'
// sequence, '*' widths included, is copied as it stands.
std::string formatSecondsPass(const std::string& text, double seconds) {
    // snprintf takes its decimal sign from the current locale, so the scope has to last for the
    // whole pass.
    detail::ClassicLocaleScope classic;
    std::string out;
    size_t i = 0;
    while (i < text.size() && out.size() < kMaxDateText) {
        char c = text[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        size_t j = i + 1;
        std::string flags;
        while (j < text.size() && std::string("-+ #0").find(text[j]) != std::string::npos) {
            // Repeated flags are kept once, which bounds the rebuilt format to five flags.
            if (flags.find(text[j]) == std::string::npos)
                flags += text[j];
            ++j;
        }
        // For "%04.1f" the flags are "0", the width 4 and the precision 1, so 7.5 seconds come out
        // as "07.5".
        int width = readCount(text, j);
        int precision = -1;
        if (j < text.size() && text[j] == '.') {
            ++j;
            precision = readCount(text, j);
            if (precision < 0)
                precision = 0;  // "%.f" means precision 0, as in printf
        }
        if (j < text.size() && isFloatConversion(text[j])) {
            out += formatFloatConversion(flags, width, precision, text[j], seconds);
            i = j + 1;
        } else {
            // Just the '%' is copied; the characters after it are read again as plain text, so
            // "%d" stays "%d".
            out += '%';
            ++i;
        }
    }
    // The loop tests the length before each step, and one wide conversion can still carry the text
    // past the limit.
    if (out.size() > kMaxDateText)
        out.resize(kMaxDateText);
    return out;
}

std::shared_ptr<DateTime> shareDateTime(const DateTime& value) { return std::make_shared<DateTime>(value); }

}  // namespace

DateTime::DateTime() : m_impl(std::make_shared<DateTimeImpl>()) {}

DateTime::DateTime(int year, int month, int day) : DateTime(year, month, day, 0, 0, 0, 0) {}

// Counts the days from 1970-01-01 and adds the time of day as milliseconds. The time parts are not
// range-checked but simply added up, so hour 25 means one o'clock on the next day.
DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    const date::year_month_day civil{date::year{int16_t(year)}, date::month{uint8_t(month)}, date::day{uint8_t(day)}};
    const int64_t days = date::sys_days{civil}.time_since_epoch().count();
    const int64_t millis = int64_t(hour) * 3600000 + int64_t(minute) * 60000 + int64_t(second) * 1000 + millisecond;
    m_impl = std::make_shared<DateTimeImpl>(
        DateTimeImpl::TimePoint(DateTimeImpl::Ticks(days * kTicksPerDay + millis * kTicksPerMillisecond)));
}

// Gives this object its own new state instead of sharing the other's. A source without a time
// point is copied as tick 0.
DateTime& DateTime::operator=(const DateTime& other) {
    if (this != &other)
        m_impl = std::make_shared<DateTimeImpl>(DateTimeImpl::TimePoint(DateTimeImpl::Ticks(other.GetTicks())));
    return *this;
}

DateTime DateTime::FromTicks(int64_t ticks) {
    return DateTime(std::make_shared<DateTimeImpl>(DateTimeImpl::TimePoint(DateTimeImpl::Ticks(ticks))));
}

int64_t DateTime::GetTicks() const { return m_impl->timePoint ? m_impl->timePoint->time_since_epoch().count() : 0; }

TimeSpan DateTime::Subtract(const DateTime& other) const {
    // Integer division drops any part of a millisecond, towards zero for negative differences as
    // well.
    const int64_t millis = (GetTicks() - other.GetTicks()) / kTicksPerMillisecond;
    return TimeSpan::FromMicroseconds(millis * 1000);
}

std::shared_ptr<DateTime> DateTime::AddSeconds(double seconds) const {
    // A move of 1.2345 seconds becomes 1234 milliseconds. NaN has to be caught here, as it would
    // slip past both comparisons below and can't be converted to an integer.
    double millis = std::isnan(seconds) ? 0.0 : std::trunc(seconds * 1000);
    if (millis > kMaxMoveMillis)
        millis = kMaxMoveMillis;
    if (millis < -kMaxMoveMillis)
        millis = -kMaxMoveMillis;
    return shareDateTime(FromTicks(GetTicks() + int64_t(millis) * kTicksPerMillisecond));
}

std::shared_ptr<DateTime> DateTime::Clone() const { return shareDateTime(FromTicks(GetTicks())); }

int DateTime::getMillisecond() const {
    int64_t inDay = GetTicks() % kTicksPerDay;
    // For times before the epoch the remainder is negative. One millisecond before it, adding a
    // day gives the last millisecond of that day, and the result is 999.
    if (inDay < 0)
        inDay += kTicksPerDay;
    return int((inDay % kTicksPerSecond) / kTicksPerMillisecond);
}

std::string DateTime::ToString(const std::string& format) const {
    std::string pattern = format;
    // Must happen before to_stream, which would replace "%S" with whole seconds and leave ".1f"
    // behind as text.
    StringHelper::ReplaceAll(pattern, "%S.1f", "%04.1f");
    StringHelper::ReplaceAll(pattern, "%S.2f", "%04.2f");

    const DateTimeImpl::TimePoint point{DateTimeImpl::Ticks{GetTicks()}};
    // floor rounds down before the epoch too, which matches getMillisecond, and a point in whole
    // seconds makes "%S" print no fraction.
    const auto whole = date::floor<std::chrono::seconds>(point);
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    date::to_stream(stream, pattern.c_str(), whole);

    const auto dayPoint = date::floor<date::days>(whole);
    const date::hh_mm_ss<std::chrono::seconds> clock(whole - dayPoint);
    const double seconds = double(clock.seconds().count()) + getMillisecond() / 1000.0;
    return formatSecondsPass(stream.str(), seconds);
}

}  // namespace Kinetrax

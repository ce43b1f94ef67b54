#include "telemetry/data/time_span.h"

#include <cmath>
#include <limits>

namespace Kinetrax {

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;
constexpr int64_t kMicrosPerHour = 60 * kMicrosPerMinute;

// Whole seconds that still fit in 64-bit microseconds.
constexpr double kMaxSpanSeconds = 9.2e12;

}  // namespace

double TimeSpanImpl::getTotalSeconds() const { return double(microseconds / 1000) / 1000.0; }

double TimeSpanImpl::getTotalMinutes() const { return getTotalSeconds() / 60; }

double TimeSpanImpl::getTotalHours() const { return getTotalMinutes() / 60; }

int64_t TimeSpanImpl::getSeconds() const {
    int64_t m = microseconds / kMicrosPerMinute;
    return (microseconds - m * kMicrosPerMinute) / kMicrosPerSecond;
}

int64_t TimeSpanImpl::getMinutes() const {
    int64_t h = microseconds / kMicrosPerHour;
    return (microseconds - h * kMicrosPerHour) / kMicrosPerMinute;
}

TimeSpan::TimeSpan() : m_impl(std::make_shared<const TimeSpanImpl>(0)) {}

TimeSpan::TimeSpan(double seconds) {
    int64_t micros = 0;
    if (!std::isnan(seconds)) {
        if (seconds > kMaxSpanSeconds)
            seconds = kMaxSpanSeconds;
        if (seconds < -kMaxSpanSeconds)
            seconds = -kMaxSpanSeconds;
        int64_t whole = int64_t(seconds);
        int64_t millis = int64_t((seconds - double(whole)) * 1000);
        micros = whole * kMicrosPerSecond + millis * 1000;
    }
    m_impl = std::make_shared<const TimeSpanImpl>(micros);
}

TimeSpan TimeSpan::FromMicroseconds(int64_t microseconds) {
    TimeSpan span;
    span.m_impl = std::make_shared<const TimeSpanImpl>(microseconds);
    return span;
}

}  // namespace Kinetrax

#pragma once
// A length of time in whole microseconds (millisecond resolution when made
// from seconds). A value handle: copies share one immutable implementation.
#include <cstdint>
#include <memory>

namespace Kinetrax {

class TimeSpanImpl {
public:
    // No virtual destructor: a span is made with make_shared of its own class,
    // whose control block destroys it.
    explicit TimeSpanImpl(int64_t length = 0) : microseconds(length) {}

    // (microseconds / 1000, truncated) / 1000.0
    virtual double getTotalSeconds() const;
    virtual double getTotalMinutes() const;
    virtual double getTotalHours() const;
    // Seconds within the minute and minutes within the hour, truncated toward
    // zero: negative for negative spans.
    virtual int64_t getSeconds() const;
    virtual int64_t getMinutes() const;

    const int64_t microseconds;
};

class TimeSpan {
public:
    TimeSpan();
    // Whole seconds plus the fraction's whole milliseconds, in 64 bits; a value
    // that is not a number gives 0 and values beyond the 64-bit range clamp.
    // Not through a 32-bit integer: converting seconds past its range is
    // undefined and turned spans of more than 68 years into nonsense.
    explicit TimeSpan(double seconds);
    static TimeSpan FromMicroseconds(int64_t microseconds);

    double getTotalSeconds() const { return m_impl->getTotalSeconds(); }
    double getTotalMinutes() const { return m_impl->getTotalMinutes(); }
    double getTotalHours() const { return m_impl->getTotalHours(); }
    int64_t getSeconds() const { return m_impl->getSeconds(); }
    int64_t getMinutes() const { return m_impl->getMinutes(); }
    int64_t getMicroseconds() const { return m_impl->microseconds; }

private:
    std::shared_ptr<const TimeSpanImpl> m_impl;
};

}  // namespace Kinetrax

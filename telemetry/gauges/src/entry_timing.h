#pragma once
// The engine's timing lines: one-shot durations and the running averages of
// the drawing and copying sites, logged at most once every 10 seconds.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace Kinetrax {
namespace detail {

using TickClock = std::chrono::steady_clock;

// Whole milliseconds since start.
int64_t ElapsedMilliseconds(TickClock::time_point start);
// "<site>" followed by the elapsed milliseconds.
void LogDuration(const char* site, TickClock::time_point start);

// One process-wide record per use site; thread-safe.
class TimingStatistics {
public:
    explicit TimingStatistics(const char* siteText) : m_site(siteText) {}
    void Add(TickClock::time_point start);

private:
    const char* m_site;
    std::mutex m_lock;
    int64_t m_count = 0;
    double m_totalMs = 0;
    bool m_started = false;
    TickClock::time_point m_lastReport;
};

// The caller's text result: 2 for no buffer or a capacity not above the length.
int CopyTextResult(const std::string& text, char* buffer, unsigned int capacity);

}  // namespace detail
}  // namespace Kinetrax

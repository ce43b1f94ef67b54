/*
 * Measures durations in whole milliseconds, logs them and copies text results into caller buffers.
 * LogDuration writes one line per call, while Add gathers samples and logs their average. Both
 * read the steady clock, so wall-clock changes do not disturb them.
 */
#include "entry_timing.h"

#include <cstring>

#include "sdk-core/platform/text_utils.h"
#include "telemetry/data/log_message.h"

namespace Kinetrax {
namespace detail {

int64_t ElapsedMilliseconds(TickClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TickClock::now() - start).count();
}

void LogDuration(const char* site, TickClock::time_point start) {
    LogMessage(std::string(site) + int64ToString(ElapsedMilliseconds(start)));
}

void TimingStatistics::Add(TickClock::time_point start) {
    const TickClock::time_point now = TickClock::now();
    const double ms = double(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
    std::string line;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The first sample opens the 10-second window and so cannot trigger a report itself.
        if (!m_started) {
            m_started = true;
            m_lastReport = now;
        }
        m_totalMs += ms;
        ++m_count;
        if (now - m_lastReport >= std::chrono::seconds(10)) {
            m_lastReport = now;
            line = m_site + int64ToString(m_count) + " iterations: " + doubleToString(m_totalMs / double(m_count));
            m_count = 0;
            m_totalMs = 0;
        }
    }
    // Logged after the lock is released, so other threads are not held up by the logging.
    if (!line.empty()) LogMessage(line);
}

int CopyTextResult(const std::string& text, char* buffer, unsigned int capacity) {
    // The text "abcd" needs capacity 5: at 4 the terminating zero would not fit.
    if (!buffer || capacity <= text.size()) return 2;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

}  // namespace detail
}  // namespace Kinetrax

/*
 * Turns analytics calls into text lines on one list, which take() hands over and empties. The two
 * event calls share one formatter; the privacy call writes its own two-field line. One mutex
 * guards the list and the id counter, so lines stand in the order their calls got the lock.
 */
#include "testsupport/analytics/recording_analytics.h"

namespace kztest {

namespace {
std::string line(const std::string& category, const std::string& type, const std::string& session,
                 const Kavex::Analytics::Desktop::AnalyticsEventParameters* p) {
    std::string out = category + "|" + type + "|" + session + "|";
    // With a null p the line ends at the last bar; entries x=1 and y=2 give "x=1,y=2" there.
    if (p)
        for (size_t i = 0; i < p->entries().size(); ++i)
            out += (i ? "," : "") + p->entries()[i].key + "=" + p->entries()[i].value;
    return out;
}
}  // namespace

void RecordingAnalytics::reportPrivacyOpt(bool privacy) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(std::string("privacy|") + (privacy ? "true" : "false"));
}

std::string RecordingAnalytics::newUuidText() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // take() leaves this counter alone, so ids keep rising across takes.
    return "sid" + std::to_string(++m_next);
}

void RecordingAnalytics::reportAnalyticEvent(std::string category, std::string type,
                                             const Kavex::Analytics::Desktop::AnalyticsEventParameters* p) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(line(category, type, "*", p));
}

void RecordingAnalytics::reportAnalyticSequenceEvent(std::string category, std::string type, std::string session,
                                                     const Kavex::Analytics::Desktop::AnalyticsEventParameters* p,
                                                     bool) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(line(category, type, session, p));
}

std::vector<std::string> RecordingAnalytics::take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    // Swapping under the lock returns and empties in one step, so a line recorded meanwhile waits
    // for the next take.
    out.swap(m_lines);
    return out;
}

}  // namespace kztest

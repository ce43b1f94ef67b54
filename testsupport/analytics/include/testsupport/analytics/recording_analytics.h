#pragma once
// An analytics interface that records instead of publishing: every generic
// call becomes one line "category|type|session|k=v,k=v" (session "*" for a
// stand-alone event), so the catalogue rows built on them are seen too.
// Session ids are "sid1", "sid2", ... Thread-safe.
#include <mutex>
#include <string>
#include <vector>

#include "plugin/analytics/analytics_interface.h"

namespace kztest {

class RecordingAnalytics : public Kavex::Analytics::Desktop::AnalyticsInterface {
public:
    void reportPrivacyOpt(bool privacy) override;
    void sendQuit() override {}
    std::string newUuidText() override;
    void reportAnalyticEvent(std::string category, std::string type,
                             const Kavex::Analytics::Desktop::AnalyticsEventParameters* p) override;
    void reportAnalyticSequenceEvent(std::string category, std::string type, std::string session,
                                     const Kavex::Analytics::Desktop::AnalyticsEventParameters* p, bool) override;
    void reportEventPayload(std::string) override {}
    void reportCameraAnalytics(std::string, const uint8_t*, uint32_t) override {}
    // The lines so far; the record is emptied.
    std::vector<std::string> take();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    int m_next = 0;
};

}  // namespace kztest

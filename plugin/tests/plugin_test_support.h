#pragma once
// Shared pieces of the plug-in framework tests: the offscreen application
// and an analytics recorder, beside the Qt-free bus helpers of the proxy tests.
#include <QApplication>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/analytics/analytics_interface.h"
#include "proxies_test_support.h"
#include "testsupport/testsupport.h"

namespace plugintest {

// The one QApplication of the test program, offscreen.
QApplication* app();
// Runs the Qt event loop until pred holds or the time is up.
bool processUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// Every generic analytics call as one line "category|type|session|k=v,k=v".
class RecordingAnalytics : public Kavex::Analytics::Desktop::AnalyticsInterface {
public:
    void publishPrivacyOpt(bool privacy) override;
    void requestQuit() override {}
    std::string newSessionId() override;
    void reportAnalyticEvent(std::string category, std::string type,
                             const Kavex::Analytics::Desktop::AnalyticsEventParameters* p) override;
    void reportAnalyticSequenceEvent(std::string category, std::string type, std::string session,
                                     const Kavex::Analytics::Desktop::AnalyticsEventParameters* p, bool) override;
    void reportAnalyticPayload(std::string) override {}
    void reportCameraAnalytics(std::string, const uint8_t*, uint32_t) override {}
    std::vector<std::string> take();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    int m_next = 0;
};

}  // namespace plugintest

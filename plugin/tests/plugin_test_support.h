#pragma once
// Shared pieces of the plug-in framework tests: the offscreen application,
// a connected bus on a test broker, an analytics recorder and a mosquitto_sub
// child that prints what it receives.
#include <sys/types.h>

#include <QApplication>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/analytics/analytics_interface.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/testsupport.h"

namespace plugintest {

// The one QApplication of the test program, offscreen.
QApplication* app();
// Runs the Qt event loop until pred holds or the time is up.
bool processUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

struct BusHandle {
    explicit BusHandle(int port, const std::string& id);
    ~BusHandle();
    std::unique_ptr<KXMsgBus> bus;
};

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

// mosquitto_sub -v on the filters, as a child; lines "topic payload".
class MosquittoSub {
public:
    MosquittoSub(int port, const std::vector<std::string>& filters);
    ~MosquittoSub();
    // Publishes on a probe topic until the child shows it has subscribed.
    bool waitReady(int port);
    // Reads lines until one starts with prefix (or time-out); all lines so far.
    std::vector<std::string> readUntil(const std::string& prefix, int timeoutMs = 5000);

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_buffer;
    std::vector<std::string> m_lines;
};

}  // namespace plugintest

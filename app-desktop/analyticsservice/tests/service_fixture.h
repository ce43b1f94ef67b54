#pragma once
// KavexAnalyticsService run as a separate process against a real broker and the
// loopback HTTPS fake as its collector, with its own data, state and install
// folders. Tests talk to it through the analytics proxy and a raw observer,
// read its database with the sqlite3 tool and its uploads from the fake's log.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/https_fake.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

namespace analyticstest {

constexpr const char* kSigningConstant = "5f0c2d1e-8a7b-4c3d-9e6f-0a1b2c3d4e5f";
constexpr const char* kCollectorPath = "/dse-ep/MessageProxy";

// One upload as the collector saw it.
struct Upload {
    kztest::HttpsFakeRequest request;
    std::string document;  // the body inflated ("" when it does not inflate)
    // Our header lines in the order they came (names in kHeaderOrder only).
    std::vector<std::string> ownHeaders() const;
    std::string header(const std::string& name) const { return request.header(name); }
    // The "events" of the document, each as compact JSON.
    std::vector<std::string> events() const;
    std::string headerMember(const std::string& key) const;  // document.header.<key>
};

// Percent-decoding of a header value.
std::string percentDecode(const std::string& text);
// openssl dgst -sha512 over the text, as lower-case hex.
std::string opensslSha512(const std::string& text);

class AnalyticsService : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The service's configuration file; values added to or replacing the defaults.
    void configure(const std::map<std::string, std::string>& jsonValues);
    // A user setting (written before start) and debug files.
    void setUserSetting(const std::string& key, bool value);
    void setUserSetting(const std::string& key, const std::string& value);
    void writeDebugFile(const std::string& name, const std::string& text);

    // Starts the service and waits for its status; false when it does not come.
    bool start();
    // Publishes quit and waits for the program to end; its exit status.
    int quit();
    // Waits for the program to end (after a quit sent otherwise); its exit status.
    int waitExit();
    bool running() const { return m_pid > 0; }

    // Through the analytics proxy (client "testanalytics").
    Kavex::Analytics::Desktop::AnalyticsMsgBusProxy& proxy() { return *m_proxy; }
    // A raw publish (the text gets its NUL, as the bus framework sends it).
    bool publish(const std::string& topic, const std::string& text, bool retain = false);
    // An identity status with the analytics fields, protected as the identity service sends it.
    bool publishAuthentication(const std::string& userId, const std::string& serverUrl,
                               const std::string& accessToken = "");

    // sqlite3 on the service's database; the output without its final line end.
    std::string sql(const std::string& statement);
    int cachedCount() { return std::atoi(sql("SELECT COUNT(*) FROM cache").c_str()); }
    int batchCount() { return std::atoi(sql("SELECT COUNT(*) FROM cache_batch_retry").c_str()); }
    bool waitCached(int n) {
        return kztest::eventually([&] { return cachedCount() == n; }, 10000);
    }
    // Waits until the collector has seen n uploads; all of them.
    std::vector<Upload> waitUploads(size_t n, int timeoutMs = 15000);
    std::vector<Upload> uploads();

    // The log file's text (the logs folder has one per program and day).
    std::string logText();
    std::string stderrText() { return kztest::readFile(m_dir.file("stderr.txt")); }

    std::string databasePath() const { return m_dir.file("data/Kavex/Databases/ZmrAnalytics.db"); }
    std::string debugFolder() const { return m_dir.file("data/Kavex/Debug"); }

    kztest::TempDir m_dir;
    std::unique_ptr<kztest::MosquittoBroker> m_broker;
    std::unique_ptr<kztest::HttpsFake> m_fake;
    std::unique_ptr<kztest::MqttObserver> m_observer;

private:
    void writeConfig();

    std::map<std::string, std::string> m_config;
    std::unique_ptr<KXMsgBus> m_bus;
    std::unique_ptr<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy> m_proxy;
    int m_pid = -1;
};

}  // namespace analyticstest

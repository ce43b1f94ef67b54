#pragma once
// The endpoint's state and handlers (AnalyticsMsgBus::PrivateImplementation).
// m_mutex guards the initialisation and the collector record; it is never held
// across a send pass or an upload.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "app-desktop/analyticsservice/analytics_manager.h"
#include "app-desktop/analyticsservice/analytics_msgbus.h"
#include "app-desktop/analyticsservice/analytics_platform_info.h"

class AnalyticsMsgBus::PrivateImplementation {
public:
    static constexpr const char* kDatabaseFileName = "ZmrAnalytics.db";
    static constexpr const char* kCertificateBundle = "curl-ca-bundle.crt";
    static constexpr const char* kDebugSettingsFile = "com.kavex.analytics.json";

    PrivateImplementation(AnalyticsMsgBus& owner, AnalyticsServiceConfig config, const std::string& platformRoot);
    // The manager stays; only its worker is ended (a quit has ended it already).
    ~PrivateImplementation();

    // 0 once done; -1 without certificates folder, -2 without user settings; else
    // the manager's init result (which counts as done).
    int initAnalytics();
    void applyDebugSettings();
    std::string getAnalyticsServerUrl(const std::string& oauthServerUrl);
    void setMorvaneSettings(const std::string& endpoint, const std::string& userAgent);

    void onAuthenticationStatus(const std::string& payload);
    void onPrivacyOpt(const std::string& payload);
    int reportAnalyticsEvent(const std::string& payload);
    int reportCameraAnalyticsEvent(const std::string& payload);
    // The quit request's handling; payload may be empty (stopped without a request).
    void handleQuit(const std::string& payload);
    void shutdown();
    // The system this service runs on: the caption test for "windows" would name
    // every Linux system "mac" in the batch headers.
    std::string getOsName() { return "linux"; }
    void ensureStatusPublished();

    void keepQuitRequest(const std::string& payload);
    void finishQuit();

private:
    void publishStatus(const std::string& uuid);

    AnalyticsMsgBus& m_owner;
    const AnalyticsServiceConfig m_config;
    AnalyticsPlatformInfo m_platform;
    AnalyticsManager& m_manager;  // process-wide

    std::recursive_mutex m_mutex;
    std::atomic<bool> m_initialised{false};
    std::string m_statusUuid;
    std::string m_appVersion;
    // The service's one record of collector settings: the manager and its upload
    // adapter hold copies that setCollectorSettings replaces under the settings
    // lock, so that a reader never sees a half-replaced record.
    CollectorSettings m_collector;

    std::mutex m_quitMutex;  // guards the two below
    bool m_quitHandled = false;
    std::string m_pendingQuit;
};

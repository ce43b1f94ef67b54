#pragma once
// The computer the analytics service runs on, as the collector sees it: the
// user agent "maker/model/OS caption/OS version/app version" and the platform
// texts of every batch header. Read from the system once, on first use, through
// the platform readers (os-release PRETTY_NAME and VERSION_ID, DMI sys_vendor and
// product_name, the CPU brand, the display adapter); texts are empty when the
// system does not say. Thread-safe.
#include <mutex>
#include <string>

class AnalyticsPlatformInfo {
public:
    // root: where the system files are read ("/" normally; tests hand in a fake tree).
    explicit AnalyticsPlatformInfo(std::string root = "/") : m_root(std::move(root)) {}

    std::string getUserAgent();
    // The OS caption with 'A'..'Z' lower-cased.
    std::string getOsCaptionLower();
    std::string getOsCaption();
    std::string getOsVersion();
    std::string getManufacturer();
    std::string getModel();
    std::string getCpuType();
    std::string getGpuType();
    void setAppVersion(const std::string& version);

private:
    void fill();  // under m_mutex
    std::string filled(std::string AnalyticsPlatformInfo::*member);

    const std::string m_root;
    std::mutex m_mutex;
    std::string m_osCaption, m_osVersion, m_manufacturer, m_model, m_appVersion, m_cpuType, m_gpuType;
    bool m_filled = false;
};

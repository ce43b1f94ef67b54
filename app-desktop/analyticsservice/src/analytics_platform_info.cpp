#include "app-desktop/analyticsservice/analytics_platform_info.h"

#include <cctype>

#include "sdk-core/platform/platform_info.h"

namespace {
// By the current locale's classification; bytes of a multibyte UTF-8
// character are not letters there and stay as they are.
std::string toLowerCopy(const std::string& text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}
}  // namespace

void AnalyticsPlatformInfo::fill() {
    if (m_filled) return;
    m_osCaption = readOsReleaseValue("PRETTY_NAME", m_root);
    m_osVersion = readOsReleaseValue("VERSION_ID", m_root);
    m_manufacturer = readDmiValue("sys_vendor", m_root);
    m_model = readDmiValue("product_name", m_root);
    m_cpuType = readProcessorBrand(m_root);
    m_gpuType = readDisplayAdapter(m_root);
    m_filled = true;
}

std::string AnalyticsPlatformInfo::getUserAgent() {
    std::lock_guard<std::mutex> lock(m_mutex);
    fill();
    return m_manufacturer + "/" + m_model + "/" + m_osCaption + "/" + m_osVersion + "/" + m_appVersion;
}

std::string AnalyticsPlatformInfo::getOsCaptionLower() { return toLowerCopy(getOsCaption()); }

std::string AnalyticsPlatformInfo::filled(std::string AnalyticsPlatformInfo::*member) {
    std::lock_guard<std::mutex> lock(m_mutex);
    fill();
    return this->*member;
}

std::string AnalyticsPlatformInfo::getOsCaption() { return filled(&AnalyticsPlatformInfo::m_osCaption); }
std::string AnalyticsPlatformInfo::getOsVersion() { return filled(&AnalyticsPlatformInfo::m_osVersion); }
std::string AnalyticsPlatformInfo::getManufacturer() { return filled(&AnalyticsPlatformInfo::m_manufacturer); }
std::string AnalyticsPlatformInfo::getModel() { return filled(&AnalyticsPlatformInfo::m_model); }
std::string AnalyticsPlatformInfo::getCpuType() { return filled(&AnalyticsPlatformInfo::m_cpuType); }
std::string AnalyticsPlatformInfo::getGpuType() { return filled(&AnalyticsPlatformInfo::m_gpuType); }

void AnalyticsPlatformInfo::setAppVersion(const std::string& version) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_appVersion = version;
}

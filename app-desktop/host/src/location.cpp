#include "app-desktop/host/location.h"

#include <cstdlib>

#include "sdk-core/gcore/logger.h"

namespace KavexLocationUtil {

KXLocation::KXLocation(KXLocationCallback* callback, Lookup lookup)
    : m_callback(callback), m_lookup(std::move(lookup)) {
    lookUp();
}

void KXLocation::setCallback(KXLocationCallback* callback) {
    m_callback = callback;
    if (m_callback) m_callback->lookupFinished(m_answered);
}

void KXLocation::clear() {
    if (!hasCountry()) return;
    m_info = KXLocationInfo();
    if (m_callback) m_callback->lookupFinished(false);
    m_answered = true;
}

void KXLocation::refresh(bool online) {
    if (!online) {
        if (m_callback) m_callback->lookupFinished(false);
        m_answered = true;
        return;
    }
    lookUp();
}

void KXLocation::lookUp() {
    KXLocationInfo found;
    if (!m_lookup || !m_lookup(&found) || found.countryCode.empty() || found.countryName.empty()) return;
    const bool changed = found.countryCode != m_info.countryCode || found.countryName != m_info.countryName;
    m_info = found;
    m_answered = true;
    if (m_callback) {
        m_callback->lookupFinished(true);
        if (changed) m_callback->locationChanged(m_info);
    }
}

KXLocation::Lookup makeGeoIpLookup() {
    return [](KXLocationInfo* out) {
        const char* configured = std::getenv("KAVEX_GEOIP_COUNTRY");
        const std::string text = configured ? configured : "";
        const size_t slash = text.find('/');
        if (slash == std::string::npos) {
            KX_LOG_INFO("KXLocation: no geo-IP service configured; the country stays unknown\n");
            return false;
        }
        out->countryCode = text.substr(0, slash);
        out->countryName = text.substr(slash + 1);
        return true;
    };
}

}  // namespace KavexLocationUtil

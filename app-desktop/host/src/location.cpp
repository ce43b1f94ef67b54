#include "app-desktop/host/location.h"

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

}  // namespace KavexLocationUtil

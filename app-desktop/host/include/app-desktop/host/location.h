#pragma once
// The computer's country from a geo-IP look-up. The look-up itself is handed
// in (the cloud client provides it); this class decides what is reported.
// Unlike a one-shot look-up, a refresh that succeeds after failures reports the
// country, so a failed first look-up is made good later. Main thread only.
#include <functional>
#include <string>

namespace KavexLocationUtil {

struct KXLocationInfo {
    std::string countryCode;
    std::string countryName;
};

class KXLocationCallback {
public:
    virtual ~KXLocationCallback() = default;
    virtual void locationChanged(KXLocationInfo) {}
    virtual void lookupFinished(bool) {}
};

class KXLocation {
public:
    // Fills the info and returns true on success; both texts must be non-empty.
    using Lookup = std::function<bool(KXLocationInfo*)>;

    // Looks the country up at once.
    KXLocation(KXLocationCallback* callback, Lookup lookup);
    virtual ~KXLocation() = default;

    void setCallback(KXLocationCallback* callback);
    // Drops the answer held (reported as lookupFinished(false)).
    void clear();
    // offline: lookupFinished(false). online: one look-up; on success
    // lookupFinished(true), and locationChanged when the country is new.
    void refresh(bool online);
    bool answered() const { return m_answered; }
    bool hasCountry() const { return !m_info.countryCode.empty(); }

private:
    void lookUp();
    KXLocationCallback* m_callback;
    Lookup m_lookup;
    KXLocationInfo m_info;
    bool m_answered = false;
};

// The geo-IP look-up the host uses. The cloud client that makes the real
// request is not part of this build: this stand-in answers with the country
// configured in KAVEX_GEOIP_COUNTRY ("CODE/Name") and fails without one.
KXLocation::Lookup makeGeoIpLookup();

}  // namespace KavexLocationUtil

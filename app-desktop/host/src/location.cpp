#include "app-desktop/host/location.h"

#include <curl/curl.h>

#include <QMetaObject>
#include <QObject>

#include "cloudsdk/cloud_config.h"
#include "cloudsdk/kxsdk_http.h"
#include "cloudsdk/kxsdk_morvane_locations.h"
#include "cloudsdk/kxsdk_morvane_settings.h"
#include "sdk-core/gcore/logger.h"

namespace KavexLocationUtil {

KXLocation::PrivateImplementation::PrivateImplementation(Lookup lookup)
    : m_lookup(std::move(lookup)), m_context(std::make_unique<QObject>()) {
    lookUp();
}

KXLocation::PrivateImplementation::~PrivateImplementation() {
    if (m_cancel) m_cancel->store(true);
    if (m_worker.joinable()) m_worker.join();
    // m_context goes last: an answer already posted to it is dropped with it.
}

void KXLocation::PrivateImplementation::reportLocation(const KXLocationInfo& info) {
    if (m_owner) m_owner->locationChanged(info);
}

void KXLocation::PrivateImplementation::reportOutcome(bool found) {
    if (m_owner) m_owner->lookupFinished(found);
}

void KXLocation::PrivateImplementation::attach(KXLocation* owner) {
    m_owner = owner;
    if (!hasCountry()) return;
    reportOutcome(true);
    reportLocation(m_info);
}

void KXLocation::PrivateImplementation::clear() {
    if (!hasCountry()) return;
    m_info = KXLocationInfo();
    reportOutcome(false);
}

void KXLocation::PrivateImplementation::refresh(bool online) {
    if (!online) {
        reportOutcome(false);
        return;
    }
    lookUp();
}

void KXLocation::PrivateImplementation::lookUp() {
    if (m_running || !m_lookup) return;
    if (m_worker.joinable()) m_worker.join();  // the last one has posted its answer
    m_running = true;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    QObject* context = m_context.get();
    m_worker = std::thread([this, context, lookup = m_lookup, cancel = m_cancel] {
        KXLocationInfo found;
        const bool ok = lookup(&found, *cancel);
        if (cancel->load()) return;
        // The destructor joins this thread before the context goes, so the
        // context is alive here; the call runs on the main thread.
        QMetaObject::invokeMethod(
            context, [this, ok, found] { finish(ok, found); }, Qt::QueuedConnection);
    });
}

// A failed look-up reports nothing and keeps the answer held.
void KXLocation::PrivateImplementation::finish(bool ok, const KXLocationInfo& found) {
    m_running = false;
    const bool usable = ok && !found.countryCode.empty() && !found.countryName.empty();
    if (usable) {
        const bool first = !hasCountry();
        m_info = found;
        reportOutcome(true);
        if (first) reportLocation(m_info);
    }
    if (m_finished) m_finished(usable);
}

KXLocation::KXLocation(KXLocationCallback* callback, Lookup lookup)
    : m_callback(callback), m_private(std::make_unique<PrivateImplementation>(std::move(lookup))) {
    m_private->attach(this);
}

KXLocation::~KXLocation() {
    m_callback = nullptr;
    m_private.reset();
}

void KXLocation::locationChanged(KXLocationInfo info) {
    if (m_callback) m_callback->locationChanged(info);
}

void KXLocation::lookupFinished(bool found) {
    if (m_callback) m_callback->lookupFinished(found);
    m_answered = true;
}

void KXLocation::setCallback(KXLocationCallback* callback) {
    m_callback = callback;
    if (m_callback) m_callback->lookupFinished(m_answered);
}

void KXLocation::clear() { m_private->clear(); }

void KXLocation::refresh(bool online) { m_private->refresh(online); }

namespace {

// The look-up's cancel flag, seen by the transfer's progress callback on the
// worker thread.
thread_local const std::atomic<bool>* t_lookupCancelled = nullptr;

int abortWhenCancelled(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return t_lookupCancelled && t_lookupCancelled->load() ? 1 : 0;
}

kxsdk_http_request* createCancellableRequest() {
    kxsdk_http_request* r = kxsdk_morvane_http_request_create_curl();
    if (r)
        kxsdk_morvane_http_request_setopt_curl(r, KXSDK_OPT_PROGRESS_FUNCTION,
                                               reinterpret_cast<void*>(abortWhenCancelled));
    return r;
}

const kxsdk_http_backend* cancellableBackend() {
    static const kxsdk_http_backend backend = [] {
        kxsdk_http_backend b = *kxsdk_http_curl_backend();
        b.request_create = createCancellableRequest;
        return b;
    }();
    return &backend;
}

bool lookUpCountry(const char* userAgent, KXLocationInfo* out, const std::atomic<bool>& cancelled) {
    KXSDKMorvane::CloudConfig config;
    std::string error;
    const KXSDKMorvane::CloudEnvironment* production = config.load(&error) ? config.environment("production") : nullptr;
    // Logged although a failed look-up is otherwise silent: without the installed
    // configuration no look-up can ever succeed, and nothing else would say why.
    if (!production) {
        KX_LOG_ERROR("KXLocation: no production cloud configured (%s); the country stays unknown\n", error.c_str());
        return false;
    }
    kxsdk_morvane_settings* handle = nullptr;
    if (kxsdk_morvane_settings_create(&handle, production->baseUrl.c_str(), production->clientId.c_str(),
                                      production->clientSecret.c_str(), userAgent) != 0)
        return false;
    // A look-up that stalls gives way: bounded connect and transfer, and the
    // owner's cancel ends it.
    kxsdk_morvane_settings_set_timeouts(handle, 15);
    kxsdk_morvane_settings_set_low_speed(handle, 1, 30);
    kxsdk_morvane_settings_set_request_backend(handle, cancellableBackend());
    t_lookupCancelled = &cancelled;
    kxsdk_morvane_locations_get_geoip_response* response = nullptr;
    const int rc = kxsdk_morvane_locations_get_geoip_v2(handle, &response);
    t_lookupCancelled = nullptr;
    const kxsdk_morvane_location* l = response ? response->location : nullptr;
    const bool found = rc == 0 && l && l->name && *l->name && l->code && *l->code;
    if (found) {
        out->countryCode = l->code;
        out->countryName = l->name;
    }
    if (response) kxsdk_morvane_locations_get_geoip_response_destroy(response);
    kxsdk_morvane_settings_destroy(handle);
    return found;
}

}  // namespace

KXLocation::Lookup makeGeoIpLookup() {
    auto first = std::make_shared<std::atomic<bool>>(true);
    return [first](KXLocationInfo* out, const std::atomic<bool>& cancelled) {
        const char* agent = first->exchange(false) ? "kxlib-external-shareservice-plugin" : "kxlib-location";
        return lookUpCountry(agent, out, cancelled);
    };
}

}  // namespace KavexLocationUtil

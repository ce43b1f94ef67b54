#pragma once
// The computer's country from a geo-IP look-up. The look-up runs on a worker
// thread, so that a slow or stalled answer never holds the window; its result
// comes back to the main thread, where this class decides what is reported.
// A refresh that finds a country after the first look-up found none reports it,
// so a failed first look-up is made good later and the country is not lost for
// the whole run. Main thread only (a Qt event loop delivers the answers).
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QObject;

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

// What a look-up reports to its owner.
class KXLocationPrivateCallback {
public:
    virtual void locationChanged(KXLocationInfo info) = 0;
    virtual void lookupFinished(bool found) = 0;

protected:
    ~KXLocationPrivateCallback() = default;
};

class KXLocation : public KXLocationPrivateCallback {
public:
    // Runs on the worker thread: fills the info and returns true on success
    // (both texts must be non-empty). It should give up soon after cancelled
    // turns true.
    using Lookup = std::function<bool(KXLocationInfo*, const std::atomic<bool>& cancelled)>;

    // Does the look-ups and keeps the last answer; reports to its owner.
    class PrivateImplementation {
    public:
        // Starts the first look-up at once.
        explicit PrivateImplementation(Lookup lookup);
        // Cancels a running look-up and waits for its thread.
        virtual ~PrivateImplementation();
        PrivateImplementation(const PrivateImplementation&) = delete;
        PrivateImplementation& operator=(const PrivateImplementation&) = delete;

        // Both only when an owner is set.
        virtual void reportLocation(const KXLocationInfo& info);
        virtual void reportOutcome(bool found);
        // The owner receives the reports; an answer already held is reported at once.
        virtual void attach(KXLocation* owner);
        virtual void clear();
        virtual void refresh(bool online);

        void setFinishedHandler(std::function<void(bool found)> handler) { m_finished = std::move(handler); }
        bool hasCountry() const { return !m_info.countryCode.empty(); }
        bool lookingUp() const { return m_running; }

    private:
        void lookUp();
        void finish(bool ok, const KXLocationInfo& found);

        KXLocation* m_owner = nullptr;
        Lookup m_lookup;
        std::function<void(bool)> m_finished;
        KXLocationInfo m_info;  // the answer; empty while none is held
        // No settings handle is held here: each look-up makes its own on the worker thread and
        // releases it there, so that a slow look-up never shares one with the main thread. Nothing
        // reads the handle after the look-up, so nobody observes where it lives.
        bool m_running = false;
        std::shared_ptr<std::atomic<bool>> m_cancel;
        std::thread m_worker;
        std::unique_ptr<QObject> m_context;  // receives the worker's answers on the main thread
    };

    // Starts the first look-up at once.
    KXLocation(KXLocationCallback* callback, Lookup lookup);
    virtual ~KXLocation();
    KXLocation(const KXLocation&) = delete;
    KXLocation& operator=(const KXLocation&) = delete;

    // A look-up's reports: forwarded to the callback when one is set; an
    // outcome also marks the location answered.
    void locationChanged(KXLocationInfo info) override;
    void lookupFinished(bool found) override;

    virtual void setCallback(KXLocationCallback* callback);
    // Drops the answer held (reported as lookupFinished(false)).
    virtual void clear();
    // offline: lookupFinished(false). online: one look-up unless one is
    // running; on success lookupFinished(true), and locationChanged only when
    // no country was held before.
    virtual void refresh(bool online);

    // Called after every look-up ends, found or not.
    void setFinishedHandler(std::function<void(bool found)> handler) { m_private->setFinishedHandler(std::move(handler)); }
    bool answered() const { return m_answered; }
    bool hasCountry() const { return m_private->hasCountry(); }
    bool lookingUp() const { return m_private->lookingUp(); }

private:
    KXLocationCallback* m_callback;
    bool m_answered = false;
    std::unique_ptr<PrivateImplementation> m_private;
};

// The geo-IP look-up the host uses: the cloud SDK's call on the production
// environment of the installed cloud configuration, with a new settings handle
// per look-up (user agent "kxlib-external-shareservice-plugin" for the first,
// "kxlib-location" for later ones). A cancelled look-up gives up within about
// a second.
KXLocation::Lookup makeGeoIpLookup();

}  // namespace KavexLocationUtil

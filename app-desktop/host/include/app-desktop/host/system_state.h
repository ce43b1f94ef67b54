#pragma once
// The computer's state for every program: power source (UPower "OnBattery")
// and sleep/resume (logind "PrepareForSleep") from the system D-Bus, published
// on "kavex/system/status/powersource" (retained) and "kavex/system/status/sleep";
// the country (retained "kavex/system/status/location"); and the user-agent
// description. Without a system bus the monitors log one line and do nothing.
// Power and sleep are watched on threads of their own; the rest is main thread.
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <string>

#include "app-desktop/host/location.h"

class KXMsgBus;

namespace KavexSystemStateUtility {

class KXPowerCallback {
public:
    virtual ~KXPowerCallback() = default;
    // 0 unknown, 1 battery, 2 mains.
    virtual void powerSourceChanged(int state) = 0;
};

class KXSleepCallback {
public:
    virtual ~KXSleepCallback() = default;
    virtual void willSleep() = 0;
    virtual void didWake() = 0;
};

class PowerWatcher;
class SleepWatcher;

// A monitor's thread: one worker of a worker pool of its own.
struct MonitorThread;

// Each monitor watches on a thread of its own (an event loop on which the
// D-Bus signals arrive); the reports run on that thread. setCallback and
// the destructor are called on the owner's thread. After setCallback(null)
// or destruction no report is made. The state and the callback are the
// monitor's own rather than process-wide: the D-Bus watcher reaches its
// monitor directly, where a window procedure had only globals.
class KXPowerMonitoring : public KXPowerCallback {
public:
    // The monitor's thread; ends it when destroyed.
    class PrivateImplementation;

    explicit KXPowerMonitoring(QDBusConnection bus = QDBusConnection::systemBus());
    ~KXPowerMonitoring() override;
    // Forwards to the callback when one is set.
    void powerSourceChanged(int state) override;
    // A callback is told the current state (0 the first time) and starts
    // monitoring; null stops it. 0, or 1 when there is no system bus
    // (monitoring is then a no-op).
    virtual int setCallback(KXPowerCallback* callback);
    int state() const { return m_state; }

private:
    friend class PowerWatcher;
    QDBusConnection m_dbus;
    std::atomic<KXPowerCallback*> m_callback{nullptr};
    std::atomic<int> m_state{0};
    std::unique_ptr<PrivateImplementation> m_private;
};

class KXSleepMonitoring : public KXSleepCallback {
public:
    class PrivateImplementation;

    explicit KXSleepMonitoring(QDBusConnection bus = QDBusConnection::systemBus());
    ~KXSleepMonitoring() override;
    // Both forward to the callback when one is set.
    void willSleep() override;
    void didWake() override;
    virtual int setCallback(KXSleepCallback* callback);

private:
    friend class SleepWatcher;
    QDBusConnection m_dbus;
    std::atomic<KXSleepCallback*> m_callback{nullptr};
    std::unique_ptr<PrivateImplementation> m_private;
};

}  // namespace KavexSystemStateUtility

// Where the monitors and the look-up of SystemStateMonitors report; null: to
// the monitors themselves. The host's window stands in there and hands the
// reports back.
struct SystemStateReporters {
    KavexSystemStateUtility::KXPowerCallback* power = nullptr;
    KavexSystemStateUtility::KXSleepCallback* sleep = nullptr;
    KavexLocationUtil::KXLocationCallback* location = nullptr;
};

// The host's reactions: publish power changes (only real changes), sleep
// events and the country (retained).
class SystemStateMonitors : public KavexSystemStateUtility::KXPowerCallback,
                            public KavexSystemStateUtility::KXSleepCallback,
                            public KavexLocationUtil::KXLocationCallback {
public:
    // dbus: the system bus unless a test hands in its own.
    explicit SystemStateMonitors(KXMsgBus* bus, QDBusConnection dbus = QDBusConnection::systemBus(),
                                 SystemStateReporters reporters = {});
    ~SystemStateMonitors() override;
    void powerSourceChanged(int state) override;
    void willSleep() override;
    void didWake() override;
    void locationChanged(KavexLocationUtil::KXLocationInfo info) override;
    // Looks the country up now (on a worker); a look-up that fails is retried
    // after retryMs (doubling up to 15 minutes) until one succeeds.
    void startLocation(KavexLocationUtil::KXLocation::Lookup lookup, int retryMs = 60000);
    // A connectivity report: the first online one starts the look-up, later
    // ones refresh it.
    void connectivityChanged(bool online, KavexLocationUtil::KXLocation::Lookup lookup, int retryMs = 60000);
    KavexLocationUtil::KXLocation* location() { return m_location.get(); }

private:
    // After every look-up: without a country, one retry is scheduled.
    void lookupDone();
    void publishSleep(bool didWake);
    KXMsgBus* m_bus;
    KavexLocationUtil::KXLocationCallback* m_locationReporter;
    std::atomic<int> m_lastPowerState{0};  // the power monitor's thread
    KavexSystemStateUtility::KXPowerMonitoring m_powerMonitor;
    KavexSystemStateUtility::KXSleepMonitoring m_sleepMonitor;
    std::unique_ptr<KavexLocationUtil::KXLocation> m_location;
    std::unique_ptr<QObject> m_timerContext;  // owns pending retries
    int m_retryMs = 60000;                    // the next retry's delay
    bool m_retryPending = false;
};

// Description of the computer: "Kavex Desktop App/<version> (Linux <os>; <computer>; <processor>)",
// read through the platform readers (sdk-core/platform/platform_info.h) under root.
class KXUserAgent {
public:
    // The version is "AppVersion" of the user settings in settingsFolder (the
    // default folder when empty), empty without it; then the system is queried
    // (querySystem).
    explicit KXUserAgent(const std::string& settingsFolder = std::string(), const std::string& root = "/");
    virtual ~KXUserAgent() = default;
    // Reads the operating system, computer and processor texts under the root.
    virtual void querySystem();
    std::string userAgentString() const;
    const std::string& getAppVersion() const { return m_version; }
    const std::string& getPlatform() const { return m_platform; }
    const std::string& getOperatingSystem() const { return m_os; }
    const std::string& getComputerModel() const { return m_computer; }
    const std::string& getProcessor() const { return m_processor; }

private:
    // "Linux" is this platform's text where the other platform's build says "Win".
    std::string m_version, m_platform = "Linux", m_os, m_computer, m_processor;
    std::string m_root;
};

#include "app-desktop/host/system_state.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "engine/gil/gil_workerpool.h"

#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/platform_info.h"
#include "sdk-core/platform/user_settings.h"

namespace KavexSystemStateUtility {

namespace {
const char* kUPower = "org.freedesktop.UPower";
const char* kUPowerPath = "/org/freedesktop/UPower";
const char* kLogin = "org.freedesktop.login1";
const char* kLoginPath = "/org/freedesktop/login1";
const char* kLoginManager = "org.freedesktop.login1.Manager";
const char* kProperties = "org.freedesktop.DBus.Properties";
}  // namespace

// One worker of a pool of its own, running the watcher and its event loop
// until the loop is quit.
struct MonitorThread {
    gil_workerpool pool{};
    void* monitor = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    QObject* loop = nullptr;  // the worker's event loop, set once it runs
};

// The D-Bus side of each monitor, living on the monitor's thread. Its signal
// subscription stands in for the hidden window and its power-setting
// registration, so the window's own log lines have no counterpart here.
class PowerWatcher : public QObject {
    Q_OBJECT
public:
    explicit PowerWatcher(KXPowerMonitoring* owner) : m_owner(owner) {}

public slots:
    void start() {
        readState();  // nothing is reported yet
        KX_LOG_INFO("PowerMonitor: Listen on background\n");
        QDBusConnection bus = m_owner->m_dbus;
        if (!bus.connect(kUPower, kUPowerPath, kProperties, "PropertiesChanged", this,
                         SLOT(propertiesChanged(QString, QVariantMap, QStringList))))
            KX_LOG_ERROR("PowerMonitoring: Can't register for power source notification %.8X\n",
                         unsigned(bus.lastError().type()));
        // The registration's first report: the current value, read again now that
        // no change can slip between the read and the subscription.
        guarded([this] {
            readState();
            m_owner->powerSourceChanged(m_owner->m_state);
        });
    }
    void stop() {
        QDBusConnection bus = m_owner->m_dbus;
        bus.disconnect(kUPower, kUPowerPath, kProperties, "PropertiesChanged", this,
                       SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }
    void propertiesChanged(QString interface, QVariantMap changed, QStringList invalidated) {
        if (interface != kUPower) return;
        guarded([&] {
            if (changed.contains("OnBattery")) m_owner->m_state = changed.value("OnBattery").toBool() ? 1 : 2;
            else if (invalidated.contains("OnBattery")) readState();
            else return;
            m_owner->powerSourceChanged(m_owner->m_state);
        });
    }

private:
    template <class Handle>
    static void guarded(Handle handle) {
        try {
            handle();
        } catch (const std::exception& e) {
            KX_LOG_ERROR("PowerMonitor: WindowMessageHandler failed with error %s\n", e.what());
        }
    }
    void readState() {
        QDBusInterface props(kUPower, kUPowerPath, kProperties, m_owner->m_dbus);
        QDBusReply<QVariant> reply = props.call("Get", kUPower, "OnBattery");
        // Without an answer the computer counts as on mains.
        m_owner->m_state = reply.isValid() && reply.value().toBool() ? 1 : 2;
    }
    KXPowerMonitoring* m_owner;
};

class SleepWatcher : public QObject {
    Q_OBJECT
public:
    explicit SleepWatcher(KXSleepMonitoring* owner) : m_owner(owner) {}

public slots:
    void start() {
        KX_LOG_INFO("SleepMonitor: Listen on background\n");
        QDBusConnection bus = m_owner->m_dbus;
        if (!bus.connect(kLogin, kLoginPath, kLoginManager, "PrepareForSleep", this, SLOT(prepareForSleep(bool))))
            KX_LOG_ERROR("SleepMonitor: Can't register for power source notification %.8X\n",
                         unsigned(bus.lastError().type()));
    }
    void stop() {
        QDBusConnection bus = m_owner->m_dbus;
        bus.disconnect(kLogin, kLoginPath, kLoginManager, "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
    }
    void prepareForSleep(bool start) {
        try {
            if (start) m_owner->willSleep();
            else m_owner->didWake();
        } catch (const std::exception& e) {
            KX_LOG_ERROR("SleepMonitor: WindowMessageHandler failed with error %s\n", e.what());
        }
    }

private:
    KXSleepMonitoring* m_owner;
};

namespace {

// The body of a monitor's worker: its watcher and the event loop on which the
// D-Bus signals arrive live on the worker's own thread until the loop is quit.
template <class Watcher, class Monitor>
int watchOnWorker(void* argument, void*) {
    auto* thread = static_cast<MonitorThread*>(argument);
    QEventLoop loop;
    Watcher watcher(static_cast<Monitor*>(thread->monitor));
    {
        std::lock_guard<std::mutex> lock(thread->mutex);
        thread->loop = &loop;
    }
    thread->changed.notify_all();
    watcher.start();
    loop.exec();
    watcher.stop();
    return 1;  // finished: the worker waits for its quit
}

// Starts the monitor's worker once (one worker of a pool of its own) and waits
// until its event loop exists, so that a stop can always reach it.
template <class Watcher, class Monitor>
int startWatching(Monitor* monitor, std::unique_ptr<MonitorThread>& thread, const char* name) {
    if (thread) return 0;
    KX_LOG_INFO("%s: Starting monitoring message thread.\n", name);
    auto made = std::make_unique<MonitorThread>();
    made->monitor = monitor;
    gil_workerpool* pool = &made->pool;
    if (gil_workerpool_start(pool, 1) != 0 || gil_workerpool_set_function(pool, &watchOnWorker<Watcher, Monitor>) != 0 ||
        gil_workerpool_push_job(pool->queues[0][0], GIL_MSG_SET_ARGUMENT, made.get()) != 0 ||
        gil_workerpool_run(pool) != 0) {
        // Reported: the host ignores setCallback's result, and the monitor would
        // otherwise stay silent with nothing saying why.
        KX_LOG_ERROR("%s: the monitoring thread did not start\n", name);
        gil_workerpool_stop(pool);
        return -1;
    }
    std::unique_lock<std::mutex> lock(made->mutex);
    made->changed.wait(lock, [&] { return made->loop != nullptr; });
    lock.unlock();
    thread = std::move(made);
    return 0;
}

// Posts the pool's quit, ends the worker's event loop (the watcher stops on its
// thread) and waits for the worker, so no report is in flight afterwards.
void stopWatching(std::unique_ptr<MonitorThread>& thread) {
    if (!thread) return;
    gil_workerpool_quit(&thread->pool);
    QMetaObject::invokeMethod(thread->loop, "quit", Qt::QueuedConnection);
    gil_workerpool_stop(&thread->pool);
    thread.reset();
}

// A monitor's private part: its thread. A null callback ends the thread at
// once rather than at destruction, since an idle thread serves nobody.
class MonitorPrivate {
public:
    explicit MonitorPrivate(const char* name) : m_name(name) {}
    ~MonitorPrivate() {
        KX_LOG_INFO("%s: destructor.\n", m_name);
        if (m_started) KX_LOG_INFO("%s: sending quit to message thread.\n", m_name);
        stopWatching(m_thread);
    }
    template <class Watcher, class Monitor>
    int start(Monitor* monitor) {
        const int result = startWatching<Watcher>(monitor, m_thread, m_name);
        if (m_thread) m_started = true;
        return result;
    }
    void stop() {
        KX_LOG_INFO("%s: Stop monitoring\n", m_name);
        stopWatching(m_thread);
    }

private:
    const char* m_name;
    std::unique_ptr<MonitorThread> m_thread;
    bool m_started = false;
};

}  // namespace

class KXPowerMonitoring::PrivateImplementation : public MonitorPrivate {
public:
    PrivateImplementation() : MonitorPrivate("PowerMonitor") {}
};

class KXSleepMonitoring::PrivateImplementation : public MonitorPrivate {
public:
    PrivateImplementation() : MonitorPrivate("SleepMonitor") {}
};

KXPowerMonitoring::KXPowerMonitoring(QDBusConnection bus)
    : m_dbus(bus), m_private(std::make_unique<PrivateImplementation>()) {}

// No report reaches the monitor once its private part has ended the thread.
KXPowerMonitoring::~KXPowerMonitoring() {
    m_callback = nullptr;
    m_private.reset();
}

void KXPowerMonitoring::powerSourceChanged(int state) {
    if (KXPowerCallback* cb = m_callback.load()) cb->powerSourceChanged(state);
}

int KXPowerMonitoring::setCallback(KXPowerCallback* callback) {
    if (!callback) {
        if (!m_callback.exchange(nullptr)) return 0;
        m_private->stop();
        return 0;
    }
    m_callback = callback;
    powerSourceChanged(m_state);
    if (!m_dbus.isConnected()) {
        KX_LOG_INFO("PowerMonitor: no system bus; the power source is not watched\n");
        return 1;
    }
    return m_private->start<PowerWatcher>(this);
}

KXSleepMonitoring::KXSleepMonitoring(QDBusConnection bus)
    : m_dbus(bus), m_private(std::make_unique<PrivateImplementation>()) {}

KXSleepMonitoring::~KXSleepMonitoring() {
    m_callback = nullptr;
    m_private.reset();
}

void KXSleepMonitoring::willSleep() {
    if (KXSleepCallback* cb = m_callback.load()) cb->willSleep();
}

void KXSleepMonitoring::didWake() {
    if (KXSleepCallback* cb = m_callback.load()) cb->didWake();
}

int KXSleepMonitoring::setCallback(KXSleepCallback* callback) {
    if (!callback) {
        if (!m_callback.exchange(nullptr)) return 0;
        m_private->stop();
        return 0;
    }
    m_callback = callback;
    if (!m_dbus.isConnected()) {
        KX_LOG_INFO("SleepMonitor: no system bus; sleep and resume are not watched\n");
        return 1;
    }
    return m_private->start<SleepWatcher>(this);
}

}  // namespace KavexSystemStateUtility

SystemStateMonitors::SystemStateMonitors(KXMsgBus* bus, QDBusConnection dbus, SystemStateReporters reporters)
    : m_bus(bus), m_locationReporter(reporters.location ? reporters.location : this), m_powerMonitor(dbus),
      m_sleepMonitor(dbus) {
    m_powerMonitor.setCallback(reporters.power ? reporters.power : this);
    m_sleepMonitor.setCallback(reporters.sleep ? reporters.sleep : this);
}

// The monitors' destructors drop their callbacks and end their threads. The sleep
// monitor goes here too rather than at the process's end: its callback is this
// object, and a wake reported after the teardown would reach freed memory.
SystemStateMonitors::~SystemStateMonitors() = default;

void SystemStateMonitors::powerSourceChanged(int state) {
    if (!m_bus || state == m_lastPowerState) return;
    KXMessageBus::KXMsgSystemPowerSource msg;
    msg.setPowerSource(state == 2 ? "AC" : "BATTERY");
    msg.setPriority(1);
    msg.setSender("zmr");
    m_bus->publish(msg.getDefaultTopic(), KXMsgBusMessage(msg.serialize(), 0, 1));
    m_lastPowerState = state;
}

void SystemStateMonitors::locationChanged(KavexLocationUtil::KXLocationInfo info) {
    KX_LOG_INFO("Have new country %s\n", info.countryName.c_str());
    if (!m_bus) return;
    KXMessageBus::KXMsgSystemLocation msg;
    msg.setCountryName(info.countryName);
    msg.setISOCountry(info.countryCode);
    msg.setSender("zmr");
    m_bus->publish(msg.getDefaultTopic(), KXMsgBusMessage(msg.serialize(), 0, 1));
}

void SystemStateMonitors::startLocation(KavexLocationUtil::KXLocation::Lookup lookup, int retryMs) {
    m_timerContext = std::make_unique<QObject>();
    m_retryMs = retryMs;
    m_retryPending = false;
    m_location = std::make_unique<KavexLocationUtil::KXLocation>(m_locationReporter, std::move(lookup));
    m_location->setFinishedHandler([this](bool) { lookupDone(); });
}

void SystemStateMonitors::connectivityChanged(bool online, KavexLocationUtil::KXLocation::Lookup lookup, int retryMs) {
    if (online && !m_location) startLocation(std::move(lookup), retryMs);
    else if (m_location) m_location->refresh(online);
}

void SystemStateMonitors::lookupDone() {
    if (m_location->hasCountry() || m_retryPending) return;
    m_retryPending = true;
    const int delay = m_retryMs;
    m_retryMs = std::min(m_retryMs * 2, 15 * 60 * 1000);
    QTimer::singleShot(delay, m_timerContext.get(), [this] {
        m_retryPending = false;
        m_location->refresh(true);
    });
}

void SystemStateMonitors::willSleep() { publishSleep(false); }
void SystemStateMonitors::didWake() { publishSleep(true); }

void SystemStateMonitors::publishSleep(bool didWake) {
    if (!m_bus) return;
    KXMessageBus::KXMsgSleepStateChanged msg;
    msg.setDidWake(didWake);
    msg.setSender("zmr");
    m_bus->publish(msg.getDefaultTopic(), KXMsgBusMessage(msg.serialize(), 0, 0));
}

KXUserAgent::KXUserAgent(const std::string& settingsFolder, const std::string& root) : m_root(root) {
    if (KXUserSettings store = newUserSettings(settingsFolder)) m_version = store->ValueForKeyString("AppVersion");
    querySystem();
}

// os-release's PRETTY_NAME, the DMI vendor and product and the processor's
// brand are this platform's forms of the WMI caption and version, manufacturer
// and model, and the CPUID brand string.
void KXUserAgent::querySystem() {
    m_os = readOsReleaseValue("PRETTY_NAME", m_root);
    m_computer = cleanSystemText(readDmiValue("sys_vendor", m_root) + " " + readDmiValue("product_name", m_root));
    m_processor = readProcessorBrand(m_root);
}

std::string KXUserAgent::userAgentString() const {
    return "Kavex Desktop App/" + m_version + " (" + m_platform + " " + m_os + "; " + m_computer + "; " + m_processor +
           ")";
}

#include "system_state.moc"

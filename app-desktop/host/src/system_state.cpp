#include "app-desktop/host/system_state.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFile>
#include <QString>
#include <QTimer>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <cstring>
#endif

#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/msgbus/msgbus.h"

namespace KavexSystemStateUtility {

namespace {
const char* kUPower = "org.freedesktop.UPower";
const char* kUPowerPath = "/org/freedesktop/UPower";
const char* kLogin = "org.freedesktop.login1";
const char* kLoginPath = "/org/freedesktop/login1";
const char* kLoginManager = "org.freedesktop.login1.Manager";
}  // namespace

KXPowerMonitoring::~KXPowerMonitoring() { setCallback(nullptr); }

void KXPowerMonitoring::readState() {
    QDBusInterface props(kUPower, kUPowerPath, "org.freedesktop.DBus.Properties", m_dbus);
    QDBusReply<QVariant> reply = props.call("Get", kUPower, "OnBattery");
    m_state = reply.isValid() ? (reply.value().toBool() ? 1 : 2) : 2;
}

int KXPowerMonitoring::setCallback(KXPowerCallback* callback) {
    if (!callback) {
        if (m_callback && m_connected) {
            KX_LOG_INFO("PowerMonitor: Stop monitoring\n");
            m_dbus.disconnect(kUPower, kUPowerPath, "org.freedesktop.DBus.Properties",
                                                    "PropertiesChanged", this,
                                                    SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        }
        m_callback = nullptr;
        m_connected = false;
        return 0;
    }
    m_callback = callback;
    m_callback->powerSourceChanged(m_state);
    QDBusConnection bus = m_dbus;
    if (!bus.isConnected()) {
        KX_LOG_INFO("PowerMonitor: no system bus; the power source is not watched\n");
        return 1;
    }
    KX_LOG_INFO("PowerMonitor: Starting monitoring.\n");
    m_connected = bus.connect(kUPower, kUPowerPath, "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
                              SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    readState();
    if (m_callback) m_callback->powerSourceChanged(m_state);
    return 0;
}

void KXPowerMonitoring::propertiesChanged(QString interface, QVariantMap changed, QStringList invalidated) {
    if (interface != kUPower) return;
    if (changed.contains("OnBattery")) m_state = changed.value("OnBattery").toBool() ? 1 : 2;
    else if (invalidated.contains("OnBattery")) readState();
    else return;
    if (m_callback) m_callback->powerSourceChanged(m_state);
}

KXSleepMonitoring::~KXSleepMonitoring() { setCallback(nullptr); }

int KXSleepMonitoring::setCallback(KXSleepCallback* callback) {
    if (!callback) {
        if (m_callback && m_connected) {
            KX_LOG_INFO("SleepMonitor: Stop monitoring\n");
            m_dbus.disconnect(kLogin, kLoginPath, kLoginManager, "PrepareForSleep", this,
                                                    SLOT(prepareForSleep(bool)));
        }
        m_callback = nullptr;
        m_connected = false;
        return 0;
    }
    m_callback = callback;
    QDBusConnection bus = m_dbus;
    if (!bus.isConnected()) {
        KX_LOG_INFO("SleepMonitor: no system bus; sleep and resume are not watched\n");
        return 1;
    }
    KX_LOG_INFO("SleepMonitor: Starting monitoring.\n");
    m_connected = bus.connect(kLogin, kLoginPath, kLoginManager, "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
    return 0;
}

void KXSleepMonitoring::prepareForSleep(bool start) {
    if (!m_callback) return;
    if (start) m_callback->willSleep();
    else m_callback->didWake();
}

}  // namespace KavexSystemStateUtility

SystemStateMonitors::SystemStateMonitors(KXMsgBus* bus, QDBusConnection dbus) : m_bus(bus), m_power(dbus), m_sleep(dbus) {
    m_power.setCallback(this);
    m_sleep.setCallback(this);
}

SystemStateMonitors::~SystemStateMonitors() {
    m_power.setCallback(nullptr);
    m_sleep.setCallback(nullptr);
}

void SystemStateMonitors::powerSourceChanged(int state) {
    if (!m_bus || state == m_lastPowerState || state == 0) return;
    KXMessageBus::KXMsgSystemPowerSource msg;
    msg.setPowerSource(state == 2 ? "AC" : "BATTERY");
    msg.setPriority(1);
    msg.setSender("zmr");
    if (m_bus->publish(msg.getDefaultTopic(), KXMsgBusMessage(msg.serialize(), 0, 1)) == 0) m_lastPowerState = state;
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
    m_location = std::make_unique<KavexLocationUtil::KXLocation>(this, std::move(lookup));
    if (!m_location->hasCountry()) scheduleRetry(retryMs);
}

void SystemStateMonitors::scheduleRetry(int retryMs) {
    QTimer::singleShot(retryMs, m_timerContext.get(), [this, retryMs] {
        m_location->refresh(true);
        if (!m_location->hasCountry()) scheduleRetry(std::min(retryMs * 2, 15 * 60 * 1000));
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

std::string cleanSystemText(const std::string& raw) {
    QString s = QString::fromUtf8(raw.data(), int(raw.size()));
    QString out;
    for (QChar c : s)
        if (!c.isNonCharacter() && c != QChar::ReplacementCharacter && (c.unicode() >= 0x20 || c == ' ') &&
            c.unicode() != 0x7f)
            out += c;
    return out.simplified().toStdString();
}

namespace {

std::string readText(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return std::string();
    QByteArray b = f.read(4096);
    return std::string(b.constData(), size_t(b.size()));
}

std::string osReleaseName(const std::string& root) {
    std::string text = readText(root + "etc/os-release");
    size_t pos = text.find("PRETTY_NAME=");
    if (pos == std::string::npos) return std::string();
    std::string value = text.substr(pos + 12, text.find('\n', pos) - pos - 12);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
    return value;
}

std::string processorBrand(const std::string& root) {
#if defined(__x86_64__) || defined(__i386__)
    if (root == "/") {
        unsigned int regs[12] = {};
        if (__get_cpuid_max(0x80000000, nullptr) >= 0x80000004) {
            for (unsigned i = 0; i < 3; ++i) __get_cpuid(0x80000002 + i, &regs[i * 4], &regs[i * 4 + 1], &regs[i * 4 + 2], &regs[i * 4 + 3]);
            char brand[49] = {};
            std::memcpy(brand, regs, 48);
            return brand;
        }
    }
#endif
    std::string info = readText(root + "proc/cpuinfo");
    size_t pos = info.find("model name");
    if (pos == std::string::npos) return std::string();
    size_t colon = info.find(':', pos);
    return colon == std::string::npos ? std::string() : info.substr(colon + 1, info.find('\n', colon) - colon - 1);
}

}  // namespace

KXUserAgent::KXUserAgent(const std::string& version, const std::string& root) : m_version(version) {
    m_os = cleanSystemText(osReleaseName(root));
    std::string vendor = cleanSystemText(readText(root + "sys/class/dmi/id/sys_vendor"));
    std::string product = cleanSystemText(readText(root + "sys/class/dmi/id/product_name"));
    m_computer = cleanSystemText(vendor + " " + product);
    m_processor = cleanSystemText(processorBrand(root));
}

std::string KXUserAgent::userAgentString() const {
    return "Kavex Desktop App/" + m_version + " (" + m_platform + " " + m_os + "; " + m_computer + "; " + m_processor +
           ")";
}

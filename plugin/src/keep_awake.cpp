/*
 * Keeps the computer from sleeping while at least one piece of work is running. The first
 * KeepAwake::begin takes a logind inhibition and the last end gives it back, with a mutex guarding
 * the shared count. Each KeepAwakeCounter tracks its own share of that count, so begins and ends
 * stay balanced when it is destroyed.
 */
#include "plugin/keep_awake.h"

#include <QDBusMessage>
#include <QDBusReply>

#include "sdk-core/gcore/logger.h"

LogindInhibitor::LogindInhibitor(const QDBusConnection& bus) : m_bus(bus) {}

bool LogindInhibitor::acquire() {
    if (!m_bus.isConnected()) {
        if (!m_warned)
            KX_LOG_INFO("LogindInhibitor::acquire: no system bus, the computer may sleep during long work\n");
        m_warned = true;
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QString("sleep:idle") << QString("Kavex Zuno") << QString("Media import or indexing in progress")
         << QString("block");
    // Waits up to 5000 ms for the answer. KeepAwake calls this with its mutex held, so other
    // threads beginning or ending work wait too.
    QDBusReply<QDBusUnixFileDescriptor> reply = m_bus.call(call, QDBus::Block, 5000);
    if (!reply.isValid() || !reply.value().isValid()) {
        if (!m_warned)
            KX_LOG_WARNING("LogindInhibitor::acquire failed: %s\n", reply.error().message().toUtf8().constData());
        m_warned = true;
        return false;
    }
    // The inhibition lasts as long as this descriptor is open.
    m_fd = reply.value();
    return true;
}

void LogindInhibitor::release() {
    // Closing the last copy of the descriptor ends the inhibition.
    m_fd = QDBusUnixFileDescriptor();
}

KeepAwake& KeepAwake::instance() {
    static KeepAwake* keepAwake = new KeepAwake();  // lives to the end of the process
    return *keepAwake;
}

KeepAwakeInhibitor* KeepAwake::inhibitor() {
    if (!m_inhibitor)
        m_inhibitor = std::make_unique<LogindInhibitor>(QDBusConnection::systemBus());
    return m_inhibitor.get();
}

void KeepAwake::setInhibitor(std::unique_ptr<KeepAwakeInhibitor> next) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_held && m_inhibitor)
        m_inhibitor->release();
    m_inhibitor = std::move(next);
    // Work already under way carries over to the new inhibitor. If next was null, inhibitor()
    // builds the default one here.
    m_held = m_count > 0 && inhibitor()->acquire();
}

void KeepAwake::begin() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A failed acquire is tried again only after the count has returned to zero, not by nested
    // begins.
    if (m_count++ == 0)
        m_held = inhibitor()->acquire();
}

void KeepAwake::end() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count <= 0)
        return;
    if (--m_count == 0 && m_held) {
        inhibitor()->release();
        m_held = false;
    }
}

int KeepAwake::count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

KeepAwakeCounter::~KeepAwakeCounter() {
    // A page torn down mid-import must not keep the computer awake for good.
    while (m_count > 0)
        change(true);
}

// True ends one piece of work and false begins one. A surplus true is ignored, so it cannot end
// another counter's work.
void KeepAwakeCounter::change(bool sleep) {
    if (!sleep) {
        ++m_count;
        KeepAwake::instance().begin();
    } else if (m_count > 0) {
        --m_count;
        KeepAwake::instance().end();
    }
}

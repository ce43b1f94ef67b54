#include "sdk-core/platform/keep_awake.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include "sdk-core/gcore/logger.h"

LogindInhibitor::LogindInhibitor(std::string busAddress) : m_address(std::move(busAddress)) {}

LogindInhibitor::~LogindInhibitor() {
    release();
}

void LogindInhibitor::warnOnce(const std::string& why) {
    if (!m_warned)
        KX_LOG_INFO("LogindInhibitor::acquire: %s, the computer may sleep during long work\n", why.c_str());
    m_warned = true;
}

bool LogindInhibitor::acquire() {
    if (m_fd >= 0)
        return true;
    GError* error = nullptr;
    GDBusConnection* bus = nullptr;
    if (m_address.empty()) {
        bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    } else {
        bus = g_dbus_connection_new_for_address_sync(
            m_address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
    }
    if (!bus) {
        warnOnce(std::string("no system bus (") + (error ? error->message : "unknown") + ")");
        g_clear_error(&error);
        return false;
    }
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", "Kavex Zuno", "Media transfer in progress", "block"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &fds, nullptr, &error);
    if (reply) {
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        if (fds && index >= 0 && index < g_unix_fd_list_get_length(fds))
            m_fd = g_unix_fd_list_get(fds, index, &error);  // a dup; ours to close
        g_variant_unref(reply);
    }
    if (fds)
        g_object_unref(fds);
    g_object_unref(bus);
    if (m_fd < 0) {
        warnOnce(std::string("logind refused to inhibit sleep (") + (error ? error->message : "no descriptor") + ")");
        g_clear_error(&error);
        return false;
    }
    return true;
}

void LogindInhibitor::release() {
    // Closing the descriptor ends the inhibition.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

KeepAwake& KeepAwake::instance() {
    static KeepAwake* keepAwake = new KeepAwake();  // lives to the end of the process
    return *keepAwake;
}

KeepAwakeInhibitor* KeepAwake::inhibitor() {
    if (!m_inhibitor)
        m_inhibitor = std::make_unique<LogindInhibitor>();
    return m_inhibitor.get();
}

void KeepAwake::setInhibitor(std::unique_ptr<KeepAwakeInhibitor> next) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_held && m_inhibitor)
        m_inhibitor->release();
    m_inhibitor = std::move(next);
    m_held = m_count > 0 && inhibitor()->acquire();
}

void KeepAwake::begin() {
    std::lock_guard<std::mutex> lock(m_mutex);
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
    // An owner torn down mid-work must not keep the computer awake for good.
    while (m_count > 0)
        change(true);
}

void KeepAwakeCounter::change(bool sleep) {
    if (!sleep) {
        ++m_count;
        KeepAwake::instance().begin();
    } else if (m_count > 0) {
        --m_count;
        KeepAwake::instance().end();
    }
}

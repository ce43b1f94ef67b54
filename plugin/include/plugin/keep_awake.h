#pragma once
// Keeps the computer and its display awake while offloads or folder
// indexings run. One process-wide count drives one inhibitor: it is taken
// when the count leaves 0 and released only when the last activity ends,
// whichever page object started or ended it. Thread-safe.
#include <memory>
#include <mutex>

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

class KeepAwakeInhibitor {
public:
    virtual ~KeepAwakeInhibitor() = default;
    // False when the system refused; release() is then not called.
    virtual bool acquire() = 0;
    virtual void release() = 0;
};

// systemd-logind "Inhibit" of sleep and idle, held as the returned file
// descriptor. Without a bus (or logind) it does nothing and says so once.
class LogindInhibitor : public KeepAwakeInhibitor {
public:
    explicit LogindInhibitor(const QDBusConnection& bus);
    bool acquire() override;
    void release() override;

private:
    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_fd;
    bool m_warned = false;
};

class KeepAwake {
public:
    static KeepAwake& instance();

    // Replaces the inhibitor (tests, or a bus other than the system bus).
    // One that is held is released first.
    void setInhibitor(std::unique_ptr<KeepAwakeInhibitor> inhibitor);
    void begin();
    // Ignored when no activity runs.
    void end();
    int count();

private:
    KeepAwake() = default;
    KeepAwakeInhibitor* inhibitor();

    std::mutex m_mutex;  // guards everything below; the inhibitor is called under it
    std::unique_ptr<KeepAwakeInhibitor> m_inhibitor;
    int m_count = 0;
    bool m_held = false;
};

// A page object's own share of the count: its releases never exceed its
// raises, so a stray end from a page cannot end another page's activity.
class KeepAwakeCounter {
public:
    ~KeepAwakeCounter();
    // sleep false raises, true lowers (ignored at 0).
    void change(bool sleep);
    int count() const { return m_count; }

private:
    int m_count = 0;
};

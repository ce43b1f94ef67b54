#pragma once
// Keeps the computer awake while long work runs (offloads, indexings, cloud
// uploads). One process-wide count drives one inhibitor: it is taken when the
// count leaves 0 and released only when the last activity ends, whoever
// started or ended it, so that an indexing that ends never lets the computer
// sleep under an offload that still runs. Thread-safe.
#include <memory>
#include <mutex>
#include <string>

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
    // An empty address means the system bus.
    explicit LogindInhibitor(std::string busAddress = {});
    ~LogindInhibitor() override;
    LogindInhibitor(const LogindInhibitor&) = delete;
    LogindInhibitor& operator=(const LogindInhibitor&) = delete;
    bool acquire() override;
    void release() override;

private:
    void warnOnce(const std::string& why);
    std::string m_address;
    int m_fd = -1;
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

// One owner's share of the count: its releases never exceed its raises, so a
// stray end from one owner cannot end another's activity.
class KeepAwakeCounter {
public:
    KeepAwakeCounter() = default;
    KeepAwakeCounter(const KeepAwakeCounter&) = delete;
    KeepAwakeCounter& operator=(const KeepAwakeCounter&) = delete;
    ~KeepAwakeCounter();
    // sleep false raises, true lowers (ignored at 0).
    void change(bool sleep);
    int count() const { return m_count; }

private:
    int m_count = 0;
};

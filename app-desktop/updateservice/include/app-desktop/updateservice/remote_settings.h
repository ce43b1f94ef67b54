#pragma once
// Remote feature settings: fetches the features file, picks the settings object
// whose version pattern matches the running program, publishes it (with the
// file's time-to-live) and refreshes the file after that time, but never sooner
// than the scheduler can honour. Fetches run on the bus client's event thread;
// the refresh only publishes a fetch request, so every fetch stays there.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/updateservice/download_helper.h"

namespace KXMessageBus {
class JsonItem;
}
class IUpdateServiceSendDelegate;
class TaskScheduler;

// Both read as up to four dot-separated integers ("%d" each; a missing or
// unreadable place is absent). They match on the deepest place both have
// (4, 3 or 2 places equal); with one place only when the pattern's is at least 1.
bool versionPatternMatches(const std::string& pattern, const std::string& version);

class RemoteSettingsController {
public:
    static constexpr int64_t kDefaultTTL = 86400;

    // scheduler: null means TaskScheduler::Instance().
    RemoteSettingsController(std::string url, IUpdateServiceSendDelegate* sendDelegate, bool refreshScheduled = false,
                             DownloadSettings transfer = DownloadSettings(), TaskScheduler* scheduler = nullptr);
    // Withdraws a pending refresh and waits for one that is running.
    ~RemoteSettingsController();
    RemoteSettingsController(const RemoteSettingsController&) = delete;
    RemoteSettingsController& operator=(const RemoteSettingsController&) = delete;

    // "RemoteSettingsUrl" of the debug file replaces the address (https only).
    void SetDebug();
    // Fetches, parses, publishes the response and schedules the refresh.
    void FetchConfiguration(const std::string& appVersion);
    // The first object member of "Versions" whose name matches, as compact JSON; empty when none.
    static std::string ParseSettings(const KXMessageBus::JsonItem& document, const std::string& appVersion);
    // "TTL" when it is a number of at least 1 (as a 32-bit integer), else kDefaultTTL.
    static int64_t ParseTTL(const KXMessageBus::JsonItem& document);
    // Publishes a fetch request, which the service's own client answers.
    void RequestFetch();
    // Any thread: stops a fetch in progress (quit).
    void requestStop() { m_stop.cancelRequested = true; }

    bool refreshScheduled() const { return m_refreshScheduled.load(); }
    const std::string& url() const { return m_url; }

private:
    struct StopTarget : DownloadProgressCallbackBase {
        int DownloadProgressCallback(int64_t, int64_t, int64_t, int64_t, double, double) override { return 0; }
    };

    std::string m_url;
    IUpdateServiceSendDelegate* m_sendDelegate;
    std::atomic<bool> m_refreshScheduled;
    DownloadSettings m_transfer;
    TaskScheduler* m_scheduler;
    std::mutex m_tasksMutex;
    std::vector<uint64_t> m_tasks;  // every refresh added, for the destructor
    StopTarget m_stop;
};

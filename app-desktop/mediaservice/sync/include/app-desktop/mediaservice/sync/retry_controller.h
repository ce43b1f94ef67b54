#pragma once
// Timed retries of failed uploads: at most one pending retry per zemi, handed
// back to its owner on the controller's own thread once due.
//
// Thread-safety: scheduleRetry from any thread; retryMedia is called with the
// controller's lock held, so an owner must not schedule from inside it.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app-desktop/mediaservice/sync/sync_types.h"

// What to do with an upload error (failureCodes already holds it):
// 0 retry now, 1 retry later, 2 give up, 3 storage full, 4 already in the
// cloud, 5 refused by the cloud.
int32_t retryDecision(int32_t code, const std::vector<int32_t>& failureCodes);
// The wait before a later retry after failureCount recorded failures.
int32_t retryDelayMs(size_t failureCount);

class SyncMediaObjRetryController {
public:
    static constexpr int64_t kMaxWaitMs = 24LL * 3600 * 1000;

    // Starts the thread. clock: milliseconds on a monotonic clock, in place of
    // the wall clock's ticks, so that setting the computer's clock neither fires
    // the pending retries at once nor holds them back for hours.
    explicit SyncMediaObjRetryController(SyncSteadyClock clock = syncSteadyNowMs);
    // Stops and joins the thread; pending retries are dropped, not handed back.
    ~SyncMediaObjRetryController();
    SyncMediaObjRetryController(const SyncMediaObjRetryController&) = delete;
    SyncMediaObjRetryController& operator=(const SyncMediaObjRetryController&) = delete;

    // A zemi already waiting keeps its earlier retry; the new one is dropped.
    void scheduleRetry(SyncRetryInterface* owner, SyncMediaObj object, int32_t delayMs);
    // Pending zemis with their requested delays, in zemi order.
    std::vector<std::pair<std::string, int32_t>> pending();
    // Makes the thread look at the clock again (tests that move their clock).
    void recheck();
    // Stops and joins the thread (the destructor's first step; idempotent).
    void shutdown();

private:
    struct RetryEntry {
        SyncMediaObj object;
        SyncRetryInterface* owner;
        int32_t delayMs;
        int64_t due;
    };
    void retryLoop();

    SyncSteadyClock m_clock;
    std::mutex m_lock;  // guards everything below
    std::condition_variable m_wake;
    std::map<std::string, RetryEntry> m_entries;
    int64_t m_nextDue;
    bool m_stopping = false;
    bool m_poked = false;
    std::thread m_thread;
};

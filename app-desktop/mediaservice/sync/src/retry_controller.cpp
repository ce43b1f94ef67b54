#include "app-desktop/mediaservice/sync/retry_controller.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>

int32_t retryDecision(int32_t code, const std::vector<int32_t>& failureCodes) {
    const size_t n = failureCodes.size();
    switch (code) {
    case 21:
        return n >= 4 ? 2 : 1;
    case 4: case 5: case 8: case 25: case 26: case 27: case 28: case 29: case 30:
        return 1;
    case 16:
        return 4;
    case 31:
        return 3;
    case 32: case 33:
        return 5;
    default:
        return n >= 4 ? 1 : 0;
    }
}

int32_t retryDelayMs(size_t failureCount) {
    if (failureCount >= 1 && failureCount <= 4)
        return 15 * 60 * 1000;
    if (failureCount == 5)
        return 60 * 60 * 1000;
    return 24 * 60 * 60 * 1000;
}

SyncMediaObj::SyncMediaObj() : state(kSyncFromNotification) {}

SyncMediaObj::SyncMediaObj(const KXMessageBus::KXSerializableMedia& m) : state(kSyncLocalOnly), media(m) {
    const std::string url = m.getUrl();
    const size_t cut = url.find_last_of("\\/");
    const std::string name = cut == std::string::npos ? url : url.substr(cut + 1);
    static const std::regex kChapter("KX[0-9]{6}\\.mp4");
    static const std::regex kNumbered("K[0-9]{7}\\.mp4");
    if (std::regex_match(name, kChapter)) {
        groupFileName = "KAVX" + name.substr(4, 4) + ".mp4";
    } else if (std::regex_match(name, kNumbered)) {
        const int f = std::stoi(name.substr(4, 4));
        if (f > 1) {
            char number[16];
            std::snprintf(number, sizeof number, "%04d", f - 1);
            groupFileName = "K" + name.substr(1, 3) + number + ".mp4";
            walkBack = true;
        }
    }
}

SyncMediaObjRetryController::SyncMediaObjRetryController(SyncSteadyClock clock)
    : m_clock(std::move(clock)), m_nextDue(m_clock() + kMaxWaitMs) {
    m_thread = std::thread([this] { retryLoop(); });
}

SyncMediaObjRetryController::~SyncMediaObjRetryController() { shutdown(); }

void SyncMediaObjRetryController::shutdown() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        m_wake.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void SyncMediaObjRetryController::scheduleRetry(SyncRetryInterface* owner, SyncMediaObj object, int32_t delayMs) {
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string key = object.media.getZemi();
    if (m_entries.count(key))
        return;
    const int64_t due = m_clock() + delayMs;
    m_entries.emplace(key, RetryEntry{std::move(object), owner, delayMs, due});
    if (due < m_nextDue) {
        m_poked = true;
        m_wake.notify_all();
    }
}

std::vector<std::pair<std::string, int32_t>> SyncMediaObjRetryController::pending() {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::pair<std::string, int32_t>> out;
    for (const auto& e : m_entries)
        out.emplace_back(e.first, e.second.delayMs);
    return out;
}

void SyncMediaObjRetryController::recheck() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_poked = true;
    m_wake.notify_all();
}

void SyncMediaObjRetryController::retryLoop() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stopping) {
        const int64_t waitMs = m_nextDue - m_clock();
        if (waitMs > 0)
            m_wake.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_stopping || m_poked; });
        m_poked = false;
        if (m_stopping)
            break;
        // Handed back in zemi order, every due entry in one pass, after any wake-up and not only
        // a timed-out wait: a wake with entries due leaves nextDue in the past, so the next wait
        // would end at once and hand them back anyway. "Due" includes this very millisecond, or an
        // entry due now would spin the loop until the clock ticks over.
        const int64_t now = m_clock();
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->second.due <= now) {
                it->second.owner->retryMedia(it->second.object);
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
        m_nextDue = m_clock() + kMaxWaitMs;
        for (const auto& e : m_entries)
            m_nextDue = std::min(m_nextDue, e.second.due);
    }
}

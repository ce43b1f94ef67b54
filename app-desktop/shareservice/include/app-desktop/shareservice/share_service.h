#pragma once
// The share service's facade: makes job ids, turns share calls into requests
// for the worker, forwards control calls, answers status questions and delays
// resuming (a delayed resume acts 5000 ms after the last one was asked for,
// unless a pause comes first). Called from the bus endpoint's one thread; the
// delayed resume runs on the timer's thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app-desktop/shareservice/share_service_impl.h"

namespace kxshare {

// A one-shot timer with a thread of its own: start() arms it (a later start
// restarts the wait from then), cancel() disarms it; the callback runs on the
// timer's thread with its lock held, so start and cancel meanwhile wait. The
// owner cancels or destroys the timer before what the callback touches goes.
class KavexTimer {
public:
    using Callback = void (*)(void* userData);
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // An empty clock reads steady_clock and waits for real; with another clock
    // the thread re-checks its deadline only when poked (tests).
    explicit KavexTimer(Clock clock = {});
    virtual ~KavexTimer();
    KavexTimer(const KavexTimer&) = delete;
    KavexTimer& operator=(const KavexTimer&) = delete;

    void start(int32_t timeoutMs, Callback callback, void* userData);
    void cancel();
    bool armed();
    // Has the thread check its deadline against the clock and returns once it
    // has (with any callback that became due finished).
    void poke();

private:
    virtual void run();
    std::chrono::steady_clock::time_point now() const;

    Clock m_clock;
    bool m_cancelled = false;
    bool m_stopping = false;
    int32_t m_timeoutMs = -1;
    std::chrono::steady_clock::time_point m_startedAt;
    Callback m_callback = nullptr;
    void* m_userData = nullptr;
    uint64_t m_pokesAsked = 0;
    uint64_t m_pokesDone = 0;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::condition_variable m_poked;
    std::thread m_thread;
};

class ShareService {
public:
    static constexpr int32_t kResumeDelayMs = 5000;

    ShareService();
    ShareService(ShareServiceImpl::Options options, KavexTimer::Clock clock);
    virtual ~ShareService();
    ShareService(const ShareService&) = delete;
    ShareService& operator=(const ShareService&) = delete;

    virtual void setCredentials(int destination, const std::string& userId, const std::string& accessToken,
                                const std::string& refreshToken, bool flag);
    virtual void setClientInfo(int destination, const std::string& baseUrl, const std::string& clientId,
                               const std::string& clientSecret, const std::string& deviceId,
                               const std::string& clientName);
    virtual void enqueueFileForShare(int destination, const ShareMediaRecord& record, const std::string& title,
                                     const std::string& description, const std::string& activities,
                                     const std::string& location, const std::string& equipment, int shareLevel,
                                     const UploadCallbacks& callbacks, int priority, const std::string& collectionId);
    virtual void enqueueCollectionForShare(int destination, const std::vector<ShareMediaRecord>& records,
                                           const std::string& title, const std::string& description,
                                           const std::string& activities, int shareLevel,
                                           const UploadCallbacks& callbacks);
    virtual int createCollection(int destination, const std::vector<ShareMediaRecord>& records,
                                 const std::string& title, std::string* url);
    virtual bool cancelUpload(const std::string& jobId);
    virtual void cancelAllUploads(int destination);
    virtual bool retryUpload(const std::string& jobId);
    virtual void pauseUploads();
    virtual void resumeUploads(bool immediate);
    virtual void stop();
    virtual void setShareStateCallback(const GlobalCallerCallType_uint32_uint32* callback);
    virtual void setClientOpaqueSettings(int destination, kxsdk_morvane_settings* settings);
    virtual void setTranscoder(ShareTranscoderMsgBus* transcoder);
    virtual bool getUploadStatus(const std::string& jobId, KXMessageBus::ShareService::KXMsgUploadStatus* status);
    virtual void logItems();
    virtual size_t getQueuedItemCount();

    ShareServiceImpl& worker() { return *m_worker; }
    KavexTimer& resumeTimer() { return m_resumeTimer; }
    // The job id the next share call gets.
    std::string peekJobId() const;

private:
    static void ResumeUploadsTimeout(void* self);
    std::string makeJobId();

    KavexTimer m_resumeTimer;
    uint64_t m_nextJobNumber;
    std::unique_ptr<ShareServiceImpl> m_worker;
};

}  // namespace kxshare

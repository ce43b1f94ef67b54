#pragma once
// The cloud sync's bus endpoint in the media-service process: turns the
// messages of the identity, media, share, device, media-folder and system
// topics into calls of SyncService, and publishes everything the sync sends.
// It owns the SyncService, the alert helper and the cloud settings object.
//
// Thread-safety: messages are handled on the client's event thread; the
// delayed release runs on the endpoint's own timer thread and the wake check
// on its own thread, both stopped and joined by the destructor first.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app-desktop/mediaservice/sync/sync_alerts.h"
#include "app-desktop/mediaservice/sync/sync_service.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/msgbus/msgbus_client.h"

namespace KXSDKMorvane {
class SettingsMsgBus;
}

// Runs functions at due times on one joinable thread; pending ones are
// dropped by stop().
class SyncTimerQueue {
public:
    SyncTimerQueue();
    ~SyncTimerQueue();
    void runAfter(int delayMs, std::function<void()> task);
    void stop();

private:
    void loop();
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

struct SyncClientOptions {
    SyncServiceOptions service;
    // Unix time in seconds (the internet rule); tests hand in their own.
    std::function<int64_t()> unixSeconds;
};

class SyncServiceMsgBusClient : public KXMsgBusClient, public SyncServiceCallbackInterface {
public:
    // Names the system the service runs on, as the host's and the other services' agents do.
    static constexpr const char* kDefaultUserAgent = "Kavex Desktop App/2.0.0 (SyncService; Linux)";
    static constexpr const char* kMediaRequestId = "KavexSyncService";
    static constexpr const char* kMediaModelRequestId = "KavexMediaModel2";
    // The library is asked for in pages of the media service's longest answer: a longer page would
    // be cut and the next one start past records never read.
    static constexpr int kLibraryPage = KXMessageBus::MediaService::kListPageRecords;

    explicit SyncServiceMsgBusClient(KXMsgBus* bus, SyncClientOptions options = {});
    ~SyncServiceMsgBusClient() override;

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    // SyncServiceCallbackInterface
    void shareFile(KXMessageBus::ShareService::KXMsgShareFile& request) override;
    void sendSpare1(KXMessageBus::KXMsgBase& message) override;
    void sendSyncState(KXMessageBus::SyncMsgs::KXMsgMediaSyncUpdate& message) override;
    void sendUpdateMedia(KXMessageBus::MediaService::KXMsgUpdateMediaReq& message) override;
    void sendSpare4(KXMessageBus::KXMsgBase& message) override;
    void sendDownloadUrl(KXMessageBus::SyncMsgs::KXMsgMediaDownloadURLReq& message) override;
    void sendUpdateCloudMedia(KXMessageBus::MediaService::KXMsgUpdateCloudMediaReq& message) override;
    void sendDownloadState(KXMessageBus::SyncMsgs::KXMsgMediaSyncUpdate& message) override;
    void addLumitag(const std::string& zemi, int32_t tag) override;
    void deleteLumitag(const std::string& zemi, int32_t tag) override;
    void sendCancelJob(KXMessageBus::ShareService::KXMsgCancelJob& message) override;
    void sendControlUploads(KXMessageBus::ShareService::KXMsgControlUploads& message) override;
    void sendRetryJob(KXMessageBus::ShareService::KXMsgRetryJob& message) override;
    void failUploads(const std::string& reason) override;
    void showSyncProgress(const SyncProgress& progress) override;
    void sendRemoveMedia(KXMessageBus::MediaService::KXMsgMediaDeleteRequest& message) override;
    void sendNotificationReply(KXMessageBus::KXMsgBase& message) override;
    void pauseShare() override;
    void raiseStorageFullAlert() override;

    SyncService* service() { return m_service.get(); }
    KXSDKMorvane::SettingsMsgBus* cloudSettings() { return m_cloudSettings.get(); }
    bool mediaRequested() const { return m_mediaRequested; }
    int32_t busyCount() const { return m_busyCount; }
    bool internetConnected() const { return m_internetConnected; }

private:
    void onAuthentication(const std::string& text);
    void onMediaList(const KXMessageBus::MediaService::KXMsgMediaInfo& info);
    void onPowerOrSettings(const std::string& text);
    void busyStart();
    void busyEnd();
    void onSleep(bool didWake);
    void onInternet(bool connected);
    void requestMedia(int offset = 0);
    int64_t unixNow() const;
    void runWakeCheck();

    std::thread wakeCheckThread;
    // Held by the wake check (but for its wait); at most one exists.
    std::mutex wakeCheckLock;
    std::condition_variable m_wakeCheckCondition;  // ends the wait at destruction
    bool m_wakeCheckStop = false;                  // under wakeCheckLock
    SyncClientOptions m_options;
    std::unique_ptr<KXSDKMorvane::SettingsMsgBus> m_cloudSettings;
    std::unique_ptr<SyncService> m_service;
    SyncAlertHelper alertHelper;
    std::string m_userAgent;
    // Event-thread state (the two atomics are read by tests).
    std::atomic<bool> m_mediaRequested{false};
    bool mediaModelSeen = false;
    std::map<int, std::vector<KXMessageBus::KXSerializableMedia>> m_libraryPages;  // by offset, until the last
    std::atomic<int32_t> m_busyCount{0};
    std::string m_userId;
    // Members rather than process-wide: the media service has one endpoint, so nothing tells
    // them apart, and the tests build several endpoints, which must not share them.
    bool onBattery = false;
    bool uploadOnBattery = false;
    int64_t offlineSince = 0;
    // Shared with the wake check.
    std::atomic<bool> m_internetConnected{false};
    std::atomic<bool> wakeCheckPending{false};
    std::atomic<bool> m_wakeCheckScheduled{false};
    SyncTimerQueue m_timers;
};

// The factory KXProcessMedia builds the sync client with.
std::unique_ptr<KXMsgBusClient> makeSyncServiceClient(KXMsgBus* bus);

#pragma once
// KavexMediaService: the process object, its bus endpoint "media" and the
// program entry. The endpoint subscribes the service's command topics,
// announces a retained "true" on "kavex/media/command/ready" at every
// connect, hands requests to KXMediaService on its event thread and
// publishes the service's results. "media updated" notices are coalesced: at
// most one is pending and it goes out within about a second, at once when a
// notice about other media arrives, and before the endpoint disconnects.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app-desktop/mediaservice/media_service.h"
#include "sdk-core/msgbus/msgbus_client.h"
#include "sdk-core/service/kx_process.h"

class MediaServiceMsgBusClient : public KXMsgBusClient, public KXMediaServiceCallback, public KXMediaServiceBusHelper {
public:
    static constexpr const char* kName = "media";
    static constexpr const char* kReadyTopic = "kavex/media/command/ready";

    MediaServiceMsgBusClient(KXMsgBus* bus, MediaServiceOptions options = {});
    ~MediaServiceMsgBusClient() override;

    // Publishes the pending notice, stops the flusher and the service; before disconnecting.
    void shutdown();
    KXMediaService* service() { return m_service.get(); }

    // KXMsgBusClient
    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    // KXMediaServiceCallback
    void onMediaAdded(int code, const Media& media, const std::string& debugMessage) override;
    void onMediaDeleted(int code, const Media& media, bool forceWebDelete, const std::string& debugMessage) override;
    void onMediaRemoved(int code, const Media& media) override;
    void onMediaUpdatedWithReason(int code, const MediaList& media, const std::string& reason) override;
    void onMediaInfo(int code, const MediaList& media, const std::string& requestId, const std::string& userId,
                     int more) override;
    void onRecentlyAddedInfo(int code, const MediaList& media, const std::string& requestId, int more) override;
    void onExportedMediaInfo(int code, const MediaList& media, const std::string& requestId, int more) override;
    void onMediaSet(int code, const MediaList& media, const std::string& requestId) override;
    void onFolderContents(int code, const MediaList& media,
                          const KXMessageBus::MediaService::KXMsgFolderContentsReq& request) override;
    void onFolderMoved(int code, const KXMessageBus::MediaService::KXMsgMoveLibraryFolder& request) override;
    void onCollectionMediaInfo(int code, const MediaList& media) override;
    void onCollectionList(int code, const std::vector<KXMessageBus::KXSerializableCollection>& list) override;

    // KXMediaServiceBusHelper
    int publishMessage(KXMessageBus::KXMsgBase* message, bool retain = false, int qos = 2,
                       int* messageId = nullptr) override;
    std::string getName() override { return KXMsgBusClient::getName(); }
    void log(const std::string& text) override { KXMsgBusClient::log(text); }
    // Asks the launcher for the transcoder and waits for its presence: three
    // 10-second waits at most.
    bool requireTranscoder() override;
    KXMsgBus* getBus() override { return KXMsgBusClient::getBus(); }

private:
    void runFlusher();
    // Makes the message the pending notice; a pending one about other media goes out first.
    void queueMediaUpdated(std::unique_ptr<KXMessageBus::MediaService::KXMsgMediaUpdated> message);
    void onTranscoderPresence(const std::string& payload);
    void handleMessage(const std::string& topic, KXMsgBusMessage* message);
    // The user's answer to the alert about a library started anew: every
    // watched folder is indexed again and the alert is settled.
    void onReindexLibrary(const std::string& payload);
    void indexWatchedFoldersAgain();
    // Publishes a list answer (a reply on its request's reply topic) with the records; a long one is
    // written record by record, and the memory it took goes back at the flusher's next passes.
    template <class M>
    void publishList(M& message, const MediaList& media);

    // Guards the pending notice and the flusher's stop flag.
    std::mutex m_pendingMutex;
    std::condition_variable m_pendingCond;
    std::unique_ptr<KXMessageBus::MediaService::KXMsgMediaUpdated> m_pending;
    std::vector<std::string> m_pendingZemis;
    bool m_flusherStop = false;
    std::atomic<int> m_releaseMemory{0};  // passes of the flusher that give memory back
    std::chrono::milliseconds m_flushInterval;
    std::thread m_flusher;

    std::recursive_mutex m_presenceMutex;
    std::condition_variable_any m_presenceCond;
    bool m_transcoderPresent = false;

    // The media folder service's watched folders as last listed, and whether an
    // index of them all waits for that list; event thread only.
    std::vector<std::string> m_watchedFolders;
    bool m_reindexWaiting = false;

    std::unique_ptr<KXMediaService> m_service;
};

class KXProcessMedia : public KXProcess {
public:
    static constexpr const char* kProcessName = "KavexMediaService";
    static constexpr const char* kBusClientId = "media";

    KXProcessMedia();
    ~KXProcessMedia() override;

    int doWork() override;
    int doStop() override;

    // Builds the cloud sync client on the same bus after the media client
    // (destroyed first); none by default.
    using SyncClientFactory = std::function<std::unique_ptr<KXMsgBusClient>(KXMsgBus*)>;
    void setSyncClientFactory(SyncClientFactory factory) { m_syncFactory = std::move(factory); }

private:
    std::unique_ptr<KXMsgBus> m_bus;
    SyncClientFactory m_syncFactory;
};

// Program entry of KavexMediaService.
int mediaServiceMain(int argc, char** argv);

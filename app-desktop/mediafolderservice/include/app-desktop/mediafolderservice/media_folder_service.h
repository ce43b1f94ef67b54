#pragma once
// KavexMediaFolderService: the bus endpoint "mediafolder", its process object
// and the program entry. The endpoint subscribes the service's command topics,
// announces a retained "true" on "kavex/mediafolder/status/ready" at every
// connect, turns each command into a call on the folder logic on its event
// thread and publishes the watch list and the start and end of indexing runs.
//
// Threads: commands on the event thread, one at a time; indexFinished and
// watchListChanged also on indexing threads. The flags are atomic; the
// recursive mutex guards runningIndexCount and the folder logic's indexing calls.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/mediafolderservice/media_folder.h"
#include "sdk-core/msgbus/msgbus_client.h"
#include "sdk-core/service/kx_process.h"

class FolderContentWatch;

class MediaFolderServiceCallback {
public:
    virtual void IndexFolderFinished(int folderCount, const KavexFileURI& folder) = 0;
    virtual void SendWatchList(const std::vector<WatchInfo>& list) = 0;
    virtual void WatchListChanged() = 0;

protected:
    ~MediaFolderServiceCallback() = default;
};

class KXMediaFolderServiceMsgBusClient : public KXMsgBusClient,
                                         public MediaFolderServiceCallback,
                                         public MediaFolderCallback {
public:
    static constexpr const char* kName = "mediafolder";
    static constexpr const char* kReadyTopic = "kavex/mediafolder/status/ready";

    explicit KXMediaFolderServiceMsgBusClient(KXMsgBus* bus, MediaFolderOptions options = {});
    // Sets quit and stop, stops indexing and the event thread, then the folder logic.
    ~KXMediaFolderServiceMsgBusClient() override;

    // KXMsgBusClient. stopEvents also stops indexing (the run loop's end calls it).
    void stopEvents() override;
    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    // MediaFolderServiceCallback
    void IndexFolderFinished(int folderCount, const KavexFileURI& folder) override;
    void SendWatchList(const std::vector<WatchInfo>& list) override;
    void WatchListChanged() override;

    // MediaFolderCallback
    void indexFinished(int folderCount, const KavexFileURI& folder) override { IndexFolderFinished(folderCount, folder); }
    void watchListChanged() override { WatchListChanged(); }
    bool quitRequested() override { return m_quit; }
    bool cancelRequested() override { return m_cancel; }
    bool preventZeroAlert() override { return m_preventZeroAlert; }

    int runningIndexCount();
    MediaFolder_Win* folderLogic() { return m_folders.get(); }

private:
    // The program's log file ("KavexMediaFolderService") and its start banner.
    static void setUpLogging();
    void onAppQuit(KXMsgBusMessage* message);
    void onGetWatchList(KXMsgBusMessage* message);
    void onAddWatch(KXMsgBusMessage* message);
    void onDeleteWatch(KXMsgBusMessage* message);
    void onIndexFolder(KXMsgBusMessage* message);
    void onCancelIndex(KXMsgBusMessage* message);
    // The watched folders' content is followed: a copy into one is indexed as a scan of it would be.
    void followWatchedFolders();

    // The destructor resets the content watch and the folder logic itself, in that order.
    std::unique_ptr<MediaFolder_Win> m_folders;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_preventZeroAlert{false};
    std::recursive_mutex m_mutex;
    int m_runningIndexCount = 0;  // index requests started and not finished; under m_mutex
    std::unique_ptr<FolderContentWatch> m_contentWatch;
};

class KXProcessMediaFolder : public KXProcess {
public:
    static constexpr const char* kProcessName = "KavexMediaFolderService";

    KXProcessMediaFolder();
    ~KXProcessMediaFolder() override;

    int doWork() override;
    int doStop() override;

private:
    std::unique_ptr<KXMsgBus> m_bus;
};

// Program entry of KavexMediaFolderService.
int mediaFolderServiceMain(int argc, char** argv);

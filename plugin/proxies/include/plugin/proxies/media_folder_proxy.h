#pragma once
// The bus side of the media-folder service: list, add, remove and index
// watched folders; folder lists and indexing progress back through the
// callback. A drive that comes or goes makes it ask for the list again.
//
// Threads: requests from any thread; receipt and callbacks on the event thread.
#include <mutex>
#include <string>
#include <vector>

#include "plugin/proxies/service_proxy.h"
#include "sdk-core/messages/media_folder.h"
#include "sdk-core/platform/file_uri.h"

class KXMediaFolderServiceInterface {
public:
    virtual ~KXMediaFolderServiceInterface() = default;
    virtual void getWatchList() = 0;
    virtual void addWatch(const KavexFileURI& folder) = 0;
    virtual void deleteWatch(int watchReference) = 0;
    virtual void indexFolder(const KavexFileURI& folder) = 0;
};

class KXMediaFolderServiceCallback {
public:
    virtual void folderListReceived(const KXMessageBus::MediaFolderService::KXWatchFolderListResponseMsg&) {}
    virtual void indexProgress(const KXMessageBus::MediaFolderService::KXIndexFolderProgressMsg&) {}
    virtual void indexFinished(const KXMessageBus::MediaFolderService::KXIndexFolderFinishMsg&) {}

protected:
    ~KXMediaFolderServiceCallback() = default;
};

class MediaFolderServiceMsgBusProxy : public KXServiceProxyClient, public KXMediaFolderServiceInterface {
public:
    static constexpr const char* kFolderListTopic = "kavex/mediafolder/status/folderList";
    static constexpr const char* kIndexProgressTopic = "kavex/mediafolder/status/indexProgress";
    static constexpr const char* kIndexFinishedTopic = "kavex/mediafolder/status/indexFinished";
    static constexpr const char* kMediaDriveTopic = "kavex/media/command/mediadrive";
    static constexpr const char* kReadyTopic = "kavex/mediafolder/status/ready";

    // callback is not owned and must outlive the proxy.
    MediaFolderServiceMsgBusProxy(KXMsgBus* bus, KXMediaFolderServiceCallback* callback);
    ~MediaFolderServiceMsgBusProxy() override;
    MediaFolderServiceMsgBusProxy(const MediaFolderServiceMsgBusProxy&) = delete;
    MediaFolderServiceMsgBusProxy& operator=(const MediaFolderServiceMsgBusProxy&) = delete;

    void onConnect(int resultCode) override;
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    void getWatchList() override;
    // Not retained: a retained add would come back to the service at every
    // new subscription and restore a folder the user removed since. An add made
    // while the service has not said it is ready is sent again once it has.
    void addWatch(const KavexFileURI& folder) override;
    void deleteWatch(int watchReference) override;
    void indexFolder(const KavexFileURI& folder) override;

private:
    void send(KXMessageBus::KXMsgBase& message);
    void sendAdd(const KavexFileURI& folder);
    void onServiceReady(const KXMsgBusMessage* message);
    KXMediaFolderServiceCallback* m_callback;
    std::mutex m_readyLock;  // guards the two below
    bool m_serviceReady = false;
    std::vector<KavexFileURI> m_addsBeforeReady;
};

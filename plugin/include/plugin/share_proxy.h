#pragma once
// The bus side of the share service for a page: share requests, private-link
// collections, credentials and upload control out; upload statuses (media
// library plug-in only) and created collections back through the callback.
//
// Threads: requests from any thread; receipt and callbacks on the event thread.
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/service_proxy.h"
#include "sdk-core/messages/share.h"

// One medium to share; the file names are the library's stored paths.
struct ShareMediaRecord {
    ShareMediaRecord(std::vector<std::string> files = {}, int type = 0, std::string zemiText = {},
                     std::string parent = {}, std::vector<std::string> preTranscoded = {})
        : fileNames(std::move(files)), preTranscodedFileNames(std::move(preTranscoded)), mediaType(type),
          zemi(std::move(zemiText)), parentZemi(std::move(parent)) {}

    std::vector<std::string> fileNames;
    std::vector<std::string> preTranscodedFileNames;
    int mediaType = 0;     // 0 photo, 1 video, 2 burst, 3 time lapse
    int mediaSubtype = 0;  // the same, and 7 clip, 8 edit, 9 export
    std::string zemi;
    std::string parentZemi;
    std::string rotation = "none";
    bool hasTelemetry = false;
    std::string telemetryJson;
};

// Destination codes and share levels of the share messages.
enum ShareDestination : int { kShareKavex = 0, kShareYouTube = 1, kShareFacebook = 2 };

class ShareServiceInterface {
public:
    virtual ~ShareServiceInterface() = default;
    virtual void setCredentials(int destination, const std::string& userId, const std::string& accessToken,
                                const std::string& refreshToken) = 0;
    virtual void enqueueFileForShare(int destination, const ShareMediaRecord& record, const std::string& title,
                                     const std::string& description, const std::string& activities,
                                     const std::string& location, const std::string& equipment, int shareLevel) = 0;
    virtual void enqueueCollectionForShare(int destination, const std::vector<ShareMediaRecord>& records,
                                           const std::string& title, const std::string& description,
                                           const std::string& activities, int shareLevel) = 0;
    virtual void createCollection(const std::vector<ShareMediaRecord>& records, const std::string& title) = 0;
    // Cancels the uploads of one destination; any other code cancels them all.
    virtual void cancelAllUploads(int destination) = 0;
    virtual void pauseUploads() = 0;
    virtual void resumeUploads(bool immediate) = 0;
};

class ShareServiceCallbackInterface {
public:
    virtual void onUploadStatus(const KXMessageBus::ShareService::KXMsgUploadStatus&) {}
    virtual void onCollectionCreated(const KXMessageBus::ShareService::KXMsgCollectionCreated&) {}

protected:
    ~ShareServiceCallbackInterface() = default;
};

class ShareServiceMsgBusProxy : public KXServiceProxyClient, public ShareServiceInterface {
public:
    static constexpr const char* kUploadStatusTopic = "kavex/share/status/uploadStatus";
    static constexpr const char* kCollectionCreatedTopic = "kavex/share/status/collectionCreated";

    // callback is not owned and must outlive the proxy.
    ShareServiceMsgBusProxy(KXMsgBus* bus, ShareServiceCallbackInterface* callback);
    ~ShareServiceMsgBusProxy() override;
    ShareServiceMsgBusProxy(const ShareServiceMsgBusProxy&) = delete;
    ShareServiceMsgBusProxy& operator=(const ShareServiceMsgBusProxy&) = delete;

    void onConnect(int resultCode) override;
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    void setCredentials(int destination, const std::string& userId, const std::string& accessToken,
                        const std::string& refreshToken) override;
    void enqueueFileForShare(int destination, const ShareMediaRecord& record, const std::string& title,
                             const std::string& description, const std::string& activities,
                             const std::string& location, const std::string& equipment, int shareLevel) override;
    void enqueueCollectionForShare(int destination, const std::vector<ShareMediaRecord>& records,
                                   const std::string& title, const std::string& description,
                                   const std::string& activities, int shareLevel) override;
    void createCollection(const std::vector<ShareMediaRecord>& records, const std::string& title) override;
    void cancelAllUploads(int destination) override;
    void pauseUploads() override;
    void resumeUploads(bool immediate) override;

    static KXMessageBus::ShareService::MediaInfo mediaInfo(const ShareMediaRecord& record, bool withPreTranscoded);

private:
    void send(KXMessageBus::KXMsgBase& message);
    ShareServiceCallbackInterface* m_callback;
};

#pragma once
// The bus side of the share service for a page: share requests, private-link
// collections, credentials and upload control out; upload statuses (media
// library plug-in only) and created collections back through the callback.
//
// Threads: requests from any thread; receipt and callbacks on the event thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin/proxies/service_proxy.h"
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

// A callable that upload progress may be reported through; clone() copies it
// with its type, so a holder of one kind never turns into another.
class UploadCallHolder {
public:
    virtual ~UploadCallHolder() = default;
    virtual UploadCallHolder* clone() const = 0;
};

template <typename... Args>
class GlobalCallerCallType : public UploadCallHolder {
public:
    explicit GlobalCallerCallType(std::function<void(Args...)> fn = {}) : m_fn(std::move(fn)) {}
    GlobalCallerCallType* clone() const override { return new GlobalCallerCallType(*this); }
    void operator()(Args... args) const {
        if (m_fn)
            m_fn(args...);
    }

private:
    std::function<void(Args...)> m_fn;
};

using GlobalCallerCallType_uint32_uint32_string = GlobalCallerCallType<uint32_t, uint32_t, const std::string&>;
using GlobalCallerCallType_double_double_string = GlobalCallerCallType<double, double, const std::string&>;
using GlobalCallerCallType_double_string = GlobalCallerCallType<double, const std::string&>;

// Three optional progress callables passed with every enqueue request. Holders
// set directly are borrowed; the copies assign() makes are owned and freed
// with the record.
struct UploadCallbacks {
    UploadCallbacks() = default;
    UploadCallbacks(const UploadCallbacks& other) { assign(other); }
    UploadCallbacks& operator=(const UploadCallbacks& other) {
        if (this != &other)
            assign(other);
        return *this;
    }
    virtual ~UploadCallbacks() = default;

    // Takes a typed copy of every holder present in other; the rest stay.
    virtual void assign(const UploadCallbacks& other);

    GlobalCallerCallType_uint32_uint32_string* countProgress = nullptr;
    GlobalCallerCallType_double_double_string* byteProgress = nullptr;
    GlobalCallerCallType_double_string* done = nullptr;

private:
    std::unique_ptr<UploadCallHolder> m_owned[3];
};

class ShareServiceInterface {
public:
    virtual ~ShareServiceInterface() = default;
    virtual void setCredentials(int destination, const std::string& userId, const std::string& accessToken,
                                const std::string& refreshToken) = 0;
    virtual void setClientInfo(const std::string& clientId, const std::string& clientSecret,
                               const std::string& appId, const std::string& appSecret, const std::string& apiKey) = 0;
    // priority and extra belong to in-process share services; the bus keeps
    // its own queue order.
    virtual void enqueueFileForShare(int destination, const ShareMediaRecord& record, const std::string& title,
                                     const std::string& description, const std::string& activities,
                                     const std::string& location, const std::string& equipment, int shareLevel,
                                     const UploadCallbacks& callbacks, int priority, const std::string& extra) = 0;
    virtual void enqueueCollectionForShare(int destination, const std::vector<ShareMediaRecord>& records,
                                           const std::string& title, const std::string& description,
                                           const std::string& activities, int shareLevel,
                                           const UploadCallbacks& callbacks) = 0;
    virtual void createCollection(const std::vector<ShareMediaRecord>& records, const std::string& title) = 0;
    // true when the upload was found and cancelled or queued again.
    virtual bool cancelUpload(const std::string& uploadId) = 0;
    // Cancels the uploads of one destination; any other code cancels them all.
    virtual void cancelAllUploads(int destination) = 0;
    virtual bool retryUpload(const std::string& uploadId) = 0;
    virtual void pauseUploads() = 0;
    virtual void resumeUploads(bool immediate) = 0;
    virtual void stop() = 0;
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
    // The share service reads its client settings itself: nothing to send.
    void setClientInfo(const std::string&, const std::string&, const std::string&, const std::string&,
                       const std::string&) override {}
    // Progress reaches the pages as upload-status messages, so the
    // callbacks are not called here.
    void enqueueFileForShare(int destination, const ShareMediaRecord& record, const std::string& title,
                             const std::string& description, const std::string& activities,
                             const std::string& location, const std::string& equipment, int shareLevel,
                             const UploadCallbacks& callbacks, int priority, const std::string& extra) override;
    void enqueueCollectionForShare(int destination, const std::vector<ShareMediaRecord>& records,
                                   const std::string& title, const std::string& description,
                                   const std::string& activities, int shareLevel,
                                   const UploadCallbacks& callbacks) override;
    void createCollection(const std::vector<ShareMediaRecord>& records, const std::string& title) override;
    // The bus has no message for single uploads: false, nothing sent.
    bool cancelUpload(const std::string& uploadId) override;
    bool retryUpload(const std::string& uploadId) override;
    void cancelAllUploads(int destination) override;
    // The event thread stops with the proxy.
    void stop() override {}
    void pauseUploads() override;
    void resumeUploads(bool immediate) override;

    static KXMessageBus::ShareService::MediaInfo mediaInfo(const ShareMediaRecord& record, bool withPreTranscoded);

private:
    void send(KXMessageBus::KXMsgBase& message);
    ShareServiceCallbackInterface* m_callback;
};

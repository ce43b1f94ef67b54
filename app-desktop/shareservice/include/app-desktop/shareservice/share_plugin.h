#pragma once
// A share destination (the maker's cloud, YouTube, Facebook) as the
// destination worker drives it, and the worker's request list.
//
// Threads: uploads run on the destination worker's thread, one at a time;
// configuration, collection and control calls come from other threads. The
// client texts are guarded by the base's lock; pausing is atomic.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk-core/gcore/event_thread.h"

struct kxsdk_morvane_settings;

namespace kxshare {

class FileIOFactory;
class MediaFile;
class MediaUploadCollection;
class ShareCollection;
class UploadItem;
using MediaFileList = std::vector<std::shared_ptr<MediaFile>>;

enum ShareRequestKind : int {
    kShareRequest_Upload = 0,
    kShareRequest_UploadToCollection = 1,
};

// One queued upload. The request holds shares of its file and collection.
struct SharePluginItemUploadRequest {
    virtual ~SharePluginItemUploadRequest() = default;

    int kind = kShareRequest_Upload;
    std::shared_ptr<MediaFile> file;
    // Upload of a single file only.
    std::string title, description, location, musicTrackName, musicTrackArtist, activities, equipment;
    int shareLevel = 0;
    // Upload into a collection only.
    std::shared_ptr<ShareCollection> collection;
};

// Requests of higher item priority first, equal ones in arrival order: a new
// request goes before the first queued one that does not keep its place.
class SharePluginPriorityList : public TCList::FIFOList<SharePluginItemUploadRequest> {
public:
    void add(SharePluginItemUploadRequest* request) override;
    // True when the priority of the item owning the queued request's file is at
    // least that of the incoming request's item (each read under its item's
    // lock; 50 for a file without an item).
    static bool keepsPlace(const SharePluginItemUploadRequest& queued, const SharePluginItemUploadRequest& incoming);
};

// Results are UploadError codes (0 success) unless said otherwise.
class SharePluginImpl {
public:
    SharePluginImpl() = default;
    virtual ~SharePluginImpl() = default;
    SharePluginImpl(const SharePluginImpl&) = delete;
    SharePluginImpl& operator=(const SharePluginImpl&) = delete;

    // The flag is the destination's own.
    virtual void setCredentials(const std::string& accessToken, const std::string& refreshToken, bool flag) = 0;
    // Stores the base URL, device id and client name always; the client id
    // and secret only while either stored one is empty.
    virtual void setClientInfo(const std::string& baseUrl, const std::string& clientId, const std::string& clientSecret,
                               const std::string& deviceId, const std::string& clientName);
    virtual void setClientOpaqueSettings(kxsdk_morvane_settings* settings) {}
    virtual int createCollection(const std::string& name, const std::string& description, const std::string& tags,
                                 int privacy, std::shared_ptr<ShareCollection>* collection) = 0;
    // 22 (collection create error) unless the destination offers it.
    virtual int createCollectionWithMedia(const std::string& name, const std::shared_ptr<MediaUploadCollection>& item,
                                          std::shared_ptr<ShareCollection>* collection);
    virtual int destroyCollection(const std::string& collectionId) = 0;
    virtual int uploadFile(const std::shared_ptr<MediaFile>& file, const std::string& title,
                           const std::string& description, const std::string& location, const std::string& activities,
                           const std::string& equipment, int shareLevel, const std::string& musicTrackName,
                           const std::string& musicTrackArtist) = 0;
    virtual int uploadFileToCollection(const std::shared_ptr<ShareCollection>& collection,
                                       const std::shared_ptr<MediaFile>& file) = 0;
    // Tells the running transfer of file to stop; true when it was told.
    // Called under the worker's lock, with its request list.
    virtual bool abortUpload(const std::shared_ptr<MediaFile>& file, SharePluginPriorityList& requests) = 0;
    virtual int setUploadComplete(const std::shared_ptr<UploadItem>& item) { return 0; }
    virtual int setUploadCompleteByZemi(const std::string& sourceZemi, int sourceFileCount) { return 0; }
    // Stops the running transfer so that it can be repeated later.
    virtual void pauseTransfer() = 0;
    // Empties files; the context is the destination's own.
    virtual int getAndFillDerivativeList(const std::shared_ptr<UploadItem>& item, MediaFileList* files,
                                         void* context);
    virtual void setFileIOFactory(const std::shared_ptr<FileIOFactory>& factory) {}

    virtual std::string getClientId() const;
    virtual std::string getClientSecret() const;

protected:
    struct ClientInfo {
        std::string baseUrl, clientId, clientSecret, deviceId, clientName;
    };
    ClientInfo clientInfo() const;

    // Set while the running transfer is stopped for a pause, not a cancel.
    std::atomic<bool> m_pausing{false};
    // Guards the client texts; a destination may guard more of its own with it.
    mutable gcore::Mutex m_clientLock;
    ClientInfo m_client;
};

// Makes the destination of a kind: 1 YouTube, 2 Facebook, any other the
// maker's cloud. Null when that destination is not available.
using SharePluginFactory = std::function<std::unique_ptr<SharePluginImpl>(int kind)>;
std::unique_ptr<SharePluginImpl> createSharePluginImpl(int kind);

}  // namespace kxshare

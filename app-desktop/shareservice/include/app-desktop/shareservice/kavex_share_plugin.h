#pragma once
// The share destination for the maker's cloud. A shared medium becomes a
// medium record (found again by its source ZEMI), derivatives of it (the
// source and transcoded proxies, chosen by the cloud's transcode rules) and
// one user upload per file, sent in parts straight to storage with
// resumption. Every request goes through the cloud SDK's C calls with one
// settings handle.
//
// Threads: uploads run on the destination worker's thread; the other
// operations on their callers' threads. m_clientLock guards the client texts,
// the tokens and the handle; each operation copies what it needs under it at
// its start, and a handle replaced meanwhile lives until its last user is
// done. The stop flags are atomic. The rule cache is touched only by
// getAndFillDerivativeList (the share worker's thread).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/shareservice/share_plugin.h"
#include "app-desktop/shareservice/transcode_rules.h"

namespace kxshare {

class KavexUploadItem;

class KavexSharePluginImpl : public SharePluginImpl {
public:
    static constexpr int kPartSize = 5345280;
    static constexpr int kAuthorizationMinutes = 15;
    static constexpr int kMaxRefreshes = 100;  // a failure after more than this many ends the transfer
    static constexpr int kMaxLumitags = 500;

    KavexSharePluginImpl();
    ~KavexSharePluginImpl() override;

    // Stores all five texts, makes the settings handle on first use and
    // replays the stored credentials into it.
    void setClientInfo(const std::string& baseUrl, const std::string& clientId, const std::string& clientSecret,
                       const std::string& deviceId, const std::string& clientName) override;
    // With isDeviceToken the second token is the device token, else the
    // refresh token.
    void setCredentials(const std::string& accessToken, const std::string& secondToken, bool isDeviceToken) override;
    // The handle stays the caller's; an own one is destroyed once unused.
    void setClientOpaqueSettings(kxsdk_morvane_settings* settings) override;
    void setFileIOFactory(const std::shared_ptr<FileIOFactory>& factory) override;

    int createCollection(const std::string& name, const std::string& description, const std::string& tags, int type,
                         std::shared_ptr<ShareCollection>* collection) override;
    int createCollectionWithMedia(const std::string& name, const std::shared_ptr<MediaUploadCollection>& item,
                                  std::shared_ptr<ShareCollection>* collection) override;
    int destroyCollection(const std::string& collectionId) override;
    int addMediumToCollection(const std::string& mediumId, const std::shared_ptr<ShareCollection>& collection);

    // The road of one media file: records, authorisations, parts, marks.
    int uploadFile(const std::shared_ptr<MediaFile>& file, const std::string& title, const std::string& description,
                   const std::string& location, const std::string& activities, const std::string& equipment,
                   int shareLevel, const std::string& musicTrackName, const std::string& musicTrackArtist) override;
    int uploadFileToCollection(const std::shared_ptr<ShareCollection>& collection,
                               const std::shared_ptr<MediaFile>& file) override;
    bool abortUpload(const std::shared_ptr<MediaFile>& file, SharePluginPriorityList& requests) override;
    void pauseTransfer() override;
    int setUploadComplete(const std::shared_ptr<UploadItem>& item) override;
    int setUploadCompleteByZemi(const std::string& sourceZemi, int sourceFileCount) override;
    // The media files the cloud's rules ask for (each added to the item).
    int getAndFillDerivativeList(const std::shared_ptr<UploadItem>& item, MediaFileList* files,
                                 void* context) override;

    virtual int prepareForUpload(const std::shared_ptr<MediaFile>& file, const std::string& title,
                                 const std::string& description, const std::string& location,
                                 const std::string& tags, const std::string& equipment, int shareLevel,
                                 const std::string& musicTrackName, const std::string& musicTrackArtist);
    virtual int getUploadPartInfo(const std::shared_ptr<MediaFile>& file, int partSize, int expiryMinutes);
    int directUpload(const std::shared_ptr<MediaFile>& file);
    virtual int markUploadComplete(const std::shared_ptr<MediaFile>& file);
    virtual int markDerivativeComplete(const std::shared_ptr<MediaFile>& file);
    int checkForDerivativeOnCloud(const std::string& mediumId, const std::shared_ptr<MediaFile>& file, bool* found,
                                  bool* available, std::string* derivativeId);
    // 0, or a non-zero failure value.
    int createDerivative(const std::shared_ptr<MediaFile>& file);
    int createSourceDerivative(const std::shared_ptr<KavexUploadItem>& item);
    int createUpload(const std::shared_ptr<MediaFile>& file);
    // found is cleared first; the other outputs change only when found.
    int checkForSourceZemiOnCloud(const std::string& zemi, int fileCount, bool* found, bool* available,
                                  std::string* mediumId);
    int createMedia(const std::shared_ptr<UploadItem>& item, const std::string& title, const std::string& description,
                    const std::string& locationName, const std::string& tags, const std::string& equipment,
                    int shareLevel, const std::string& musicTrackName, const std::string& musicTrackArtist);
    int updateMediumComplete(const std::string& mediumId);
    // Registers the item's Lumitags as moments of its medium; failures are only logged.
    void uploadLumitags(const std::shared_ptr<KavexUploadItem>& item, bool isVideo);

    // The item count of the file's derivative: the file count for "source",
    // else one more than the highest source file index of its label.
    static int countForMediumFormat(const MediaFile& file);
    // An SDK result as an upload error.
    static int mapSdkError(int sdkResult);

    // Readers of a medium's metadata (a null factory means the default one).
    static std::string getCaptureDate(const std::shared_ptr<FileIOFactory>& factory, const std::string& path,
                                      int mediaType);
    static std::string getVideoDuration(const std::shared_ptr<FileIOFactory>& factory,
                                        const std::vector<std::string>& paths);
    // Times in milliseconds of the whole recording for a video, 1-based file
    // numbers for photos; at most kMaxLumitags.
    static void extractLumitags(const std::shared_ptr<FileIOFactory>& factory, const std::vector<std::string>& paths,
                                bool isVideo, std::vector<int32_t>* values);

    // The rules held now (a copy).
    std::vector<TranscodeMatchRule> cachedRules() const;

private:
    struct Session;
    Session session() const;
    std::shared_ptr<FileIOFactory> fileIOFactory() const;
    std::string transcodeSource() const;

    std::atomic<bool> m_cancelFlag{false};
    // Under m_clientLock.
    std::shared_ptr<kxsdk_morvane_settings> m_settings;
    bool settingsExternal = false;
    std::string m_accessToken, m_refreshToken, deviceToken;
    std::shared_ptr<FileIOFactory> m_fileIOFactory;
    // The share worker's thread only.
    std::vector<TranscodeMatchRule> m_rules;
};

// The client time stamp: now in UTC as "%Y-%m-%dT%H:%M:%SZ".
std::string currentTimestampUtc();
// A capture date "Y-M-DTh:m:s" with its fields clamped and zero-padded; the
// text unchanged when year or month is 0.
std::string normalizeCaptureDate(const std::string& text);
// Seconds since 1904 as a UTC date text "%Y-%m-%dT%H:%M:%S" (at least the
// Unix epoch).
std::string utcDateFrom1904(uint32_t seconds1904);

}  // namespace kxshare

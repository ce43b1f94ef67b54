#pragma once
// The video site destination: resumable video uploads that continue from the
// state saved on the media file and from the site's own count of received
// bytes, playlists for shared collections, and the renewal of its own access
// token with the refresh token whenever a request is refused.
//
// Threads: as WebSharePlugin; uploads run on the worker thread one at a time.
#include <memory>
#include <string>

#include "curl/web_destination.h"

namespace kxshare {

namespace Youtube {

// The JSON bodies, in cJSON's formatted print.
struct YoutubeRequestGenerator {
    static std::string videoResource(const UploadMetadata& metadata);
    static std::string playlist(const std::string& name, const std::string& description, const std::string& tags,
                                int shareLevel);
    static std::string playlistItem(const std::string& playlistId, const std::string& videoId);
};

enum ProcessingStatus : int {
    kProcessing = 0,
    kProcessingFailed = 1,
    kProcessingSucceeded = 2,
    kProcessingNotFound = 3,
    kProcessingAnswerIncomplete = 4,  // the deciding item, or "items", lacks what is read
};

struct YoutubeResponseParser {
    static ProcessingStatus processingStatus(const std::string& body, const std::string& videoId);
};

class BaseTask : public Task {
public:
    BaseTask(const std::atomic<bool>* cancel, CredentialStore* store, const VideoSiteSettings* site)
        : Task(cancel, store), settings(site) {}

protected:
    // The bearer header first, then the others.
    http::HttpRequestSpec plan(const std::string& url, std::vector<std::string> headers = {}) const;
    // Renews the access token after a 401; 0, or 8 when the renewal fails or
    // the same request was refused right after one.
    int refreshAfterRefusal();
    void answered() { m_justRefreshed = false; }
    // Posts a playlist or playlist-entry body, renewing a refused token;
    // with id, the answer's "id" is read into it.
    int sendPlaylistRequest(const std::string& path, const std::string& body, bool retrying, std::string* id);

    const VideoSiteSettings* settings;

private:
    bool m_justRefreshed = false;
};

class RefreshTokenTask : public BaseTask {
public:
    using BaseTask::BaseTask;
    int Run() override;
};

class CreateCollectionTask : public BaseTask {
public:
    using BaseTask::BaseTask;
    int Run() override;

    std::string description, tags, name;
    std::string collectionId;  // out
    int privacy = 0;
};

class AddItemToCollectionTask : public BaseTask {
public:
    using BaseTask::BaseTask;
    int Run() override;

    std::string collectionId, videoId;
};

class FileUploadTask : public BaseTask {
public:
    using BaseTask::BaseTask;
    int Run() override;

    std::string uploadUrl;  // out of the start step
    std::string videoId;    // out
    std::shared_ptr<MediaFile> mediaFile;
    const UploadMetadata* metadata = nullptr;

private:
    int startStep(int64_t fileSize);
    int dataStep(const std::string& address, int64_t fileSize);
    int processingStep(const std::string& id);
};

}  // namespace Youtube

class YouTubeSharePluginImpl : public WebSharePlugin {
public:
    explicit YouTubeSharePluginImpl(VideoSiteSettings settings) : WebSharePlugin(std::move(settings)) {}

    int createCollection(const std::string& name, const std::string& description, const std::string& tags,
                         int privacy, std::shared_ptr<ShareCollection>* collection) override;
    int uploadFile(const std::shared_ptr<MediaFile>& file, const std::string& title, const std::string& description,
                   const std::string& location, const std::string& activities, const std::string& equipment,
                   int shareLevel, const std::string& musicTrackName, const std::string& musicTrackArtist) override;
    int uploadFileToCollection(const std::shared_ptr<ShareCollection>& collection,
                               const std::shared_ptr<MediaFile>& file) override;
};

}  // namespace kxshare

#pragma once
// The social network destination: photos (alone or into an album), albums for
// shared collections, and videos through the Graph API's chunked upload, which
// resumes after a pause from the phase and offsets saved on the media file.
//
// Threads: as WebSharePlugin; uploads run on the worker thread one at a time.
#include <memory>
#include <string>

#include "curl/web_destination.h"

namespace kxshare {

namespace Facebook {

class BaseTask : public Task {
public:
    BaseTask(const std::atomic<bool>* cancel, CredentialStore* store, const VideoSiteSettings* site)
        : Task(cancel, store), settings(site) {}

protected:
    // A form POST with the access token as its "access_token" part.
    http::HttpRequestSpec form(const std::string& url, std::map<std::string, std::string> fields) const;
    // A GET or DELETE with the token in an Authorization header.
    http::HttpRequestSpec query(const std::string& url, const std::map<std::string, std::string>& params) const;
    // 8 for a refused token, 17 for a server failure, 15 when cancelled,
    // 13 for a time-out where timeoutRule, else 1.
    int mapAnswer(const http::Response& response, bool timeoutRule) const;

    const VideoSiteSettings* settings;
};

class CreateCollectionTask : public BaseTask {
public:
    using BaseTask::BaseTask;
    int Run() override;

    std::string description, tags, name;
    std::string collectionId, collectionUrl;  // out
    int privacy = 0;
};

class ImageUploadTask : public BaseTask {
public:
    using BaseTask::BaseTask;
    int Run() override;

    std::string link, photoId;  // out
    std::string albumId;        // empty: outside any album
    std::shared_ptr<MediaFile> mediaFile;
    const UploadMetadata* metadata = nullptr;
};

class VideoUploadTask : public BaseTask {
public:
    using BaseTask::BaseTask;
    int Run() override;

    std::string uploadSessionId, videoId;
    std::string permalink;  // out
    int64_t startOffset = 0, endOffset = 0;
    std::shared_ptr<MediaFile> mediaFile;
    const UploadMetadata* metadata = nullptr;

private:
    void save(const char* state);
    int startPhase(IDataProvider& provider);
    int transferPhase(class ChunkDataProvider& provider);
    int updatePhase();
    int permalinkPhase();
    int readyPhase();
};

}  // namespace Facebook

class FacebookSharePluginImpl : public WebSharePlugin {
public:
    explicit FacebookSharePluginImpl(VideoSiteSettings settings) : WebSharePlugin(std::move(settings)) {}

    int createCollection(const std::string& name, const std::string& description, const std::string& tags,
                         int privacy, std::shared_ptr<ShareCollection>* collection) override;
    int uploadFile(const std::shared_ptr<MediaFile>& file, const std::string& title, const std::string& description,
                   const std::string& location, const std::string& activities, const std::string& equipment,
                   int shareLevel, const std::string& musicTrackName, const std::string& musicTrackArtist) override;
    int uploadFileToCollection(const std::shared_ptr<ShareCollection>& collection,
                               const std::shared_ptr<MediaFile>& file) override;
    // Deletes the photo or video of the last failed or cancelled upload.
    void deleteUploadedObject(const std::shared_ptr<MediaFile>& file);

private:
    int uploadVideo(const std::shared_ptr<MediaFile>& file, const UploadMetadata& metadata);
    int uploadPhoto(const std::shared_ptr<MediaFile>& file, const UploadMetadata& metadata,
                    const std::string& albumId);

    std::string uploadedObjectId;
};

}  // namespace kxshare

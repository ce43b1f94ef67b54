#include "facebook/facebook_share_plugin.h"

#include <chrono>
#include <thread>

#include <cjson/cJSON.h>

#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "curl/data_provider.h"
#include "sdk-core/gcore/logger.h"

namespace kxshare {

namespace Facebook {

namespace {

// The Graph API's root without its version path, for the token check.
std::string graphRoot(const std::string& graphUrl) { return httpsOrigin(graphUrl); }

// The video's status text when the answer is about videoId, else "unknown".
std::string videoStatusOf(const std::string& body, const std::string& videoId) {
    std::string status = "unknown";
    cJSON* root = cJSON_ParseWithLength(body.data(), body.size());
    const cJSON* id = cJSON_IsObject(root) ? cJSON_GetObjectItemCaseSensitive(root, "id") : nullptr;
    if (cJSON_IsString(id) && videoId == id->valuestring) {
        const cJSON* st = cJSON_GetObjectItemCaseSensitive(root, "status");
        const cJSON* text = cJSON_IsObject(st) ? cJSON_GetObjectItemCaseSensitive(st, "video_status") : nullptr;
        if (cJSON_IsString(text))
            status = text->valuestring;
    }
    cJSON_Delete(root);
    return status;
}

// Reads the range a start or transfer answer asks for; false when either is
// missing or out of the file.
bool readRange(const std::string& body, int64_t fileSize, int64_t* start, int64_t* end) {
    std::string s, e;
    if (!readJsonString(body, "start_offset", &s) || !readJsonString(body, "end_offset", &e))
        return false;
    *start = parseOffset(s);
    *end = parseOffset(e);
    return *start >= 0 && *end >= *start && *end <= fileSize;
}

}  // namespace

http::HttpRequestSpec BaseTask::form(const std::string& url, std::map<std::string, std::string> fields) const {
    http::HttpRequestSpec plan;
    plan.url = url;
    plan.formFields = std::move(fields);
    plan.formFields["access_token"] = credentials->get().accessToken;
    plan.options = settings->request;
    return plan;
}

http::HttpRequestSpec BaseTask::query(const std::string& url, const std::map<std::string, std::string>& params) const {
    http::HttpRequestSpec plan;
    plan.url = params.empty() ? url : url + "?" + http::Request::buildQuery(params);
    // The token goes in a header, not as an "access_token" query parameter:
    // an address ends up in logs, redirects and error texts, a header does not.
    plan.headers.push_back("Authorization: Bearer " + credentials->get().accessToken);
    plan.options = settings->request;
    return plan;
}

int BaseTask::mapAnswer(const http::Response& response, bool timeoutRule) const {
    if (response.responseCode == 401 || response.isOAuthException())
        return kUploadError_Authentication;
    if (response.responseCode >= 500)
        return kUploadError_InternalServerError;
    if (isCancelled())
        return kUploadError_Canceled;
    if (timeoutRule && response.responseCode == 28)
        return kUploadError_Timeout;
    return kUploadError_Unknown;
}

int CreateCollectionTask::Run() {
    const std::string albumName = name.empty() ? "unknown" : name;
    const http::TransferProgress progress{cancelFlag, nullptr};
    auto fail = [&](const http::Response& r) {
        if (r.responseCode == 401 || r.isOAuthException())
            return kUploadError_CollectionCreateErrorAuthentication;
        if (r.responseCode < 500 && isCancelled())
            return kUploadError_Canceled;
        return kUploadError_CollectionCreateError;
    };
    http::Response r = http::Request::postFormWithRetry(
        maxRetries,
        form(settings->facebookGraphUrl + "me/albums",
             {{"name", albumName}, {"message", description}, {"privacy", facebookPrivacyField(privacy)}}),
        progress);
    if (!r.isSuccess())
        return fail(r);
    if (!readJsonString(r.body, "id", &collectionId))
        return kUploadError_InternalServerError;
    r = http::Request::getWithRetry(maxRetries, query(settings->facebookGraphUrl + collectionId, {{"fields", "link"}}),
                              progress);
    if (!r.isSuccess())
        return fail(r);
    if (!readJsonString(r.body, "link", &collectionUrl))
        return kUploadError_InternalServerError;
    return kUploadError_None;
}

int ImageUploadTask::Run() {
    DerivativeDataProvider provider(mediaFile);
    const http::TransferProgress progress{cancelFlag, mediaFile};
    http::Response r = http::Request::getWithRetry(maxRetries, query(graphRoot(settings->facebookGraphUrl) + "/me", {}), progress);
    if (r.responseCode == 401 || r.isOAuthException())
        return kUploadError_Authentication;

    const std::string target = albumId.empty() ? "me" : albumId;
    http::HttpRequestSpec upload = form(settings->facebookGraphUrl + target + "/photos",
                                  {{"source", "@file"},
                                   {"caption", metadata->description},
                                   {"privacy", facebookPrivacyField(metadata->shareLevel)}});
    upload.provider = &provider;
    upload.fileField = "source";
    r = http::Request::postFormWithRetry(maxRetries, upload, progress);
    if (!r.isSuccess())
        return mapAnswer(r, true);
    // Without an id there is no photo to ask the link of: the request would go
    // to the graph root.
    if (!readJsonString(r.body, "id", &photoId))
        return kUploadError_InternalServerError;
    r = http::Request::getWithRetry(maxRetries, query(settings->facebookGraphUrl + photoId, {{"fields", "link"}}), progress);
    if (!r.isSuccess())
        return mapAnswer(r, false);
    readJsonString(r.body, "link", &link);
    return kUploadError_None;
}

void VideoUploadTask::save(const char* state) {
    writeSavedState(*mediaFile, {{"uploadState", state},
                                 {"videoID", videoId},
                                 {"uploadSessionID", uploadSessionId},
                                 {"startOffset", http::Request::toDecimal(static_cast<uint64_t>(startOffset))},
                                 {"endOffset", http::Request::toDecimal(static_cast<uint64_t>(endOffset))}});
}

int VideoUploadTask::startPhase(IDataProvider& provider) {
    const http::TransferProgress progress{cancelFlag, nullptr};
    const int64_t fileSize = provider.size();
    const http::Response r = http::Request::postFormWithRetry(
        maxRetries,
        form(settings->facebookVideoUrl + "me/videos",
             {{"upload_phase", "start"},
              {"file_size", http::Request::toDecimal(static_cast<uint64_t>(fileSize))},
              {"privacy", facebookPrivacyField(metadata->shareLevel)}}),
        progress);
    if (!r.isSuccess())
        return mapAnswer(r, true);
    if (!readJsonString(r.body, "video_id", &videoId) || !readJsonString(r.body, "upload_session_id", &uploadSessionId) ||
        !readRange(r.body, fileSize, &startOffset, &endOffset))
        return kUploadError_InternalServerError;
    return kUploadError_None;
}

int VideoUploadTask::transferPhase(ChunkDataProvider& provider) {
    const http::TransferProgress progress{cancelFlag, mediaFile};
    const int64_t fileSize = static_cast<int64_t>(mediaFile->getFileSize());
    int64_t start = startOffset, end = endOffset;
    int idleChunks = 0;
    do {
        if (isCancelled())
            return kUploadError_Canceled;
        provider.seek(start);
        provider.setChunk(end - start);
        http::HttpRequestSpec chunk = form(settings->facebookVideoUrl + "me/videos",
                                     {{"upload_phase", "transfer"},
                                      {"start_offset", http::Request::toDecimal(static_cast<uint64_t>(start))},
                                      {"upload_session_id", uploadSessionId},
                                      {"video_file_chunk", "@chunk"}});
        chunk.provider = &provider;
        chunk.fileField = "video_file_chunk";
        const http::Response r = http::Request::postFormWithRetry(maxRetries, chunk, progress);
        if (!r.isSuccess())
            return mapAnswer(r, true);
        int64_t nextStart = 0, nextEnd = 0;
        if (!readRange(r.body, fileSize, &nextStart, &nextEnd))
            return kUploadError_InternalServerError;
        // A site that keeps asking for a range it already has would hold the thread for good.
        idleChunks = nextStart > start ? 0 : idleChunks + 1;
        if (idleChunks > settings->maxIdleResumes)
            return kUploadError_Upload;
        start = nextStart;
        end = nextEnd;
    } while (end != start);

    const http::Response r = http::Request::postFormWithRetry(
        maxRetries,
        form(settings->facebookVideoUrl + "me/videos",
             {{"upload_phase", "finish"},
              {"upload_session_id", uploadSessionId},
              {"privacy", facebookPrivacyField(metadata->shareLevel)}}),
        progress);
    if (!r.isSuccess())
        return mapAnswer(r, true);
    startOffset = start;
    endOffset = end;
    return kUploadError_None;
}

int VideoUploadTask::updatePhase() {
    const http::TransferProgress progress{cancelFlag, nullptr};
    const http::Response r = http::Request::postFormWithRetry(
        maxRetries,
        form(settings->facebookVideoUrl + videoId, {{"name", metadata->title}, {"description", metadata->description}}),
        progress);
    return r.isSuccess() ? kUploadError_None : mapAnswer(r, false);
}

int VideoUploadTask::permalinkPhase() {
    const http::TransferProgress progress{cancelFlag, nullptr};
    const http::Response r = http::Request::getWithRetry(
        maxRetries, query(settings->facebookVideoUrl + videoId, {{"fields", "permalink_url"}}), progress);
    if (!r.isSuccess())
        return mapAnswer(r, false);
    std::string path;
    permalink = readJsonString(r.body, "permalink_url", &path) ? settings->facebookWebHost + path : std::string();
    return kUploadError_None;
}

int VideoUploadTask::readyPhase() {
    const http::TransferProgress progress{cancelFlag, nullptr};
    // Bounded: a video the site never reports ready would otherwise hold the
    // destination's worker, and every later upload to it, until a cancel.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings->processingTimeoutMs);
    for (;;) {
        const http::Response r =
            http::Request::getWithRetry(maxRetries, query(settings->facebookVideoUrl + videoId, {{"fields", "status"}}),
                                  progress);
        if (!r.isSuccess())
            return mapAnswer(r, false);
        if (videoStatusOf(r.body, videoId) == "ready")
            return kUploadError_None;
        if (std::chrono::steady_clock::now() >= deadline)
            return kUploadError_ProcessingTimeout;
        std::this_thread::sleep_for(std::chrono::milliseconds(settings->pollIntervalMs));
    }
}

int VideoUploadTask::Run() {
    ChunkDataProvider provider(mediaFile);
    for (;;) {
        if (isCancelled())
            return kUploadError_Canceled;
        SavedState saved = readSavedState(*mediaFile);
        auto value = [&saved](const char* key) { return saved[key]; };
        std::string state = value("uploadState");
        if (state == "complete") {
            videoId = value("videoID");
            return kUploadError_None;
        }
        if (state != "" && state != "uploading" && state != "updating" && state != "getting_url" &&
            state != "processing") {
            KX_LOG_ERROR("Facebook::VideoUploadTask::Run: unknown upload state, starting again\n");
            mediaFile->setDerivativeId("", true);
            continue;
        }
        if (state.empty()) {
            if (int rc = startPhase(provider))
                return rc;
            save("uploading");
            state = "uploading";
        } else {
            videoId = value("videoID");
            uploadSessionId = value("uploadSessionID");
            startOffset = parseOffset(value("startOffset"));
            endOffset = parseOffset(value("endOffset"));
        }
        if (state == "uploading") {
            // A damaged saved state (an offset that does not parse, an end
            // before the start) would send a negative range: start over.
            if (startOffset < 0 || endOffset < startOffset) {
                mediaFile->setDerivativeId("", true);
                continue;
            }
            if (int rc = transferPhase(provider))
                return rc;
            save("updating");
            state = "updating";
        }
        if (state == "updating") {
            if (int rc = updatePhase())
                return rc;
            save("getting_url");
            state = "getting_url";
        }
        if (state == "getting_url") {
            if (int rc = permalinkPhase())
                return rc;
            save("processing");
            state = "processing";
        }
        if (int rc = readyPhase())
            return rc;
        save("complete");
        return kUploadError_None;
    }
}

}  // namespace Facebook

int FacebookSharePluginImpl::createCollection(const std::string& name, const std::string& description,
                                              const std::string& tags, int privacy,
                                              std::shared_ptr<ShareCollection>* collection) {
    return runCollectionTask<Facebook::CreateCollectionTask>(
        name, description, tags, privacy, collection,
        [](const Facebook::CreateCollectionTask& task) { return task.collectionUrl; });
}

int FacebookSharePluginImpl::uploadVideo(const std::shared_ptr<MediaFile>& file, const UploadMetadata& metadata) {
    Facebook::VideoUploadTask task(&m_cancelFlag, &m_credentials, &m_settings);
    task.mediaFile = file;
    task.metadata = &metadata;
    const int rc = task.Run();
    // A cancelled video is deleted below and a paused one runs again, which
    // sets the link then: neither gets a link now.
    if (rc == kUploadError_None && !m_cancelFlag)
        file->setShareUrl(task.permalink);
    if (!m_cancelFlag)
        return rc;
    if (m_pausing)
        return kUploadError_None;
    uploadedObjectId = task.videoId;
    deleteUploadedObject(file);
    return kUploadError_Canceled;
}

int FacebookSharePluginImpl::uploadPhoto(const std::shared_ptr<MediaFile>& file, const UploadMetadata& metadata,
                                         const std::string& albumId) {
    Facebook::ImageUploadTask task(&m_cancelFlag, &m_credentials, &m_settings);
    task.albumId = albumId;
    task.mediaFile = file;
    task.metadata = &metadata;
    const int rc = task.Run();
    if (rc == kUploadError_None)
        file->setShareUrl(task.link);
    if (!albumId.empty()) {
        // A photo in an album is never deleted.
        if (m_cancelFlag)
            return m_pausing ? kUploadError_None : kUploadError_Canceled;
        return rc;
    }
    if (rc != kUploadError_None) {
        uploadedObjectId = task.photoId;
        deleteUploadedObject(file);
    }
    return rc;
}

int FacebookSharePluginImpl::uploadFile(const std::shared_ptr<MediaFile>& file, const std::string& title,
                                        const std::string& description, const std::string& location,
                                        const std::string& activities, const std::string& equipment, int shareLevel,
                                        const std::string&, const std::string&) {
    if (m_credentials.get().accessToken.empty())
        return kUploadError_AccessTokenUnset;
    if (!file)
        return kUploadError_InvalidParam;
    const UploadMetadata metadata{title, description, location, activities, equipment, {}, shareLevel};
    m_cancelFlag = false;
    switch (file->getDerivativeType()) {
        case kDerivativeType_Image: return uploadPhoto(file, metadata, std::string());
        case kDerivativeType_Video: return uploadVideo(file, metadata);
        default: return kUploadError_InvalidParam;
    }
}

int FacebookSharePluginImpl::uploadFileToCollection(const std::shared_ptr<ShareCollection>& collection,
                                                    const std::shared_ptr<MediaFile>& file) {
    if (!collection || !file)
        return kUploadError_InvalidParam;
    if (m_credentials.get().accessToken.empty())
        return kUploadError_AccessTokenUnset;
    m_cancelFlag = false;
    UploadMetadata metadata;
    metadata.title = collection->getName();
    metadata.description = collection->getDescription();
    metadata.shareLevel = collection->getPrivacy();
    switch (file->getDerivativeType()) {
        case kDerivativeType_Video:
            metadata.activities = collection->getTags();
            return uploadVideo(file, metadata);
        case kDerivativeType_Image: return uploadPhoto(file, metadata, collection->getCollectionId());
        default: return kUploadError_InvalidParam;
    }
}

void FacebookSharePluginImpl::deleteUploadedObject(const std::shared_ptr<MediaFile>& file) {
    if (uploadedObjectId.empty() || !file)
        return;
    const bool video = file->getDerivativeType() == kDerivativeType_Video;
    const std::string base = video ? m_settings.facebookVideoUrl : m_settings.facebookGraphUrl;
    http::HttpRequestSpec plan;
    plan.url = base + uploadedObjectId + "?" +
               http::Request::buildQuery({{video ? "id" : "pid", uploadedObjectId}});
    // The token in a header, as for every GET (see BaseTask::query).
    plan.headers.push_back("Authorization: Bearer " + m_credentials.get().accessToken);
    plan.options = m_settings.request;
    // Its own clear flag: the cancellation that led here must not stop the deletion.
    const std::atomic<bool> clear{false};
    http::Request::del(plan, http::TransferProgress{&clear, nullptr});
}

}  // namespace kxshare

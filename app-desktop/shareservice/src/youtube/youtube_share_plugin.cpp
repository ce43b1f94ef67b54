/*
 * Uploads videos to YouTube through resumable sessions, creates playlists and adds videos to them.
 * Each plugin call runs a task that shares the plugin's credentials and settings, and a 401 answer
 * leads to a token renewal before the task goes on. An upload passes through the states
 * "uploading", "processing" and "complete", saved with the media file, so a later run picks up at
 * the step where the last one ended. The saved uploadID changes its meaning on the way: it is the
 * session address while uploading and the video's id from "processing" on.
 */
#include "youtube/youtube_share_plugin.h"

#include <chrono>
#include <thread>

#include <cjson/cJSON.h>

#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "curl/data_provider.h"
#include "sdk-core/gcore/logger.h"

namespace kxshare {

namespace Youtube {

namespace {

const char* const kJsonContentType = "Content-Type: application/json; charset=UTF-8";

// Codes that end a request for good: transport failures other than a
// cancellation, and statuses from 410 up.
bool isFatalCode(long code) { return (code < 100 && code != 42) || code >= 410; }

// Takes ownership of root and deletes it, so callers must not touch the tree afterwards. The text
// is copied before it is freed, and a failed print gives an empty string.
std::string printJson(cJSON* root) {
    char* text = cJSON_Print(root);
    std::string out = text ? text : "";
    cJSON_free(text);
    cJSON_Delete(root);
    return out;
}

// The caller owns the returned array until it adds it to a parent object, which then frees it
// along with itself.
cJSON* stringArray(const std::vector<std::string>& items) {
    cJSON* array = cJSON_CreateArray();
    for (const std::string& item : items)
        cJSON_AddItemToArray(array, cJSON_CreateString(item.c_str()));
    return array;
}

}  // namespace

// Title and tags are left out when empty, while description and location are sent even as empty
// strings.
std::string YoutubeRequestGenerator::videoResource(const UploadMetadata& m) {
    cJSON* root = cJSON_Parse("{}");
    cJSON* snippet = cJSON_AddObjectToObject(root, "snippet");
    if (!m.title.empty())
        cJSON_AddStringToObject(snippet, "title", m.title.c_str());
    cJSON_AddStringToObject(snippet, "description", m.description.c_str());
    if (!m.tagList.empty())
        cJSON_AddItemToObject(snippet, "tags", stringArray(m.tagList));
    cJSON_AddStringToObject(snippet, "categoryId", "22");
    cJSON* status = cJSON_AddObjectToObject(root, "status");
    cJSON_AddStringToObject(status, "privacyStatus", youtubePrivacyStatus(m.shareLevel));
    cJSON_AddStringToObject(status, "embeddable", "false");
    cJSON* recording = cJSON_AddObjectToObject(root, "recordingDetails");
    cJSON_AddStringToObject(recording, "locationDescription", m.location.c_str());
    return printJson(root);
}

std::string YoutubeRequestGenerator::playlist(const std::string& name, const std::string& description,
                                              const std::string& tags, int shareLevel) {
    cJSON* root = cJSON_Parse("{}");
    cJSON* snippet = cJSON_AddObjectToObject(root, "snippet");
    // Unlike the video's title, which is dropped when empty, a playlist without a name gets a
    // fixed one.
    cJSON_AddStringToObject(snippet, "title", name.empty() ? "Kavex Playlist" : name.c_str());
    cJSON_AddStringToObject(snippet, "description", description.c_str());
    const std::vector<std::string> tagList = splitActivities(tags);
    if (!tagList.empty())
        cJSON_AddItemToObject(snippet, "tags", stringArray(tagList));
    cJSON* status = cJSON_AddObjectToObject(root, "status");
    cJSON_AddStringToObject(status, "privacyStatus", youtubePrivacyStatus(shareLevel));
    return printJson(root);
}

std::string YoutubeRequestGenerator::playlistItem(const std::string& playlistId, const std::string& videoId) {
    cJSON* root = cJSON_Parse("{}");
    cJSON* snippet = cJSON_AddObjectToObject(root, "snippet");
    cJSON_AddStringToObject(snippet, "playlistId", playlistId.c_str());
    cJSON* resource = cJSON_AddObjectToObject(snippet, "resourceId");
    cJSON_AddStringToObject(resource, "kind", "youtube#video");
    cJSON_AddStringToObject(resource, "videoId", videoId.c_str());
    return printJson(root);
}

// Looks for the entry with this id in the answer's "items". An empty list gives
// kProcessingNotFound; a body that is no JSON object, or a matching entry without a
// processingStatus string, gives kProcessingAnswerIncomplete. The two must stay apart, because
// processingStep polls again on the first and gives up on the second.
ProcessingStatus YoutubeResponseParser::processingStatus(const std::string& body, const std::string& videoId) {
    ProcessingStatus result = kProcessingAnswerIncomplete;
    cJSON* root = cJSON_ParseWithLength(body.data(), body.size());
    const cJSON* items = cJSON_IsObject(root) ? cJSON_GetObjectItemCaseSensitive(root, "items") : nullptr;
    if (cJSON_IsArray(items)) {
        // From here on the answer is well formed, so not found holds until a matching entry says
        // otherwise. A status text other than the three below also leaves it standing.
        result = kProcessingNotFound;
        const cJSON* item = nullptr;
        cJSON_ArrayForEach(item, items) {
            const cJSON* id = cJSON_GetObjectItemCaseSensitive(item, "id");
            if (!cJSON_IsString(id) || videoId != id->valuestring)
                continue;
            const cJSON* details = cJSON_GetObjectItemCaseSensitive(item, "processingDetails");
            const cJSON* status = cJSON_IsObject(details)
                                      ? cJSON_GetObjectItemCaseSensitive(details, "processingStatus")
                                      : nullptr;
            if (!cJSON_IsString(status)) {
                result = kProcessingAnswerIncomplete;
                break;
            }
            const std::string text = status->valuestring;
            if (text == "succeeded" || text == "failed" || text == "processing") {
                result = text == "succeeded" ? kProcessingSucceeded
                                             : text == "failed" ? kProcessingFailed : kProcessing;
                break;
            }
        }
    }
    cJSON_Delete(root);
    return result;
}

// Reads the access token at the time of the call. A request repeated after a renewal must
// therefore be planned anew, which is why the loops below call this inside their bodies; an older
// spec would still carry the refused token.
http::HttpRequestSpec BaseTask::plan(const std::string& url, std::vector<std::string> headers) const {
    http::HttpRequestSpec s;
    s.url = url;
    s.headers.push_back("Authorization: Bearer " + credentials->get().accessToken);
    s.headers.insert(s.headers.end(), headers.begin(), headers.end());
    s.options = settings->request;
    return s;
}

// Renews the access token after a 401. Callers test the result as a condition, so
// kUploadError_None has to be zero. Each failed renewal comes back as kUploadError_Authentication,
// whatever the refresh task itself reported.
int BaseTask::refreshAfterRefusal() {
    // A token refused right after its renewal will not be taken by renewing again.
    if (m_justRefreshed)
        return kUploadError_Authentication;
    m_justRefreshed = true;
    // The renewal gets a flag of its own that is never set, so cancelling the upload does not
    // break it off halfway. The callers look at the real flag themselves.
    const std::atomic<bool> neverCancelled{false};
    RefreshTokenTask refresh(&neverCancelled, credentials, settings);
    return refresh.Run() == kUploadError_None ? kUploadError_None : kUploadError_Authentication;
}

// Trades the refresh token for a new access token and stores it in the shared credentials, where
// the next plan call finds it. The request is built without plan, since it proves itself by the
// client's id and secret in the form body and not by a bearer token.
int RefreshTokenTask::Run() {
    const WebCredentials c = credentials->get();
    http::HttpRequestSpec s;
    s.url = settings->youtubeApiUrl + "/oauth2/v3/token";
    s.body = http::Request::buildQuery({{"client_id", c.clientId},
                                  {"client_secret", c.clientSecret},
                                  {"grant_type", "refresh_token"},
                                  {"refresh_token", c.refreshToken}});
    s.options = settings->request;
    const http::Response r = http::Request::post(s, http::TransferProgress{cancelFlag, nullptr});
    if (r.isSuccess()) {
        std::string token;
        // An answer without a usable token counts as a failure before anything is stored, so the
        // credentials are never overwritten with an empty token.
        if (!readJsonString(r.body, "access_token", &token) || token.empty())
            return kUploadError_InternalServerError;
        credentials->setAccessToken(token);
        return kUploadError_None;
    }
    if (isFatalCode(r.responseCode))
        return kUploadError_AccessTokenUnset;
    if (r.responseCode == 400)
        return kUploadError_InvalidServerParam;
    // What is left here are codes such as 401 or 403. With an "error" string in the body they mean
    // that the grant was refused; without one the cause stays unknown.
    std::string error;
    return readJsonString(r.body, "error", &error) ? kUploadError_AccessTokenUnset : kUploadError_Unknown;
}

// Posts a playlist request and, if id is given, reads the new object's id from the answer. With a
// null id a success status is enough and the body is not looked at. The retrying flag chooses
// whether the transport may repeat the post by itself.
int BaseTask::sendPlaylistRequest(const std::string& path, const std::string& body, bool retrying,
                                  std::string* id) {
    for (;;) {
        if (isCancelled())
            return kUploadError_Unknown;
        http::HttpRequestSpec s = plan(settings->youtubeApiUrl + path, {kJsonContentType});
        s.body = body;
        const http::TransferProgress progress{cancelFlag, nullptr};
        const http::Response r =
            retrying ? http::Request::postWithRetry(maxRetries, s, progress) : http::Request::post(s, progress);
        if (r.isSuccess()) {
            if (!id)
                return kUploadError_None;
            return readJsonString(r.body, "id", id) ? kUploadError_None : kUploadError_InternalServerError;
        }
        if (r.responseCode == 401) {
            // The loop goes round only after a successful renewal. A second 401 finds
            // m_justRefreshed still set and ends it, so there are at most two rounds.
            if (int rc = refreshAfterRefusal())
                return rc;
            continue;
        }
        if (isFatalCode(r.responseCode))
            return kUploadError_InternalServerError;
        return isCancelled() ? kUploadError_Canceled : kUploadError_Unknown;
    }
}

// Leaves the new playlist's id in collectionId, from which createCollection builds the link.
int CreateCollectionTask::Run() {
    return sendPlaylistRequest("/youtube/v3/playlists?part=snippet%2C+status",
                               YoutubeRequestGenerator::playlist(name, description, tags, privacy), true,
                               &collectionId);
}

// Posts without transport retries and needs no id back, so only the status decides.
int AddItemToCollectionTask::Run() {
    return sendPlaylistRequest("/youtube/v3/playlistItems?part=snippet",
                               YoutubeRequestGenerator::playlistItem(collectionId, videoId), false, nullptr);
}

// Opens a resumable session: the video's metadata and the announced size go out here, but no byte
// of the file. On success uploadUrl holds the address that dataStep sends to.
int FileUploadTask::startStep(int64_t fileSize) {
    const http::TransferProgress progress{cancelFlag, nullptr};
    // Posts repeated after a token renewal count against the same limit as other repeats. With
    // maxRetries at 3 there are at most four posts.
    for (int sent = 0; sent <= maxRetries; ++sent) {
        http::HttpRequestSpec s = plan(settings->youtubeApiUrl +
                                     "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status,recordingDetails",
                                 {kJsonContentType,
                                  "X-Upload-Content-Length: " + http::Request::toDecimal(static_cast<uint64_t>(fileSize)),
                                  "X-Upload-Content-Type: video/mp4"});
        s.body = YoutubeRequestGenerator::videoResource(*metadata);
        const http::Response r = http::Request::post(s, progress);
        if (r.isSuccess()) {
            // The session address comes only in this header, so a success status without it leaves
            // nowhere to send the data.
            uploadUrl = r.header("Location");
            if (uploadUrl.empty())
                return kUploadError_InternalServerError;
            // The address receives the bearer token: only the API host may have it.
            if (httpsOrigin(uploadUrl).empty() || httpsOrigin(uploadUrl) != httpsOrigin(settings->youtubeApiUrl)) {
                // The test for an empty origin is needed beside the comparison: two addresses
                // without an https origin would otherwise compare as equal.
                KX_LOG_ERROR("Youtube::FileUploadTask::Run: upload address on another host refused\n");
                return kUploadError_InvalidServerParam;
            }
            return kUploadError_None;
        }
        // Not repeated, since the next round would send the same metadata.
        if (r.responseCode == 400)
            return kUploadError_InvalidParam;
        if (r.responseCode == 401) {
            if (int rc = refreshAfterRefusal())
                return rc;
            continue;
        }
        answered();
        if (isFatalCode(r.responseCode))
            return kUploadError_InternalServerError;
        if (isCancelled())
            return kUploadError_Canceled;
    }
    // Reached when the posts are used up, also by answers other than 401: a 403 on each try ends
    // here too.
    return kUploadError_Authentication;
}

// Sends the file to the session address and sets videoId from the final answer. Each round first
// learns from the site how many bytes it holds, then sends the rest, then asks again. This serves
// a fresh session and one resumed from a saved state alike, since the offset comes from the site
// and is not kept locally.
int FileUploadTask::dataStep(const std::string& address, int64_t fileSize) {
    http::TransferProgress progress{cancelFlag, nullptr};
    // A range of the file, not the whole file: the body announced to the
    // transport must be the bytes from the resume offset, as the
    // Content-Length and Content-Range lines say, and a retried request
    // serves that range again from its first byte.
    ChunkDataProvider provider(mediaFile);
    auto askStatus = [&] {
        http::HttpRequestSpec s =
            plan(address, {"Content-Length: 0", "Content-Range: bytes */" + http::Request::toDecimal(fileSize)});
        s.provider = &nullProvider();
        return http::Request::putWithRetry(maxRetries, s, progress);
    };
    http::Response status = askStatus();
    if (isCancelled())
        return kUploadError_Canceled;
    // Starts below zero so that a first offset of 0 counts as progress. With maxIdleResumes at 2
    // and the site staying at offset 0, idleResumes runs 0, 1, 2, 3, and the fourth round gives
    // up.
    int64_t lastOffset = -1;
    int idleResumes = 0;
    for (;;) {
        const long code = status.responseCode;
        // A complete upload without the video's id fails (17) and stays
        // "uploading": a saved "processing" state without an id could never be
        // asked about, while the next attempt asks the status again.
        if (status.isSuccess())
            return readJsonString(status.body, "id", &videoId) ? kUploadError_None : kUploadError_InternalServerError;
        if (code == 401) {
            if (int rc = refreshAfterRefusal())
                return rc;
        } else {
            answered();
        }
        if (isFatalCode(code)) {
            // Drops the saved session, so that the next Run opens a new one and does not return to
            // an address that ended for good.
            mediaFile->setDerivativeId("", true);
            return kUploadError_InternalServerError;
        }
        // The saved state is left alone here, so a later Run asks the same session again.
        if (code == 400)
            return kUploadError_Network;

        // A 308 without a Range header means that the site holds no byte yet, so sending starts at
        // 0.
        int64_t from = 0;
        const std::string range = status.header("Range");
        if (code == 308 && !range.empty()) {
            // The header names the last byte held, counted from 0 and inclusive. "bytes=0-399"
            // gives last 399, and sending goes on at 400. A header without a dash gives -1 and is
            // refused.
            const size_t dash = range.find('-');
            const int64_t last = dash == std::string::npos ? -1 : parseOffset(range.substr(dash + 1));
            if (last < 0)
                return kUploadError_InternalServerError;
            from = last + 1;
        }
        // An offset equal to the file size is valid and means that nothing is left to send; only
        // one beyond it contradicts the file.
        if (from > fileSize)
            return kUploadError_InternalServerError;
        // Resumes that gain nothing would go on for good against a site that
        // keeps losing the data.
        idleResumes = from > lastOffset ? 0 : idleResumes + 1;
        if (idleResumes > settings->maxIdleResumes)
            return kUploadError_Upload;
        lastOffset = from;

        // The site holding every byte but not yet answering 2xx gets no empty
        // data request (its range would name no byte): it is asked again.
        if (from < fileSize) {
            progress.file = mediaFile;
            provider.seek(from);
            provider.setChunk(fileSize - from);
            // The end of the range is inclusive, hence the minus one. With 1000 bytes and from at
            // 400 the lines read "bytes 400-999/1000" and a length of 600, which must match the
            // chunk set on the provider.
            http::HttpRequestSpec s = plan(address, {"Content-Range: bytes " + http::Request::toDecimal(from) + "-" +
                                                   http::Request::toDecimal(fileSize - 1) + "/" +
                                                   http::Request::toDecimal(fileSize),
                                               "Content-Length: " + http::Request::toDecimal(fileSize - from)});
            s.provider = &provider;
            const http::Response data = http::Request::putWithRetry(maxRetries, s, progress);
            // As for the status answer above: no id, no processing step.
            if (data.isSuccess())
                return readJsonString(data.body, "id", &videoId) ? kUploadError_None
                                                                 : kUploadError_InternalServerError;
            // Tested after the success case, so an upload that finished just as the cancel came
            // still hands over its video id.
            if (isCancelled())
                return kUploadError_Canceled;
            if (data.responseCode == 401) {
                if (int rc = refreshAfterRefusal())
                    return rc;
            } else if (isFatalCode(data.responseCode)) {
                mediaFile->setDerivativeId("", true);
                return kUploadError_InternalServerError;
            }
        }
        // A part of the data may have arrived whatever the answer was, so the next offset is asked
        // for and not worked out from what was sent.
        status = askStatus();
        if (isCancelled())
            return kUploadError_Canceled;
    }
}

// Polls the site until the video is processed, has failed, stays unlisted for too many polls or
// the deadline passes. It sends no file data, so it can be repeated for a video uploaded in an
// earlier run.
int FileUploadTask::processingStep(const std::string& id) {
    const http::TransferProgress progress{cancelFlag, nullptr};
    // Bounded: a video the site keeps "processing" would otherwise hold the
    // destination's worker, and every later upload to it, until a cancel.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings->processingTimeoutMs);
    ProcessingStatus status = kProcessing;
    int notFound = 0;
    for (;;) {
        const http::Response r = http::Request::getWithRetry(
            maxRetries,
            plan(settings->youtubeApiUrl + "/youtube/v3/videos?" +
                 http::Request::buildQuery({{"id", id}, {"part", "processingDetails"}})),
            progress);
        if (isFatalCode(r.responseCode))
            return kUploadError_InternalServerError;
        if (r.responseCode == 401) {
            if (int rc = refreshAfterRefusal())
                return rc;
            // Asks again at once, without the wait or the deadline test. This cannot spin, because
            // a second 401 in a row makes refreshAfterRefusal return an error.
            continue;
        }
        answered();
        if (isCancelled())
            return kUploadError_Canceled;
        // Other answers that are neither fatal nor a 401, such as a 403, leave the status of the
        // poll before in place, and the polling goes on.
        if (r.isSuccess()) {
            status = YoutubeResponseParser::processingStatus(r.body, id);
            if (status == kProcessingAnswerIncomplete)
                return kUploadError_InternalServerError;
        }
        // Ends with a line feed, as the upload lines do (see Run), so that the
        // next line does not run on.
        KX_LOG_NOISE("Video ID %s -- Processing status = %d\n", id.c_str(), static_cast<int>(status));
        std::this_thread::sleep_for(std::chrono::milliseconds(settings->pollIntervalMs));
        // Not-found polls are added up over the whole wait and are not reset by a "processing" in
        // between. With notFoundPolls at 3 the fourth one ends the wait.
        if (status == kProcessingNotFound && ++notFound > settings->notFoundPolls)
            return kUploadError_ProcessingTimeout;
        if (status == kProcessingSucceeded)
            return kUploadError_None;
        if (status == kProcessingFailed)
            return kUploadError_Unknown;
        // Tested after the verdicts, so a success seen in the last poll still counts even when the
        // deadline has passed.
        if (std::chrono::steady_clock::now() >= deadline)
            return kUploadError_ProcessingTimeout;
    }
}

// Drives the upload from its saved state. A fresh file runs through all the steps below in one
// pass, a saved "uploading" skips startStep, and a saved "processing" goes straight to polling.
// Each new state is written before the next step starts, so a break loses no finished step.
int FileUploadTask::Run() {
    DerivativeDataProvider whole(mediaFile);
    const int64_t fileSize = whole.size();
    for (;;) {
        if (isCancelled())
            return kUploadError_Canceled;
        SavedState saved = readSavedState(*mediaFile);
        std::string state = saved["uploadState"];
        std::string id = saved["uploadID"];
        // Nothing is sent again for a finished upload; the saved uploadID is the video's id.
        if (state == "complete") {
            videoId = id;
            return kUploadError_None;
        }
        if (state != "" && state != "uploading" && state != "processing") {
            KX_LOG_ERROR("Youtube::FileUploadTask::Run: unknown upload state, starting again\n");
            mediaFile->setDerivativeId("", true);
            // Reads the state again after the reset, which then leads to a new session.
            continue;
        }
        if (state.empty()) {
            if (int rc = startStep(fileSize))
                return rc;
            id = uploadUrl;
            // Saved before the first data byte goes out, so an upload broken off midway finds its
            // session again.
            writeSavedState(*mediaFile, {{"uploadID", id}, {"uploadState", "uploading"}});
            state = "uploading";
        }
        // These lines end with a line feed like every other log line, so that
        // the next line does not run on; the upload address carries its
        // upload id, which is masked.
        if (state == "uploading") {
            KX_LOG_INFO("Start uploading -- upload session ID = %s\n", maskSecrets(id).c_str());
            if (int rc = dataStep(id, fileSize))
                return rc;
            id = videoId;
            // From here uploadID is the video's id and no longer the session address. If the
            // polling below fails, this state stays, and the next Run polls again without sending
            // the file a second time.
            writeSavedState(*mediaFile, {{"uploadID", id}, {"uploadState", "processing"}});
            KX_LOG_INFO("Finish uploading -- video ID = %s\n", id.c_str());
        }
        videoId = id;
        KX_LOG_INFO("Waiting for processing -- video ID = %s\n", id.c_str());
        const int rc = processingStep(id);
        if (rc != kUploadError_None) {
            KX_LOG_ERROR("%s -- Error (%s) while waiting for processing -- video ID = %s\n",
                         "Youtube::FileUploadTask::Run", uploadErrorName(rc), id.c_str());
            return rc;
        }
        KX_LOG_INFO("Processing finished -- video ID = %s\n", id.c_str());
        writeSavedState(*mediaFile, {{"uploadID", id}, {"uploadState", "complete"}});
        return kUploadError_None;
    }
}

}  // namespace Youtube

int YouTubeSharePluginImpl::createCollection(const std::string& name, const std::string& description,
                                             const std::string& tags, int privacy,
                                             std::shared_ptr<ShareCollection>* collection) {
    m_pausing = false;
    // The lambda holds this string by reference, so it must live until runCollectionTask returns.
    // A playlist with the id "abc" gets a link ending in "/playlist?list=abc".
    const std::string web = m_settings.youtubeWebUrl;
    return runCollectionTask<Youtube::CreateCollectionTask>(
        name, description, tags, privacy, collection,
        [&web](const Youtube::CreateCollectionTask& task) { return web + "/playlist?list=" + task.collectionId; });
}

int YouTubeSharePluginImpl::uploadFile(const std::shared_ptr<MediaFile>& file, const std::string& title,
                                       const std::string& description, const std::string& location,
                                       const std::string& activities, const std::string& equipment, int shareLevel,
                                       const std::string&, const std::string&) {
    m_pausing = false;
    if (m_credentials.get().accessToken.empty())
        return kUploadError_AccessTokenUnset;
    if (!file || file->getDerivativeType() != kDerivativeType_Video)
        return kUploadError_InvalidParam;
    UploadMetadata metadata{title, description, location, activities, equipment, splitActivities(activities),
                            shareLevel};
    // Cleared right before the task starts, so a cancel meant for an earlier upload does not stop
    // this one.
    m_cancelFlag = false;
    Youtube::FileUploadTask task(&m_cancelFlag, &m_credentials, &m_settings);
    task.mediaFile = file;
    // The task keeps only a pointer, which is enough because Run returns before metadata goes out
    // of scope.
    task.metadata = &metadata;
    const int rc = task.Run();
    // The flag outranks rc, even when the task succeeded. A pause is reported as
    // kUploadError_None, so that result alone does not prove that the video is up; callers must
    // look at m_pausing or the saved state.
    if (m_cancelFlag)
        return m_pausing ? kUploadError_None : kUploadError_Canceled;
    // After a successful Run the saved uploadID is the video's id, so it can go into the watch
    // link.
    if (rc == kUploadError_None)
        file->setShareUrl(m_settings.youtubeWebUrl + "/watch?v=" + readSavedState(*file)["uploadID"]);
    return rc;
}

// Uploads the video with the playlist's own name, description, tags and privacy, then adds it to
// the playlist. If only the adding failed, a repeated call finds the upload saved as "complete"
// and goes straight on to the adding.
int YouTubeSharePluginImpl::uploadFileToCollection(const std::shared_ptr<ShareCollection>& collection,
                                                   const std::shared_ptr<MediaFile>& file) {
    m_pausing = false;
    if (m_credentials.get().refreshToken.empty())
        return kUploadError_AccessTokenUnset;
    if (!collection || !file || file->getDerivativeType() != kDerivativeType_Video)
        return kUploadError_InvalidParam;
    const int rc = uploadFile(file, collection->getName(), collection->getDescription(), std::string(),
                              collection->getTags(), std::string(), collection->getPrivacy(), std::string(),
                              std::string());
    // Has to come before the rc test: a paused upload returns kUploadError_None and would
    // otherwise be added to the playlist unfinished.
    if (m_pausing)
        return kUploadError_None;
    if (rc != kUploadError_None)
        return rc;
    SavedState saved = readSavedState(*file);
    const std::string state = saved["uploadState"];
    // Once the video is up, a cancel no longer stops the request that adds it.
    const std::atomic<bool> neverCancelled{false};
    Youtube::AddItemToCollectionTask task(&neverCancelled, &m_credentials, &m_settings);
    task.collectionId = collection->getCollectionId();
    // In the other states uploadID may still be the session address, which must not be sent as a
    // video id.
    task.videoId = state == "processing" || state == "complete" ? saved["uploadID"] : std::string();
    const int added = task.Run();
    // Set only after the site took the video, so the text marks a file that really is in the
    // playlist.
    if (added == kUploadError_None)
        file->setExtraText(collection->getCollectionId());
    return added;
}

}  // namespace kxshare

#pragma once
// What the two video-site destinations share: their settings, the tokens they
// hold in memory, the task base with its cancel flag and retry count, the
// metadata an upload reads, privacy texts, and the resumable upload state kept
// on the media file.
//
// Threads: tasks run on the destination's worker thread; setCredentials,
// abortUpload and pauseTransfer come from others. The tokens are guarded by
// the store's own mutex; the flags are atomic.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/shareservice/share_plugin.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "curl/request.h"

struct ShareAuthSettings;

namespace kxshare {

// Addresses and bounds of the video sites. Every address is https.
struct VideoSiteSettings {
    std::string facebookGraphUrl;  // ends in "/v2.5/"
    std::string facebookVideoUrl;  // ends in "/v2.5/"
    std::string facebookWebHost;   // no scheme
    std::string youtubeApiUrl;     // scheme and host, no trailing "/"
    std::string youtubeWebUrl;     // scheme and host, no trailing "/"
    http::RequestOptions request;
    int pollIntervalMs = 1000;
    // The site's processing of an uploaded video is awaited this long (34 after).
    int64_t processingTimeoutMs = 30 * 60 * 1000;
    // Processing polls that do not find the video before 34.
    int notFoundPolls = 30;
    // Resumes of the YouTube data step that gain no byte before 11.
    int maxIdleResumes = 10;

    static VideoSiteSettings fromShareSettings(const ShareAuthSettings& settings);
    // From the installed share settings file; empty addresses when it is
    // unreadable (every request then fails).
    static VideoSiteSettings load();
};

struct WebCredentials {
    std::string accessToken;
    std::string refreshToken;
    std::string clientSecret;
    std::string clientId;
};

class CredentialStore {
public:
    WebCredentials get() const;
    void set(const WebCredentials& credentials);
    void setAccessToken(const std::string& token);
    void setClient(const std::string& clientId, const std::string& clientSecret);

private:
    mutable std::mutex m_lock;
    WebCredentials m_credentials;
};

struct UploadMetadata {
    std::string title, description, location, activities, equipment;
    std::vector<std::string> tagList;
    int shareLevel = 0;
};

// "a,,b" gives a, "" and b; an empty text none; a trailing comma adds nothing.
std::vector<std::string> splitActivities(const std::string& activities);

// Level 0, 1, 2; null for any other (which callers send as the most private).
const char* facebookPrivacyLevelText(int level);
// {"value": "<level text>"} as the "privacy" form field; any level outside
// 0 to 2 is sent as "SELF", since a missing value would take the site's default.
std::string facebookPrivacyField(int level);
// "public", "unlisted", "private"; "private" for any other level.
const char* youtubePrivacyStatus(int level);

class Task {
public:
    Task(const std::atomic<bool>* cancel, CredentialStore* store) : cancelFlag(cancel), credentials(store) {}
    virtual ~Task() = default;
    virtual int Run() = 0;

protected:
    bool isCancelled() const { return cancelFlag && cancelFlag->load(); }

    const std::atomic<bool>* cancelFlag;
    int maxRetries = 10;
    CredentialStore* credentials;
};

// The upload state a resumable video upload keeps as JSON in its media file's
// derivative id (shared with its twins). Missing keys read as empty texts.
using SavedState = std::map<std::string, std::string>;
SavedState readSavedState(const MediaFile& file);
// Writes the members in the order given.
void writeSavedState(MediaFile& file, const std::vector<std::pair<std::string, std::string>>& members);

// The string member key of a JSON object text; false when the text is not an
// object or the member is missing or not a string.
bool readJsonString(const std::string& json, const char* key, std::string* out);
// A decimal text that is all digits (and fits), else -1.
int64_t parseOffset(const std::string& text);

// "https://host[:port]" of an address; empty when it is not https.
std::string httpsOrigin(const std::string& url);

// The base of both video-site destinations.
class WebSharePlugin : public SharePluginImpl {
public:
    explicit WebSharePlugin(VideoSiteSettings settings) : m_settings(std::move(settings)) {}

    // Keeps both tokens in memory, with the client id and secret given to setClientInfo.
    void setCredentials(const std::string& accessToken, const std::string& refreshToken, bool flag) override;
    // Also gives the held credentials the client id and secret that stay, so
    // that client values arriving after the tokens still reach a renewal.
    void setClientInfo(const std::string& baseUrl, const std::string& clientId, const std::string& clientSecret,
                       const std::string& deviceId, const std::string& clientName) override;
    // Tells the running upload to stop as a cancellation; does not wait.
    bool abortUpload(const std::shared_ptr<MediaFile>& file, SharePluginPriorityList& requests) override;
    // Tells the running upload to stop so that it resumes later.
    void pauseTransfer() override;
    int destroyCollection(const std::string& collectionId) override;

protected:
    static std::shared_ptr<ShareCollection> makeCollection(const std::string& name, const std::string& description,
                                                           const std::string& tags, int privacy,
                                                           const std::string& id, const std::string& url);
    // Runs an album or playlist task (never cancelled) and hands out the
    // collection it made, its address given by urlOf(task).
    template <typename CollectionTask, typename UrlOf>
    int runCollectionTask(const std::string& name, const std::string& description, const std::string& tags,
                          int privacy, std::shared_ptr<ShareCollection>* collection, UrlOf urlOf) {
        if (!collection)
            return kUploadError_InvalidParam;
        const std::atomic<bool> neverCancelled{false};
        CollectionTask task(&neverCancelled, &m_credentials, &m_settings);
        task.name = name;
        task.description = description;
        task.tags = tags;
        task.privacy = privacy;
        const int rc = task.Run();
        if (rc == kUploadError_None)
            *collection = makeCollection(name, description, tags, privacy, task.collectionId, urlOf(task));
        return rc;
    }

    VideoSiteSettings m_settings;
    CredentialStore m_credentials;
    std::atomic<bool> m_cancelFlag{false};
};

}  // namespace kxshare

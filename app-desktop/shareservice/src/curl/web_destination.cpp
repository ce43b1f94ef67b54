#include "curl/web_destination.h"

#include <cjson/cJSON.h>

#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "plugin/proxies/share_auth_settings.h"
#include "sdk-core/gcore/logger.h"

namespace kxshare {

VideoSiteSettings VideoSiteSettings::fromShareSettings(const ShareAuthSettings& s) {
    VideoSiteSettings v;
    v.facebookGraphUrl = s.facebookGraphUrl;
    v.facebookVideoUrl = s.facebookVideoUrl;
    v.facebookWebHost = s.facebookWebHost;
    v.youtubeApiUrl = s.youtubeApiUrl;
    v.youtubeWebUrl = s.youtubeWebUrl;
    v.request.caFile = s.caFile;
    return v;
}

VideoSiteSettings VideoSiteSettings::load() {
    ShareAuthSettings settings;
    std::string error;
    if (!ShareAuthSettings::load(ShareAuthSettings::defaultPath(), &settings, &error)) {
        KX_LOG_ERROR("VideoSiteSettings::load: %s\n", error.c_str());
        return VideoSiteSettings();
    }
    return fromShareSettings(settings);
}

WebCredentials CredentialStore::get() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_credentials;
}

void CredentialStore::set(const WebCredentials& credentials) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_credentials = credentials;
}

void CredentialStore::setAccessToken(const std::string& token) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_credentials.accessToken = token;
}

void CredentialStore::setClient(const std::string& clientId, const std::string& clientSecret) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_credentials.clientId = clientId;
    m_credentials.clientSecret = clientSecret;
}

std::vector<std::string> splitActivities(const std::string& activities) {
    std::vector<std::string> tags;
    size_t start = 0;
    while (start < activities.size()) {
        size_t comma = activities.find(',', start);
        if (comma == std::string::npos)
            comma = activities.size();
        tags.push_back(activities.substr(start, comma - start));
        start = comma + 1;
    }
    return tags;
}

const char* facebookPrivacyLevelText(int level) {
    switch (level) {
        case 0: return "EVERYONE";
        case 1: return "ALL_FRIENDS";
        case 2: return "SELF";
        default: return nullptr;
    }
}

std::string facebookPrivacyField(int level) {
    const char* text = facebookPrivacyLevelText(level);
    return std::string("{ \"value\" : \"") + (text ? text : "SELF") + "\" }";
}

const char* youtubePrivacyStatus(int level) {
    switch (level) {
        case 0: return "public";
        case 1: return "unlisted";
        default: return "private";
    }
}

SavedState readSavedState(const MediaFile& file) {
    SavedState state;
    const std::string text = file.getDerivativeId();
    cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
    if (cJSON_IsObject(root)) {
        const cJSON* member = nullptr;
        cJSON_ArrayForEach(member, root) {
            if (cJSON_IsString(member) && member->string)
                state[member->string] = member->valuestring;
        }
    }
    cJSON_Delete(root);
    return state;
}

void writeSavedState(MediaFile& file, const std::vector<std::pair<std::string, std::string>>& members) {
    cJSON* root = cJSON_Parse("{}");
    for (const auto& [key, value] : members)
        cJSON_AddStringToObject(root, key.c_str(), value.c_str());
    char* text = cJSON_Print(root);
    file.setDerivativeId(text ? text : "", true);
    cJSON_free(text);
    cJSON_Delete(root);
}

bool readJsonString(const std::string& json, const char* key, std::string* out) {
    cJSON* root = cJSON_ParseWithLength(json.data(), json.size());
    const cJSON* member = cJSON_IsObject(root) ? cJSON_GetObjectItemCaseSensitive(root, key) : nullptr;
    const bool found = cJSON_IsString(member);
    if (found)
        *out = member->valuestring;
    cJSON_Delete(root);
    return found;
}

int64_t parseOffset(const std::string& text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(text);
}

std::string httpsOrigin(const std::string& url) {
    static const std::string kScheme = "https://";
    if (url.compare(0, kScheme.size(), kScheme) != 0)
        return std::string();
    const size_t end = url.find_first_of("/?#", kScheme.size());
    std::string origin = url.substr(0, end);
    // User information would let an address name one host and reach another.
    if (origin.find('@') != std::string::npos || origin.size() == kScheme.size())
        return std::string();
    for (size_t i = kScheme.size(); i < origin.size(); ++i)
        origin[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(origin[i])));
    return origin;
}

void WebSharePlugin::setCredentials(const std::string& accessToken, const std::string& refreshToken, bool) {
    const ClientInfo client = clientInfo();
    m_credentials.set({accessToken, refreshToken, client.clientSecret, client.clientId});
}

void WebSharePlugin::setClientInfo(const std::string& baseUrl, const std::string& clientId,
                                   const std::string& clientSecret, const std::string& deviceId,
                                   const std::string& clientName) {
    SharePluginImpl::setClientInfo(baseUrl, clientId, clientSecret, deviceId, clientName);
    const ClientInfo client = clientInfo();
    m_credentials.setClient(client.clientId, client.clientSecret);
}

bool WebSharePlugin::abortUpload(const std::shared_ptr<MediaFile>&, SharePluginPriorityList&) {
    m_pausing = false;
    m_cancelFlag = true;
    return true;
}

void WebSharePlugin::pauseTransfer() {
    m_pausing = true;
    m_cancelFlag = true;
}

std::shared_ptr<ShareCollection> WebSharePlugin::makeCollection(const std::string& name,
                                                                const std::string& description,
                                                                const std::string& tags, int privacy,
                                                                const std::string& id, const std::string& url) {
    auto made = std::make_shared<ShareCollection>(name, description, tags);
    made->setCollectionId(id);
    made->setPrivacy(privacy);
    made->setUrl(url);
    return made;
}

int WebSharePlugin::destroyCollection(const std::string&) { return kUploadError_InvalidParam; }

}  // namespace kxshare

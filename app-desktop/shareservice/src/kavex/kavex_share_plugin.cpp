#include "app-desktop/shareservice/kavex_share_plugin.h"

#include <cstring>

#include "app-desktop/shareservice/media/file_io_factory.h"
#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "cloudsdk/kxsdk_morvane_media2_write.h"
#include "sdk-core/gcore/logger.h"
#include "sdk_response.h"

namespace kxshare {

using gcore::AutoLock;

namespace {

const char* kUserAgent = "kx-shareservice-plugin";

// An own handle is destroyed when its last user lets go of it. The failure
// is told under the name of the operation that let the handle go.
struct OwnHandleDestroyer {
    bool replaced = false;
    void operator()(kxsdk_morvane_settings* h) const {
        const int rc = kxsdk_morvane_settings_destroy(h);
        if (rc == 0)
            return;
        if (replaced)
            KX_LOG_ERROR("%s: settings destroy error %d, setting new opaque settings\n",
                         "KavexSharePluginImpl::setClientOpaqueSettings", rc);
        else
            KX_LOG_ERROR("%s: settings destroy error %d\n", "KavexSharePluginImpl::~KavexSharePluginImpl", rc);
    }
};

std::shared_ptr<kxsdk_morvane_settings> ownHandle(kxsdk_morvane_settings* handle) {
    return std::shared_ptr<kxsdk_morvane_settings>(handle, OwnHandleDestroyer());
}

std::shared_ptr<kxsdk_morvane_settings> externalHandle(kxsdk_morvane_settings* handle) {
    return std::shared_ptr<kxsdk_morvane_settings>(handle, [](kxsdk_morvane_settings*) {});
}

const char* orNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

KavexSharePluginImpl::KavexSharePluginImpl() : m_fileIOFactory(defaultFileIOFactory()) {}

KavexSharePluginImpl::~KavexSharePluginImpl() = default;

int KavexSharePluginImpl::mapSdkError(int sdkResult) {
    switch (sdkResult) {
        case KXSDK_OK:
            return kUploadError_None;
        case KXSDK_ERR_CONNECTION_RESET:
        case KXSDK_ERR_HTTP:
            return kUploadError_Network;
        case KXSDK_ERR_JSON_TYPE:
        case KXSDK_ERR_JSON_MISSING:
            return kUploadError_InternalServerError;
        case KXSDK_ERR_TIMEOUT:
            return kUploadError_Timeout;
        case KXSDK_ERR_UNAUTHORIZED:
            return kUploadError_Authentication;
        case KXSDK_ERR_PARAM:
            return kUploadError_InvalidServerParam;
        case KXSDK_ERR_ALLOC:
            return kUploadError_OutOfMem;
        default:
            return kUploadError_Unknown;
    }
}

KavexSharePluginImpl::Session KavexSharePluginImpl::session() const {
    AutoLock lock(m_clientLock);
    return Session{m_settings, m_client.baseUrl, m_client.deviceId, m_client.clientName};
}

std::shared_ptr<FileIOFactory> KavexSharePluginImpl::fileIOFactory() const {
    AutoLock lock(m_clientLock);
    return m_fileIOFactory;
}

std::string KavexSharePluginImpl::transcodeSource() const {
    AutoLock lock(m_clientLock);
    return m_client.clientName + ":" + m_client.deviceId;
}

void KavexSharePluginImpl::setFileIOFactory(const std::shared_ptr<FileIOFactory>& factory) {
    AutoLock lock(m_clientLock);
    m_fileIOFactory = factory ? factory : defaultFileIOFactory();
}

// Token values never reach the log: only which one failed and its length.
// The SDK's two-value device setter is set_device_credentials (token, id);
// the log lines keep the name the share service has always written.
void KavexSharePluginImpl::setClientInfo(const std::string& baseUrl, const std::string& clientId,
                                         const std::string& clientSecret, const std::string& deviceId,
                                         const std::string& clientName) {
    static const char* fn = "KavexSharePluginImpl::setClientInfo";
    // The SDK setters are quick and take only the handle's own lock: running
    // them under ours keeps a concurrent setCredentials from being overtaken.
    AutoLock lock(m_clientLock);
    m_client = ClientInfo{baseUrl, clientId, clientSecret, deviceId, clientName};
    // A handle handed in stays, even a null one.
    if (!m_settings && !settingsExternal) {
        kxsdk_morvane_settings* handle = nullptr;
        if (int rc = kxsdk_morvane_settings_create(&handle, baseUrl.c_str(), clientId.c_str(), clientSecret.c_str(),
                                                   kUserAgent))
            KX_LOG_ERROR("%s: settings create error %d\n", fn, rc);
        else
            m_settings = ownHandle(handle);
    }
    kxsdk_morvane_settings* handle = m_settings.get();
    if (!m_accessToken.empty())
        if (int rc = kxsdk_morvane_settings_set_oauth2_tokens(handle, m_accessToken.c_str(), nullptr))
            KX_LOG_ERROR("%s: kxsdk_morvane_settings_set_oauth2_tokens(access token of %zu bytes, NULL) error %d\n",
                         fn, m_accessToken.size(), rc);
    if (!m_refreshToken.empty())
        if (int rc = kxsdk_morvane_settings_set_oauth2_tokens(handle, nullptr, m_refreshToken.c_str()))
            KX_LOG_ERROR("%s: kxsdk_morvane_settings_set_oauth2_tokens(NULL, refresh token of %zu bytes) error %d\n",
                         fn, m_refreshToken.size(), rc);
    if (!deviceId.empty())
        if (int rc = kxsdk_morvane_settings_set_device_credentials(handle, nullptr, deviceId.c_str()))
            KX_LOG_ERROR("%s: kxsdk_morvane_settings_set_device_token(NULL, %s) error %d\n", fn, deviceId.c_str(), rc);
    if (!deviceToken.empty())
        if (int rc = kxsdk_morvane_settings_set_device_credentials(handle, deviceToken.c_str(), nullptr))
            KX_LOG_ERROR("%s: kxsdk_morvane_settings_set_device_token(device token of %zu bytes, NULL) error %d\n",
                         fn, deviceToken.size(), rc);
}

void KavexSharePluginImpl::setCredentials(const std::string& accessToken, const std::string& secondToken,
                                          bool isDeviceToken) {
    static const char* fn = "KavexSharePluginImpl::setCredentials";
    AutoLock lock(m_clientLock);
    m_accessToken = accessToken;
    kxsdk_morvane_settings* handle = m_settings.get();
    if (isDeviceToken) {
        m_refreshToken.clear();
        deviceToken = secondToken;
        if (!handle)
            return;
        // The texts go as given: the SDK keeps a token it is handed NULL for, so
        // an empty one (a sign-out) would leave the last account's in the handle.
        if (int rc = kxsdk_morvane_settings_set_oauth2_tokens(handle, accessToken.c_str(), nullptr))
            KX_LOG_ERROR("%s: setCredentials kxsdk_morvane_settings_set_oauth2_tokens error %d\n", fn, rc);
        if (int rc = kxsdk_morvane_settings_set_device_credentials(handle, secondToken.c_str(),
                                                                    m_client.deviceId.c_str()))
            KX_LOG_ERROR("%s: setCredentials kxsdk_morvane_settings_set_device_token error %d\n", fn, rc);
        return;
    }
    m_refreshToken = secondToken;
    deviceToken.clear();
    if (!handle)
        return;
    if (int rc = kxsdk_morvane_settings_set_oauth2_tokens(handle, accessToken.c_str(), secondToken.c_str()))
        KX_LOG_ERROR("%s: setCredentials kxsdk_morvane_settings_set_oauth2_tokens error %d\n", fn, rc);
}

void KavexSharePluginImpl::setClientOpaqueSettings(kxsdk_morvane_settings* settings) {
    static const char* fn = "KavexSharePluginImpl::setClientOpaqueSettings";
    if (!settings)
        KX_LOG_ERROR("%s: NULL settings passed in!!!!!!\n", fn);
    std::shared_ptr<kxsdk_morvane_settings> previous;
    {
        AutoLock lock(m_clientLock);
        previous = std::move(m_settings);
        m_settings = externalHandle(settings);
        settingsExternal = true;
    }
    // An own handle goes once the last running call lets go of it.
    if (auto* destroyer = std::get_deleter<OwnHandleDestroyer>(previous))
        destroyer->replaced = true;
    previous.reset();
}

int KavexSharePluginImpl::createCollection(const std::string& name, const std::string& description,
                                           const std::string& tags, int type,
                                           std::shared_ptr<ShareCollection>* collection) {
    static const char* fn = "KavexSharePluginImpl::createCollection";
    m_pausing = false;
    if (!collection) {
        KX_LOG_ERROR("%s: invalid param\n", fn);
        return kUploadError_InvalidParam;
    }
    const Session s = session();
    kxsdk_morvane_media2_collection_create_request request{};
    request.title = name.c_str();
    request.type = type == 2 ? "LibraryCollection" : "HiddenShareCollection";
    SdkResponse<kxsdk_morvane_media2_collection_create_response> response(
        kxsdk_morvane_media2_collection_create_response_destroy);
    if (int rc = kxsdk_morvane_media2_collection_create_v2(s.settings(), &request, response.out())) {
        KX_LOG_ERROR("%s: collection create error %d\n", fn, rc);
        return mapSdkError(rc);
    }
    const std::string id = response->collection.id ? response->collection.id : "";
    auto created = std::make_shared<ShareCollection>(name, description, tags);
    created->setCollectionId(id);
    created->setPrivacy(type);
    // The web address of a collection is the API host without its "api." label.
    std::string base = s.baseUrl;
    if (size_t at = base.find("api."); at != std::string::npos)
        base.erase(at, 4);
    created->setUrl(base + "/v/" + id);
    *collection = std::move(created);
    return kUploadError_None;
}

int KavexSharePluginImpl::createCollectionWithMedia(const std::string& name,
                                                    const std::shared_ptr<MediaUploadCollection>& item,
                                                    std::shared_ptr<ShareCollection>* collection) {
    static const char* fn = "KavexSharePluginImpl::createCollectionWithMedia";
    // createCollection refuses (and logs) a missing out pointer.
    if (!collection || !*collection || (*collection)->getCollectionId().empty())
        if (int rc = createCollection(name, "", "", 1, collection))
            return rc;
    if (!item)
        return kUploadError_None;
    for (size_t i = 0; i < item->getItemCount(); ++i) {
        auto member = std::dynamic_pointer_cast<KavexUploadItem>(item->getItem(i));
        if (!member || !member->getSourceMediumId().empty())
            continue;
        bool found = false, available = false;
        std::string mediumId;
        if (int rc = checkForSourceZemiOnCloud(member->getSourceZemi(), static_cast<int>(member->getFileCount()),
                                               &found, &available, &mediumId))
            return rc;
        if (!found) {
            if (int rc = createMedia(member, "", "", "", "", "", 1, "", ""))
                return rc;
            mediumId = member->getSourceMediumId();
            if (createSourceDerivative(member) != kUploadError_None) {
                KX_LOG_ERROR("%s: Error trying to create source derivative!\n", fn);
                member->setSourceMediumId("");
                return kUploadError_CollectionCreateError;
            }
        }
        if (int rc = addMediumToCollection(mediumId, *collection)) {
            member->setSourceMediumId("");
            return rc;
        }
    }
    return kUploadError_None;
}

namespace {

// Puts one id into a collection; the SDK result.
int putIntoCollection(kxsdk_morvane_settings* settings, const std::string& collectionId, const std::string& id) {
    const char* ids[] = {id.c_str()};
    kxsdk_morvane_media2_collection_update_request request{};
    request.id = collectionId.c_str();
    request.media_ids = ids;
    request.num_media_ids = 1;
    SdkResponse<kxsdk_morvane_media2_collection_update_response> response(
        kxsdk_morvane_media2_collection_update_response_destroy);
    return kxsdk_morvane_media2_collection_update_v2(settings, &request, response.out());
}

}  // namespace

int KavexSharePluginImpl::addMediumToCollection(const std::string& mediumId,
                                                const std::shared_ptr<ShareCollection>& collection) {
    static const char* fn = "KavexSharePluginImpl::addMediumToCollection";
    if (!collection)
        return kUploadError_InvalidParam;
    if (int rc = putIntoCollection(session().settings(), collection->getCollectionId(), mediumId)) {
        KX_LOG_ERROR("%s: collection update err %d\n", fn, rc);
        return mapSdkError(rc);
    }
    return kUploadError_None;
}

int KavexSharePluginImpl::destroyCollection(const std::string& collectionId) {
    static const char* fn = "KavexSharePluginImpl::destroyCollection";
    if (collectionId.empty()) {
        KX_LOG_ERROR("%s: invalid param (collectionId = %s)\n", fn, collectionId.c_str());
        return kUploadError_InvalidParam;
    }
    kxsdk_morvane_media2_collection_destroy_request request{collectionId.c_str()};
    SdkResponse<kxsdk_morvane_media2_collection_destroy_response> response(
        kxsdk_morvane_media2_collection_destroy_response_destroy);
    if (int rc = kxsdk_morvane_media2_collection_destroy_v2(session().settings(), &request, response.out())) {
        KX_LOG_ERROR("%s: collection create error %d\n", fn, rc);
        return mapSdkError(rc);
    }
    return kUploadError_None;
}

int KavexSharePluginImpl::uploadFileToCollection(const std::shared_ptr<ShareCollection>& collection,
                                                 const std::shared_ptr<MediaFile>& file) {
    static const char* fn = "KavexSharePluginImpl::uploadFileToCollection";
    m_pausing = false;
    if (!collection || !file) {
        KX_LOG_ERROR("%s: invalid param\n", fn);
        return kUploadError_InvalidParam;
    }
    auto item = std::dynamic_pointer_cast<KavexUploadItem>(file->getParentItem());
    if (!item) {
        KX_LOG_ERROR("%s: source media wrong object type(should be KavexUploadItem) file %s\n", fn,
                     file->getUploadPath().c_str());
        return kUploadError_InvalidParam;
    }
    const int rc = uploadFile(file, item->getTitle(), item->getDescription(), item->getLocation(),
                              item->getActivities(), item->getEquipment(), collection->getPrivacy(),
                              item->getMusicTrackName(), item->getMusicTrackArtist());
    if (m_pausing)
        return kUploadError_None;
    if (rc) {
        KX_LOG_ERROR("%s: upload file error %d\n", fn, rc);
        return rc;
    }
    if (int sdk = putIntoCollection(session().settings(), collection->getCollectionId(), file->getDerivativeId())) {
        KX_LOG_ERROR("%s: collection update err %d\n", fn, sdk);
        return mapSdkError(sdk);
    }
    // The file keeps the collection it joined; the item's own collection id is
    // the share request's, the one a cancel hands to destroyCollection.
    file->setExtraText(collection->getCollectionId());
    return kUploadError_None;
}

int KavexSharePluginImpl::checkForSourceZemiOnCloud(const std::string& zemi, int fileCount, bool* found,
                                                    bool* available, std::string* mediumId) {
    static const char* fn = "KavexSharePluginImpl::checkForSourceZemiOnCloud";
    *found = false;
    KX_LOG_INFO("%s: !! zemi search zemi: %s\n", fn, zemi.c_str());
    kxsdk_morvane_media2_derivative_search_zemi_request request{};
    request.zemis = zemi.c_str();
    request.fields = "medium_id,available,label,transcode_source,item_count";
    SdkResponse<kxsdk_morvane_media2_derivative_search_zemi_response> response(
        kxsdk_morvane_media2_derivative_search_zemi_response_destroy);
    if (int rc = kxsdk_morvane_media2_derivative_search_zemi_v2(session().settings(), &request, response.out())) {
        KX_LOG_ERROR("%s: zemi search err %d (zemi %s)\n", fn, rc, zemi.c_str());
        return mapSdkError(rc);
    }
    for (int32_t i = 0; i < response->num_derivatives; ++i) {
        const auto& d = response->derivatives[i];
        if (!d.label || d.item_count != fileCount)
            continue;
        *found = true;
        *mediumId = d.medium_id ? d.medium_id : "";
        *available = d.available != 0;
        break;
    }
    return kUploadError_None;
}

namespace {

struct CloudMediaType {
    const char* type;
    const char* extension;
    bool video;
};

// Indexed by MediaType (0 to 10).
const CloudMediaType kCloudMediaTypes[] = {
    {"Photo", "jpg", false},          {"Video", "mp4", true},          {"Burst", "jpg", false},
    {"TimeLapse", "jpg", false},      {"TimeLapseVideo", "mp4", true}, {"LoopedVideo", "mp4", true},
    {"Session", "ses", false},        {"Burst", "jpg", false},         {"Photo", "jpg", false},
    {"TimeLapse", "jpg", false},      {"Photo", "jpg", false},
};

// Paths here use "/", those of other systems "\\": the name follows the last of either.
std::string baseName(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

int KavexSharePluginImpl::createMedia(const std::shared_ptr<UploadItem>& uploadItem, const std::string& title,
                                      const std::string& description, const std::string& locationName,
                                      const std::string& tags, const std::string& equipment, int shareLevel,
                                      const std::string& musicTrackName, const std::string& musicTrackArtist) {
    static const char* fn = "KavexSharePluginImpl::createMedia";
    auto item = std::dynamic_pointer_cast<KavexUploadItem>(uploadItem);
    if (!item) {
        KX_LOG_ERROR("%s: source media wrong object type(should be KavexUploadItem)\n", fn);
        return kUploadError_InvalidParam;
    }
    const int mediaType = item->getMediaType();
    if (mediaType < 0 || mediaType > kMediaType_PhotoInVideoPhoto) {
        KX_LOG_ERROR("%s: %d invalid MediaType\n", fn, mediaType);
        return kUploadError_UnsupportedMediaType;
    }
    const CloudMediaType& cloud = kCloudMediaTypes[mediaType];
    const Session s = session();
    const std::shared_ptr<FileIOFactory> factory = fileIOFactory();
    std::string capturedAt = item->getCaptureDate();
    if (capturedAt.empty())
        capturedAt = getCaptureDate(factory, item->getFilePath(0), mediaType);
    std::string duration;
    if (cloud.video) {
        duration = item->getDuration();
        if (duration.empty())
            duration = getVideoDuration(factory, item->getFilePaths());
    }
    const std::string now = currentTimestampUtc();
    const std::string filename = baseName(item->getFilePath(0));

    kxsdk_morvane_media2_create_request request{};
    request.on_public_profile = shareLevel == 0 ? 1 : 0;
    request.revision_number = -1;
    request.type = cloud.type;
    request.file_extension = cloud.extension;
    request.captured_at = capturedAt.c_str();
    request.source_duration = cloud.video ? duration.c_str() : nullptr;
    request.client_updated_at = now.c_str();
    request.filename = filename.c_str();
    request.content_title = title.c_str();
    request.content_description = description.c_str();
    request.location_name = locationName.c_str();
    request.tags = tags.c_str();
    request.music_track_name = musicTrackName.c_str();
    request.music_track_artist = musicTrackArtist.c_str();
    request.content_source = orNull(s.clientName);
    SdkResponse<kxsdk_morvane_media2_create_response> response(kxsdk_morvane_media2_create_response_destroy);
    if (int rc = kxsdk_morvane_media2_create_v2(s.settings(), &request, response.out())) {
        KX_LOG_ERROR("%s: media create err %d\n", fn, rc);
        switch (unprocessableCode(response.get())) {
            case 1003:
                return kUploadError_BadMediaMetadata;
            case 5009:
                return kUploadError_DuplicateRequest;
            case 5011:
                return kUploadError_UnsupportedMediaType;
            case 6104:
                return kUploadError_CloudQuotaExceeded;
            default:
                return kUploadError_Create;
        }
    }
    const char* id = response->media.id;
    if (id)
        KX_LOG_INFO("%s: Created Media with medium id = [%s]\n", fn, id);
    item->setSourceMediumId(id ? id : "");
    item->setMediumToken(response->media.token ? response->media.token : "");
    if (mediaType != kMediaType_SessionFile)
        uploadLumitags(item, cloud.video);
    return kUploadError_None;
}

int KavexSharePluginImpl::updateMediumComplete(const std::string& mediumId) {
    static const char* fn = "KavexSharePluginImpl::updateMediumComplete";
    const Session s = session();
    kxsdk_morvane_media2_index_request index{mediumId.c_str(), "id,upload_completed_at,revision_number"};
    SdkResponse<kxsdk_morvane_media2_index_response> found(kxsdk_morvane_media2_index_response_destroy);
    const int rc = kxsdk_morvane_media2_index_v2(s.settings(), &index, found.out());
    if (rc || !found || found->num_media < 1) {
        KX_LOG_ERROR("%s, Error getting medium info for medium id [%s]\n", fn, mediumId.c_str());
        return kUploadError_Complete;
    }
    const kxsdk_morvane_media2_info* medium = nullptr;
    for (int32_t i = 0; i < found->num_media && !medium; ++i)
        if (found->media[i].id && mediumId == found->media[i].id)
            medium = &found->media[i];
    if (!medium) {
        KX_LOG_ERROR("%s, Error finding medium info for medium id [%s]\n", fn, mediumId.c_str());
        return kUploadError_Complete;
    }
    if (medium->upload_completed_at && *medium->upload_completed_at)
        return kUploadError_None;
    const std::string now = currentTimestampUtc();
    kxsdk_morvane_media2_update_request update{};
    update.medium_id = mediumId.c_str();
    update.client_updated_at = now.c_str();
    update.revision_number = medium->revision_number == 0 ? 1 : medium->revision_number;
    update.upload_complete = 1;
    update.on_public_profile = -1;
    SdkResponse<kxsdk_morvane_media2_update_response> response(kxsdk_morvane_media2_update_response_destroy);
    if (int urc = kxsdk_morvane_media2_update_v2(s.settings(), &update, response.out())) {
        KX_LOG_ERROR("%s: medium complete err %d httpcode(%d)(%s)\n", fn, urc, response.httpStatus(),
                     response.body());
        return mapSdkError(urc);
    }
    KX_LOG_INFO("%s: Medium marked complete (%s)\n", fn, mediumId.c_str());
    return kUploadError_None;
}

int KavexSharePluginImpl::setUploadComplete(const std::shared_ptr<UploadItem>& uploadItem) {
    auto item = std::dynamic_pointer_cast<KavexUploadItem>(uploadItem);
    if (!item) {
        KX_LOG_ERROR("%s: uploadItem wrong object type(should be KavexUploadItem)\n",
                     "KavexSharePluginImpl::setUploadComplete");
        return kUploadError_InvalidParam;
    }
    return updateMediumComplete(item->getSourceMediumId());
}

int KavexSharePluginImpl::setUploadCompleteByZemi(const std::string& sourceZemi, int sourceFileCount) {
    static const char* fn = "KavexSharePluginImpl::setUploadCompleteByZemi";
    bool found = false, available = false;
    std::string mediumId;
    if (int rc = checkForSourceZemiOnCloud(sourceZemi, sourceFileCount, &found, &available, &mediumId)) {
        KX_LOG_ERROR("%s: checkForSourceZemiOnCloud failed %d\n", fn, rc);
        return rc;
    }
    if (!found) {
        KX_LOG_ERROR("%s: Failed to find medium-id for zemi [%s]\n", fn, sourceZemi.c_str());
        return kUploadError_Unknown;
    }
    return updateMediumComplete(mediumId);
}

std::vector<TranscodeMatchRule> KavexSharePluginImpl::cachedRules() const { return m_rules; }

}  // namespace kxshare

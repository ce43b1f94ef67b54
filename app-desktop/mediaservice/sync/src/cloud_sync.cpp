/*
 * Turns requests about media, named by their zemi, into calls on the cloud service, and copies the
 * answers into CloudMediaRecord. Work that starts from a zemi goes through findMedium first, which
 * gives the medium id the other calls need. The service calls run under sdkLock, held just for the
 * call itself, while the login data is read and replaced under m_authLock. Answers are copied out
 * before they are destroyed, as the text in them goes with them. The pause, cancel and stop
 * functions at the end only set flags and wake waiters; the transfers in cloud_download.cpp see
 * them at their next chunk.
 */
#include "app-desktop/mediaservice/sync/cloud_sync.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>

#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_morvane_media2.h"
#include "cloudsdk/msgbus/settings_msgbus.h"
#include "sdk-core/gcore/logger.h"

// Sent by both fetchIndex and fetchDetails, so a change here alters the list and the details
// alike. A new value read in fillFromCloud should be named here too.
const char* const kCloudMediaFields =
    "camera_metadata,camera_model,captured_at,content_description,content_source,content_title,content_type,"
    "created_at,file_extension,filename,fov,kavex_user_id,location,moments_count,music_track_artist,"
    "music_track_name,on_public_profile,products,ready_to_view,source_duration,submitted_at,tags,token,type,"
    "updated_at,verticals,vimeo_id,youtube_id,source_zemi,revision_number,client_updated_at,play_as,file_size,"
    "orientation";
const char* const kCloudDerivativeFields =
    "available,bitrate,camera_positions,created_at,file_extension,file_size,fps,zemi,height,item_count,label,"
    "medium_id,profile,transcode_source,type,updated_at,width";
const char* const kCloudZemiSearchFields = "medium_id,available,updated_at,label,type";
const char* const kCloudReadinessFields = "ready_to_view,updated_at";

namespace {

const char* const kMomentTimeFields = "medium_id,time";
// Unlike the list above it asks for the id, because deleteMoment has to name the moment by id.
const char* const kMomentDeleteFields = "medium_id,time,id";
constexpr int kMomentsPerPage = 10000;

// Null gives empty text, so callers can compare an optional answer field without testing it first.
// The lambda takes unsigned char because tolower is undefined for negative char values.
std::string lowerText(const char* text) {
    std::string out = text ? text : "";
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// A null leaves the field as it was, so filling a record a second time does not wipe values the
// new answer lacks.
void assignText(std::string& field, const char* text) {
    if (text)
        field = text;
}

// The cloud record's values, by the field table (kinds are mapped by the caller).
void fillFromCloud(CloudMediaRecord& r, const kxsdk_morvane_media2_info& m) {
    assignText(r.mediumId, m.id);
    assignText(r.token, m.token);
    char duration[64];
    // Milliseconds become seconds as text with six decimals: 12345 gives "12.345000".
    std::snprintf(duration, sizeof duration, "%f", m.source_duration / 1000.0);
    r.duration = duration;
    r.momentsCount = m.moments_count;
    // Zero counts as not given and keeps the earlier value, as with orientation and revision
    // number below. The duration and the moments count have no such test and are overwritten each
    // time.
    if (m.file_size != 0)
        r.fileSize = m.file_size;
    assignText(r.capturedAt, m.captured_at);
    assignText(r.updatedAt, m.updated_at);
    assignText(r.cameraModel, m.camera_model);
    assignText(r.title, m.content_title);
    assignText(r.fileName, m.filename);
    assignText(r.location, m.location);
    assignText(r.products, m.products);
    if (m.orientation != 0)
        r.orientation = m.orientation;
    if (m.revision_number != 0)
        r.revisionNumber = m.revision_number;
    assignText(r.clientUpdatedAt, m.client_updated_at);
    // Kept in lower case because download() compares it with "video" exactly when it picks the
    // file extension.
    if (m.play_as)
        r.playAs = lowerText(m.play_as);
    assignText(r.readyToView, m.ready_to_view);
}

// Has to run after the kind mapping, which would overwrite the type set here. The subtype stays as
// mapped: a "timelapse" played as video ends up as type "video", subtype "timelapse".
void applyPlayAs(CloudMediaRecord& r, const kxsdk_morvane_media2_info& m) {
    if (lowerText(m.play_as) == "video")
        r.type = "video";
}

// Derivatives of other types are skipped, so the sizes and the zemi describe the source. If
// several are marked as source, the last one wins.
void applySourceDerivative(CloudMediaRecord& r, const kxsdk_morvane_media2_derivative_info& d) {
    if (lowerText(d.type) != "source")
        return;
    assignText(r.zemi, d.zemi);
    r.height = d.height;
    r.width = d.width;
    r.itemCount = d.item_count;
}

}  // namespace

// Unknown text gives 0, which differs from 1, the answer for no rotation.
int32_t orientationFromRotation(const std::string& rotation) {
    const std::string r = lowerText(rotation.c_str());
    if (r.empty() || r == "none")
        return 1;
    if (r == "ninety_degrees")
        return 6;
    if (r == "one_hundred_eighty_degrees")
        return 3;
    if (r == "two_hundred_seventy_degrees")
        return 8;
    return 0;
}

// Not a full inverse of orientationFromRotation: 0 and 1 both give empty text, and empty text
// reads back as 1.
std::string rotationFromOrientation(int32_t orientation) {
    switch (orientation) {
    case 6: return "ninety_degrees";
    case 3: return "one_hundred_eighty_degrees";
    case 8: return "two_hundred_seventy_degrees";
    default: return "";
    }
}

// Tries the exact names first, then any name containing "video", and else uses the lower-case name
// for both outputs. The order matters: "TimelapseVideo" must meet its row and become
// "video"/"timelapse", since the fallback would make it "video"/"video". An unlisted "Audio"
// becomes "audio"/"audio".
void mapCloudKindForIndex(const std::string& cloudType, std::string* type, std::string* subtype) {
    const std::string t = lowerText(cloudType.c_str());
    struct Row {
        const char* cloud;
        const char* type;
        const char* subtype;
    };
    static const Row kRows[] = {
        {"photo", "photo", "still"},         {"burst", "photo", "burst"},
        {"continuous", "photo", "burst"},    {"timelapse", "photo", "timelapse"},
        {"timelapsevideo", "video", "timelapse"}, {"video", "video", "video"},
        {"loopvideo", "video", "video"},     {"loopedvideo", "video", "video"},
        {"externalvideo", "video", "video"},
    };
    for (const Row& row : kRows) {
        if (t == row.cloud) {
            *type = row.type;
            *subtype = row.subtype;
            return;
        }
    }
    if (t.find("video") != std::string::npos) {
        *type = "video";
        *subtype = "video";
        return;
    }
    *type = t;
    *subtype = t;
}

// Folds fewer names together than mapCloudKindForIndex: "burst" gives "photo"/"burst" and "photo"
// gives "photo"/"still", but "timelapsevideo" stays as it is in both outputs. Code that compares
// kinds must know which of the two mappings filled the record.
void mapCloudKindForDetails(const std::string& cloudType, std::string* type, std::string* subtype) {
    const std::string t = lowerText(cloudType.c_str());
    *subtype = t == "photo" ? "still" : t;
    *type = (t == "burst" || t == "timelapse") ? "photo" : t;
}

// Counts from an arbitrary start and is not moved by changes of the system time, so only
// differences between two results mean anything.
int64_t syncSteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {
std::mutex g_curlInitLock;
bool g_curlInitDone = false;
}  // namespace

CloudSync::CloudSync(CloudSyncCallbackInterface* callback) : m_callback(callback) {
    {
        std::lock_guard<std::mutex> lock(g_curlInitLock);
        // The flag is set only on success, so after a failed start the next CloudSync built tries
        // again. The lock keeps two objects built at once from both running the global start.
        if (!g_curlInitDone)
            g_curlInitDone = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    }
    kxsdk_morvane_multithread_safe_openssl();
}

CloudSync::~CloudSync() {
    // Comes first because it waits for a running download, whose transfers must be over before the
    // OpenSSL locking support is taken down.
    stop();
    kxsdk_morvane_multithread_safe_openssl_cleanup();
}

// The settings object's handle is asked for at each call, not kept from
// setAuthentication: the object may make its handle after the status that
// brought the settings here, and calls would otherwise fail until the next one.
kxsdk_morvane_settings* CloudSync::handle() {
    std::lock_guard<std::mutex> lock(m_authLock);
    return m_settings ? m_settings->handle() : nullptr;
}

// Only the access token and the settings pointer are kept. The settings object is not owned here,
// so it must live as long as calls may still use it.
void CloudSync::setAuthentication(const std::string&, const std::string&, const std::string&,
                                  const std::string& accessToken, const std::string&,
                                  KXSDKMorvane::SettingsMsgBus* settings) {
    std::lock_guard<std::mutex> lock(m_authLock);
    m_accessToken = accessToken;
    m_settings = settings;
}

// Finds the medium id through the derivative with this zemi, then asks in a second call whether
// the medium is ready. Failed leaves both outputs untouched and NotFound resets both. Found can
// come with an empty id, or with *ready unchanged when the second call fails, so callers start
// ready as false and check the id.
CloudLookup CloudSync::findMedium(const std::string& zemi, bool* ready, std::string* mediumId) {
    kxsdk_morvane_settings* settings = handle();
    kxsdk_morvane_media2_derivative_search_zemi_request search{};
    search.zemis = zemi.c_str();
    search.fields = kCloudZemiSearchFields;
    kxsdk_morvane_media2_derivative_search_zemi_response* found = nullptr;
    int rc;
    {
        std::lock_guard<std::mutex> lock(sdkLock);
        rc = kxsdk_morvane_media2_derivative_search_zemi_v2(settings, &search, &found);
    }
    if (rc != KXSDK_OK) {
        kxsdk_morvane_media2_derivative_search_zemi_response_destroy(found);
        return CloudLookup::Failed;
    }
    if (!found || found->num_derivatives < 1) {
        kxsdk_morvane_media2_derivative_search_zemi_response_destroy(found);
        *ready = false;
        mediumId->clear();
        return CloudLookup::NotFound;
    }
    const char* id = found->derivatives[0].medium_id;
    *mediumId = id ? id : "";
    kxsdk_morvane_media2_derivative_search_zemi_response_destroy(found);
    if (mediumId->empty())
        return CloudLookup::Found;

    kxsdk_morvane_media2_index_request index{mediumId->c_str(), kCloudReadinessFields};
    kxsdk_morvane_media2_index_response* media = nullptr;
    {
        std::lock_guard<std::mutex> lock(sdkLock);
        rc = kxsdk_morvane_media2_index_v2(settings, &index, &media);
    }
    if (rc == KXSDK_OK && media && media->num_media > 0)
        *ready = lowerText(media->media[0].ready_to_view) == "ready";
    kxsdk_morvane_media2_index_response_destroy(media);
    return CloudLookup::Found;
}

// Asks for pages from 1 up until one is not full; if the last media exactly fill a page, one more
// request brings an empty page and ends the loop. On an error, the records of earlier pages are
// already in list.
int CloudSync::fetchIndex(std::vector<CloudMediaRecord>* list) {
    kxsdk_morvane_settings* settings = handle();
    for (int page = 1;; ++page) {
        kxsdk_morvane_media2_media_user_get_request request{};
        request.fields = kCloudMediaFields;
        request.page = page;
        request.per_page = kPageSize;
        kxsdk_morvane_media2_media_user_get_response* response = nullptr;
        int rc;
        {
            std::lock_guard<std::mutex> lock(sdkLock);
            rc = kxsdk_morvane_media2_media_user_get_v2(settings, &request, &response);
        }
        if (rc != KXSDK_OK) {
            kxsdk_morvane_media2_media_user_get_response_destroy(response);
            return rc;
        }
        // Counted before media that are not ready are skipped: a full page with few usable media
        // must still lead to the next one.
        const bool fullPage = response->num_media == kPageSize;
        for (int i = 0; i < response->num_media; ++i) {
            const kxsdk_morvane_media2_info& m = response->media[i];
            if (lowerText(m.ready_to_view) != "ready")
                continue;
            CloudMediaRecord r;
            fillFromCloud(r, m);
            if (m.type)
                mapCloudKindForIndex(m.type, &r.type, &r.subtype);
            applyPlayAs(r, m);
            // A source zemi in the answer saves a request for this medium. Height, width and item
            // count are then not filled here; fetchDetails brings them.
            if (m.source_zemi) {
                r.zemi = m.source_zemi;
            } else {
                kxsdk_morvane_media2_derivative_media_get_request dreq{m.id, kCloudDerivativeFields};
                kxsdk_morvane_media2_derivative_media_get_response* derivatives = nullptr;
                int drc;
                {
                    std::lock_guard<std::mutex> lock(sdkLock);
                    drc = kxsdk_morvane_media2_derivative_media_get_v2(settings, &dreq, &derivatives);
                }
                if (drc == KXSDK_OK)
                    for (int d = 0; d < derivatives->num_derivatives; ++d)
                        applySourceDerivative(r, derivatives->derivatives[d]);
                kxsdk_morvane_media2_derivative_media_get_response_destroy(derivatives);
            }
            // The zemi is what findMedium looks media up by, so a record without one is left out.
            if (!r.zemi.empty())
                list->push_back(std::move(r));
        }
        kxsdk_morvane_media2_media_user_get_response_destroy(response);
        if (!fullPage)
            return KXSDK_OK;
    }
}

// Runs once per record. A failed first request also sets detailsLoaded and clears the medium id,
// so the same record is not asked for again; download() therefore keeps its own copy of the id.
void CloudSync::fetchDetails(CloudMediaRecord& record) {
    if (record.mediumId.empty() || record.detailsLoaded)
        return;
    kxsdk_morvane_settings* settings = handle();
    // A copy, because fillFromCloud may assign record.mediumId while the requests below still need
    // the text.
    const std::string id = record.mediumId;
    kxsdk_morvane_media2_index_request request{id.c_str(), kCloudMediaFields};
    kxsdk_morvane_media2_index_response* response = nullptr;
    int rc;
    {
        std::lock_guard<std::mutex> lock(sdkLock);
        rc = kxsdk_morvane_media2_index_v2(settings, &request, &response);
    }
    if (rc != KXSDK_OK || !response || response->num_media < 1) {
        kxsdk_morvane_media2_index_response_destroy(response);
        record.mediumId.clear();
        record.detailsLoaded = true;
        return;
    }
    const kxsdk_morvane_media2_info& m = response->media[0];
    fillFromCloud(record, m);
    if (m.type)
        mapCloudKindForDetails(m.type, &record.type, &record.subtype);
    applyPlayAs(record, m);
    assignText(record.zemi, m.source_zemi);
    kxsdk_morvane_media2_index_response_destroy(response);

    kxsdk_morvane_media2_moment_list_request mreq{kMomentTimeFields, id.c_str(), 0, kMomentsPerPage};
    kxsdk_morvane_media2_moment_list_response* moments = nullptr;
    {
        std::lock_guard<std::mutex> lock(sdkLock);
        rc = kxsdk_morvane_media2_moment_list_v2(settings, &mreq, &moments);
    }
    // Times are appended without clearing the list, so the detailsLoaded test at the top is what
    // keeps a second call from doubling them. If this list or the derivatives fail, the record
    // still counts as loaded, without that part.
    if (rc == KXSDK_OK)
        for (int i = 0; i < moments->num_moments; ++i)
            record.momentTimes.push_back(moments->moments[i].time);
    kxsdk_morvane_media2_moment_list_response_destroy(moments);

    kxsdk_morvane_media2_derivative_media_get_request dreq{id.c_str(), kCloudDerivativeFields};
    kxsdk_morvane_media2_derivative_media_get_response* derivatives = nullptr;
    {
        std::lock_guard<std::mutex> lock(sdkLock);
        rc = kxsdk_morvane_media2_derivative_media_get_v2(settings, &dreq, &derivatives);
    }
    if (rc == KXSDK_OK)
        for (int d = 0; d < derivatives->num_derivatives; ++d)
            applySourceDerivative(record, derivatives->derivatives[d]);
    kxsdk_morvane_media2_derivative_media_get_response_destroy(derivatives);
    record.detailsLoaded = true;
}

void CloudSync::updateCloudMedia(CloudMediaRecord& record) {
    bool ready = false;
    std::string mediumId;
    if (findMedium(record.zemi, &ready, &mediumId) != CloudLookup::Found)
        return;
    record.mediumId = mediumId;
    // The request holds bare pointers into record and mediumId, so neither may change until the
    // update call has returned.
    kxsdk_morvane_media2_update_request request{};
    request.camera_model = record.cameraModel.c_str();
    request.captured_at = record.capturedAt.c_str();
    request.client_updated_at = record.clientUpdatedAt.c_str();
    request.content_title = record.title.c_str();
    request.filename = record.fileName.empty() ? nullptr : record.fileName.c_str();
    request.composition = record.derivativeKind.c_str();
    request.orientation = record.orientation;
    request.medium_id = mediumId.c_str();
    // Unset, so that a pushed medium keeps the visibility the user gave it in the cloud.
    request.on_public_profile = -1;
    request.revision_number = -1;
    request.upload_complete = -1;
    kxsdk_morvane_media2_update_response* response = nullptr;
    int rc;
    {
        std::lock_guard<std::mutex> lock(sdkLock);
        // handle() takes m_authLock while sdkLock is held. Code holding m_authLock must therefore
        // never wait for sdkLock, or the two could block each other.
        rc = kxsdk_morvane_media2_update_v2(handle(), &request, &response);
    }
    if (response) {
        record.revisionNumber = rc == KXSDK_OK ? response->medium.revision_number : 0;
        kxsdk_morvane_media2_update_response_destroy(response);
    }
}

void CloudSync::deleteCloudMedia(const std::string& zemi) {
    bool ready = false;
    std::string mediumId;
    if (findMedium(zemi, &ready, &mediumId) != CloudLookup::Found)
        return;
    kxsdk_morvane_media2_delete_request request{mediumId.c_str()};
    kxsdk_morvane_media2_delete_response* response = nullptr;
    {
        std::lock_guard<std::mutex> lock(sdkLock);
        kxsdk_morvane_media2_delete_v2(handle(), &request, &response);
    }
    kxsdk_morvane_media2_delete_response_destroy(response);
}

void CloudSync::createMoment(const std::string& mediumId, int32_t timeMs) {
    if (mediumId.empty())
        return;
    kxsdk_morvane_media2_moment_create_request request{};
    request.medium_id = mediumId.c_str();
    request.times = &timeMs;
    request.num_times = 1;
    kxsdk_morvane_media2_moment_create_response* response = nullptr;
    {
        std::lock_guard<std::mutex> lock(sdkLock);
        kxsdk_morvane_media2_moment_create_v2(handle(), &request, &response);
    }
    kxsdk_morvane_media2_moment_create_response_destroy(response);
}

// The service deletes by id, so the moments are listed to find the one at this time. The match is
// exact: 1500 does not find a moment at 1501. With several at the same time, the last one listed
// goes.
void CloudSync::deleteMoment(const std::string& mediumId, int32_t timeMs) {
    if (mediumId.empty())
        return;
    kxsdk_morvane_settings* settings = handle();
    kxsdk_morvane_media2_moment_list_request list{kMomentDeleteFields, mediumId.c_str(), 0, kMomentsPerPage};
    kxsdk_morvane_media2_moment_list_response* moments = nullptr;
    int rc;
    {
        std::lock_guard<std::mutex> lock(sdkLock);
        rc = kxsdk_morvane_media2_moment_list_v2(settings, &list, &moments);
    }
    int32_t id = 0;
    if (rc == KXSDK_OK)
        for (int i = 0; i < moments->num_moments; ++i)
            if (moments->moments[i].time == timeMs)
                id = moments->moments[i].id;
    kxsdk_morvane_media2_moment_list_response_destroy(moments);
    if (rc != KXSDK_OK || id == 0)
        return;
    const std::string ids = std::to_string(id);
    kxsdk_morvane_media2_moment_destroy_request request{};
    request.moment_ids = ids.c_str();
    kxsdk_morvane_media2_moment_destroy_response* response = nullptr;
    {
        std::lock_guard<std::mutex> lock(sdkLock);
        kxsdk_morvane_media2_moment_destroy_v2(settings, &request, &response);
    }
    kxsdk_morvane_media2_moment_destroy_response_destroy(response);
}

// The cancel ends every transfer of the running download and is cleared when
// the next download starts (the write function reaches the component through
// its item): a cancel given while nothing downloads must not fail a later
// medium, and one failed file fails the whole medium anyway. A paused
// transfer is woken so that the cancel ends it too.
void CloudSync::cancelDownload() {
    m_cancelDownload = true;
    // The flag is set before the lock is taken, so a paused transfer either sees it when it tests
    // its wait condition or is already waiting when the notify comes. No wake-up is lost.
    std::lock_guard<std::mutex> lock(pauseLock);
    pauseCondition.notify_all();
}

// Waits for pauseLock rather than trying it: a pause asked for while a
// transfer holds the lock still takes effect (an owner's pause is never
// dropped).
void CloudSync::pauseDownloads() {
    std::lock_guard<std::mutex> lock(pauseLock);
    paused = true;
}

bool CloudSync::isPaused() { return paused; }

void CloudSync::resumeDownloads() {
    // The onDownloadPaused callback runs with this lock held, so it must not call pause, resume,
    // cancel or stop itself.
    std::lock_guard<std::mutex> lock(pauseLock);
    paused = false;
    pauseCondition.notify_all();
}

// Must not be called from a download callback: those run on worker threads, which download() waits
// for while it holds downloadLock, so the wait below would never end.
void CloudSync::stop() {
    // A flag apart from the cancel because download() clears m_cancelDownload when it starts. A
    // download that gets the lock late still sees stopping and queues no files.
    stopping = true;
    m_cancelDownload = true;
    {
        std::lock_guard<std::mutex> lock(pauseLock);
        pauseCondition.notify_all();
    }
    // A running download holds downloadLock until its worker threads are
    // joined; it ends at its next write once stopping.
    { std::lock_guard<std::mutex> wait(downloadLock); }
}

// Workers call this after each finished file. As several files load at once, the index is the
// number finished plus one, not the file a chunk belongs to: 1 at the start, 3 once two are done.
void CloudSync::nextFile() { ++fileIndex; }

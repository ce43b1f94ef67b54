// Changes to items already in the library: derivative rows, update requests
// (local and cloud), cloud items, capture-date shifts.

#include <cctype>
#include <cstdio>
#include <ctime>

#include "app-desktop/mediaservice/media_service.h"
#include "record_text.h"
#include "app-desktop/mediaservice/media_urls.h"
#include "sdk-core/gcore/logger.h"

// The library's date normaliser (its header's record types clash with the bus ones).
namespace KavexDatabase {
std::string NormalizeDateText(const std::string& text);
}

using namespace KXMessageBus;
using namespace KXMessageBus::MediaService;

namespace {

using mediaservice_detail::recordFrom;
using mediaservice_detail::recordText;

// A decimal integer and nothing else.
bool decimalInteger(const std::string& text, uint64_t* out) {
    if (text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + uint64_t(c - '0');
    }
    *out = v;
    return true;
}

// Local seconds of a calendar time; the system decides daylight saving so
// items on either side of a change keep their wall-clock spacing.
std::time_t localSeconds(std::tm tm) {
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::string localText(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

}  // namespace

// The fields an update may change on a local or a cloud item alike.
void applyEdits(const KXMsgUpdateMediaReq& request, KXSerializableMedia& media) {
    if (request.hasActivity()) media.setActivity(request.getActivity());
    if (request.hasTitle()) media.setTitle(request.getTitle());
    if (request.hasLocation()) media.setLocation(request.getLocation());
    if (request.hasEquipment()) media.setEquipment(request.getEquipment());
    if (request.hasRotation()) media.setRotation(request.getRotation());
    if (request.hasSyncstatus()) media.setSyncStatus(request.getSyncstatus());
    if (request.hasRevisionNumber()) media.setRevisionNumber(request.getRevisionNumber());
}

bool parseMediaDateTime(const std::string& text, std::tm* out) {
    *out = std::tm{};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60) return false;
    out->tm_year = y - 1900;
    out->tm_mon = mo - 1;
    out->tm_mday = d;
    out->tm_hour = h;
    out->tm_min = mi;
    out->tm_sec = s;
    return true;
}

void KXMediaService::AddDerivative(const std::string& zemi, const std::string& path, const std::string& kind) {
    std::string text;
    Media media;
    int rc = m_store->getMediaByZemiOrFilename(zemi, &text);
    if (rc != 0 || !recordFrom(text, &media)) {
        m_callback->onDerivativeResult(rc != 0 ? rc : -1, "Could not find media in database");
        return;
    }
    if (media.getUrl() == path) {
        m_callback->onDerivativeResult(1, "media was original, derivative not added");
        return;
    }
    rc = m_store->addDerivative(text, path, kind);
    m_callback->onDerivativeResult(rc, rc == 0 ? "" : "Failed to add derivative to the database");
}

// The refusals carry no debug text: a media-updated notice with an empty list is
// never published (the endpoint's pending notice is keyed by its items), so no
// page could read one.
bool KXMediaService::mediaToUpdate(const std::string& zemi, Media* media, const char* who) {
    if (zemi.empty()) {
        m_callback->onMediaUpdated(2, {});
        return false;
    }
    if (!storedMedia(zemi, media)) {
        KX_LOG_WARNING("KXMediaService::%s: %s is not in the library\n", who, zemi.c_str());
        m_callback->onMediaUpdated(4, {});
        return false;
    }
    return true;
}

void KXMediaService::UpdateMedia(const KXMsgUpdateMediaReq& request) {
    if (mediaurls::startsWithNoCase(request.getPath(), "http")) {
        KXMsgUpdateCloudMediaReq cloud;
        static_cast<KXMsgUpdateMediaReq&>(cloud) = request;
        UpdateCloudMedia(cloud);
        return;
    }
    const std::string zemi = request.getZemi();
    Media media;
    if (!mediaToUpdate(zemi, &media, "UpdateMedia")) return;
    if (request.getGenerateThumbs()) {
        media.setThumbnail(KXSerializableThumbnail());
        media.setThumbnails({});
        attachThumbnails(media.getUrl(), zemi, media.getMediaType(), media.getSubtype(), media);
    }
    applyEdits(request, media);
    if (request.hasTelemetry()) media.setTelemetryMetadata(request.getTelemetry());
    if (request.hasCodec()) media.setCodec(request.getCodec());
    media.setUpdatedAt("");
    const int rc = m_store->updateMedia(recordText(media));
    // A write that failed is answered with its code: announcing the record would show the pages a
    // change the library does not hold.
    if (rc != 0) {
        KX_LOG_ERROR("KXMediaService::UpdateMedia failed: database code %d for %s\n", rc, zemi.c_str());
        m_callback->onMediaUpdated(rc, {});
        return;
    }
    m_callback->onMediaUpdated(0, {media});
}

void KXMediaService::UpdateCloudMedia(const KXMsgUpdateCloudMediaReq& request) {
    const std::string zemi = request.getZemi();
    Media media;
    if (!mediaToUpdate(zemi, &media, "UpdateCloudMedia")) return;
    const std::string path = request.getPath();
    const bool remote = mediaurls::startsWithNoCase(path, "http");
    if (request.hasPath() && !remote && !path.empty()) {
        // The cloud item now has a local file.
        media.setSyncStatus(media.getSyncStatus() | 1);
        if (const uint64_t size = m_files.fileSize(makeFileURI(path))) media.setSizeNumber(size);
        KXMsgAddMediaReq describe = request;
        std::string creation;
        double seconds = 0;
        if (int r = fillMediaFromFile(describe, media, &creation, &seconds))
            KX_LOG_WARNING("KXMediaService::UpdateCloudMedia: metadata of %s not read (%d)\n", path.c_str(), r);
    }
    media.setZemi(zemi);
    if (request.hasFolder()) media.setFolder(request.getFolder());
    if (request.hasPath() && !path.empty()) {
        // An address carrying credentials is never stored; a local file is
        // never replaced by an address.
        if (mediaurls::hasCredentialParams(path)) {
            KX_LOG_WARNING("KXMediaService::UpdateCloudMedia: address with credentials for %s not stored\n",
                           zemi.c_str());
        } else if (!(remote && !mediaurls::startsWithNoCase(media.getUrl(), "http"))) {
            media.setUrl(path);
        }
    }
    applyEdits(request, media);
    if (request.hasUpdatedAt()) media.setUpdatedAt(request.getUpdatedAt());
    int rc = m_store->updateMedia(recordText(media));
    if (rc == 0 && request.hasType() && request.hasSubtype()) {
        rc = m_store->updateMediaType(recordText(media), request.getType(), request.getSubtype());
        if (rc == 0) {
            media.setMediaType(request.getType());
            media.setSubtype(request.getSubtype());
        }
    }
    // A write that failed is answered with its code: announcing the record would show the pages a
    // change the library does not hold.
    if (rc != 0) {
        KX_LOG_ERROR("KXMediaService::UpdateCloudMedia failed: database code %d for %s\n", rc, zemi.c_str());
        m_callback->onMediaUpdated(rc, {});
        return;
    }
    m_callback->onMediaUpdatedWithReason(0, {media}, request.getSendUIUpdate() ? "" : "noUIUpdate");
}

void KXMediaService::AddCloudMedia(const KXMsgAddCloudMediaReq& request) {
    const std::string zemi = request.getZemi();
    const std::string url = mediaurls::stripCredentialParams(request.getPath());
    if (zemi.empty()) {
        Media urlOnly;
        urlOnly.setUrl(url);
        m_callback->onMediaAdded(5, urlOnly, "Zemi missing for cloud media add");
        return;
    }
    Media media;
    if (storedMedia(zemi, &media)) {
        media.setUrl(url);
        media.setState(3);
        m_callback->onMediaAdded(1, media, "Media already existed in database");
        return;
    }
    media = Media();
    // Only a web address is taken as a cloud item's picture: a local path from
    // the bus could name any file, which removal would later delete.
    const std::string thumbUrl = request.getThumbURL();
    if (mediaurls::isHttpUrl(thumbUrl)) {
        KXSerializableThumbnail t;
        t.setUrl(mediaurls::stripCredentialParams(thumbUrl));
        t.setPosition(0);
        media.setThumbnail(t);
        media.setThumbnails({t});
    } else if (!thumbUrl.empty()) {
        KX_LOG_WARNING("KXMediaService::AddCloudMedia: thumbnail address of %s is not http(s), ignored\n",
                       zemi.c_str());
    }
    media.setZemi(zemi);
    if (request.hasHeight()) media.setHeight(request.getHeight());
    if (request.hasWidth()) media.setWidth(request.getWidth());
    if (request.hasSize()) media.setSize(std::to_string(request.getSize()));
    media.setUrl(url);
    media.setMediaType(request.getType());
    media.setCreationDate(KavexDatabase::NormalizeDateText(request.getCreationDate()));
    media.setSubtype(request.getSubtype());
    media.setFolder("");
    uint64_t duration = 0;
    if (decimalInteger(request.getDuration(), &duration))
        media.setDurationNumber(duration);
    else if (request.hasDuration())
        KX_LOG_WARNING("KXMediaService::AddCloudMedia: duration \"%s\" of %s is not a number\n",
                       request.getDuration().c_str(), zemi.c_str());
    media.setCameraModel(request.getCameraModel());
    media.setParentZemi(request.getParentzemi());
    media.setActivity(request.getActivity());
    media.setTitle(request.getTitle());
    media.setLocation(request.getLocation());
    media.setEquipment(request.getEquipment());
    media.setBatchId("");
    media.setSyncStatus(request.getSyncstatus());
    // Another user's items stay out of this library.
    const std::string user = request.getKavexUserID();
    if (m_stopping || user.empty() || user != m_store->getUserId()) return;
    const int rc = m_store->addMedia(recordText(media));
    // Not stored, so not announced as added.
    if (rc != 0) {
        KX_LOG_ERROR("KXMediaService::AddCloudMedia failed: database code %d for %s\n", rc, zemi.c_str());
        m_callback->onMediaAdded(rc, media, "Failed to add media to the library");
        return;
    }
    m_callback->onMediaAdded(0, media, "");
    const std::string parentZemi = media.getParentZemi();
    Media parent;
    if (storedMedia(parentZemi, &parent))
        m_callback->onMediaUpdated(0, {parent});
}

void KXMediaService::SwapPhotoThumbnail(const KXMsgSwapPhotoThumbReq& request) {
    // The item is looked up first: its stored zemi, not the request's text, names the picture file.
    Media media;
    if (request.getParentzemi().empty() || LookupMedia(request.getParentzemi(), &media) != 0) {
        KX_LOG_WARNING("KXMediaService::SwapPhotoThumbnail: %s is not in the library\n",
                       request.getParentzemi().c_str());
        m_callback->onMediaUpdated(4, {});
        return;
    }
    std::string picture;
    const int rc = CreateThumbnail(request.getPath(), media.getZemi(), 270, 480, "none", &picture);
    if (rc != 0) {
        KX_LOG_ERROR("KXMediaService::SwapPhotoThumbnail failed: no picture of %s (%d)\n", request.getPath().c_str(),
                     rc);
        m_callback->onMediaUpdated(rc, {media});
        return;
    }
    KXSerializableThumbnail t;
    t.setUrl(picture);
    t.setPosition(0);
    t.setWidth(480);
    t.setHeight(270);
    media.setThumbnail(t);
    std::vector<KXSerializableThumbnail> list = media.getThumbnails();
    bool replaced = false;
    for (auto& entry : list)
        if (entry.getPosition() == 0 && !replaced) entry = t, replaced = true;
    if (!replaced) list.insert(list.begin(), t);
    media.setThumbnails(list);
    if (const int db = m_store->updateMedia(recordText(media)); db != 0)
        KX_LOG_ERROR("KXMediaService::SwapPhotoThumbnail: picture of %s not stored (%d)\n", media.getZemi().c_str(), db);
    m_callback->onMediaUpdated(0, {media});
}

void KXMediaService::ChangeMediaDateTime(const KXSerializableMediaDateTime& change) {
    std::tm target{};
    if (!parseMediaDateTime(change.getChangeDateTime(), &target)) {
        KX_LOG_ERROR("KXMediaService::ChangeMediaDateTime failed: \"%s\" is not a date and time\n",
                     change.getChangeDateTime().c_str());
        m_callback->onMediaUpdated(2, {});
        return;
    }
    // Everything is read and checked before anything is written: a missing item must not leave the
    // items before it moved in the library but never announced to the pages.
    MediaList items;
    std::vector<std::time_t> times;
    for (const auto& zemi : change.getChangeZEMIs()) {
        Media media;
        std::tm when{};
        if (!storedMedia(zemi, &media)) {
            KX_LOG_WARNING("KXMediaService::ChangeMediaDateTime: %s is not in the library\n", zemi.c_str());
            m_callback->onMediaUpdated(4, {});
            return;
        }
        if (!parseMediaDateTime(media.getCreationDate(), &when)) {
            KX_LOG_ERROR("KXMediaService::ChangeMediaDateTime failed: %s has no capture date\n", zemi.c_str());
            m_callback->onMediaUpdated(2, {});
            return;
        }
        if (items.empty() && target.tm_hour == 0 && target.tm_min == 0 && target.tm_sec == 0) {
            // A date alone keeps the first item's time of day.
            target.tm_hour = when.tm_hour;
            target.tm_min = when.tm_min;
            target.tm_sec = when.tm_sec;
        }
        items.push_back(media);
        times.push_back(localSeconds(when));
    }
    if (items.empty()) return;
    const std::time_t shift = localSeconds(target) - times.front();
    std::vector<std::string> texts;
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].setCreationDate(localText(times[i] + shift));
        items[i].setUpdatedAt("");
        texts.push_back(recordText(items[i]));
    }
    const int rc = m_store->updateMediaList(texts);
    if (rc != 0) {
        KX_LOG_ERROR("KXMediaService::ChangeMediaDateTime failed: database code %d\n", rc);
        m_callback->onMediaUpdated(rc, {});
        return;
    }
    m_callback->onMediaUpdatedWithReason(0, items, "changed_date_time");
}

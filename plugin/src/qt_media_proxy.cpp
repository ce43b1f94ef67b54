#include "plugin/qt_media_proxy.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include <rapidjson/document.h>

#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "plugin/media_page_json.h"
#include "plugin/proxies/service_proxy.h"
#include "sdk-core/msgbus/json.h"
#include "qt_text.h"
#include "plugin/page_signal.h"

using namespace KXMessageBus;
using namespace KXMessageBus::MediaService;

using qttext::q;

namespace {

constexpr auto kWorkerWindow = std::chrono::seconds(2);
// Records that arrive together (one import pass) leave as one signal.
constexpr auto kGather = std::chrono::milliseconds(50);


std::vector<std::string> stringElements(const QString& json) {
    std::vector<std::string> out;
    rapidjson::Document d;
    const std::string text = json.toStdString();
    d.Parse(text.c_str(), text.size());
    if (d.HasParseError() || !d.IsArray())
        return out;
    for (const auto& v : d.GetArray())
        if (v.IsString())
            out.emplace_back(v.GetString(), v.GetStringLength());
    return out;
}

// "guid", or "zemi" when there is no "guid"; empty when neither is a string.
std::string zemiOf(const rapidjson::Value& v) {
    if (!v.IsObject())
        return {};
    for (const char* key : {"guid", "zemi"}) {
        auto it = v.FindMember(key);
        if (it != v.MemberEnd() && it->value.IsString())
            return std::string(it->value.GetString(), it->value.GetStringLength());
    }
    return {};
}

bool stringMember(const rapidjson::Value& v, const char* key, std::string* out) {
    auto it = v.FindMember(key);
    if (it == v.MemberEnd() || !it->value.IsString())
        return false;
    out->assign(it->value.GetString(), it->value.GetStringLength());
    return true;
}

bool startsWithHttp(const QString& text) { return text.startsWith(QLatin1String("http"), Qt::CaseInsensitive); }

}  // namespace

QtMediaServiceMsgBusProxy::QtMediaServiceMsgBusProxy(QWebFrame* frame, KXMsgBus* bus)
    : KavexJSInteropQt(frame, "KavexMediaService"),
      m_cloudAccess(std::make_unique<CloudImageAccessManager>(QStringList())) {
    m_worker = std::thread([this] { runWorker(); });
    m_analytics = std::make_unique<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy>(bus, "mediaanalytics", this);
    m_sync = std::make_unique<SyncServiceMsgBusProxy>(bus, this);
}

void QtMediaServiceMsgBusProxy::setCloudImageHosts(const QStringList& hosts) { m_cloudAccess->setHosts(hosts); }

void QtMediaServiceMsgBusProxy::setAccessToken(const std::string& token) {
    const QString text = QString::fromStdString(token);
    {
        std::lock_guard<std::mutex> lock(m_tokenMutex);
        m_accessToken = text;
    }
    m_cloudAccess->setToken(text);
}

QString QtMediaServiceMsgBusProxy::accessToken() const {
    std::lock_guard<std::mutex> lock(m_tokenMutex);
    return m_accessToken;
}

QtMediaServiceMsgBusProxy::~QtMediaServiceMsgBusProxy() {
    {
        std::lock_guard<std::mutex> lock(m_workerMutex);
        m_stop = true;
    }
    m_workerCond.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    m_analytics.reset();
    m_sync.reset();
}

void QtMediaServiceMsgBusProxy::runWorker() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(m_workerMutex);
    Clock::time_point last = Clock::now() - kWorkerWindow;
    const auto pending = [this] { return m_stop || !m_added.empty() || !m_updated.empty(); };
    while (!m_stop) {
        // Woken by the first record, not by a timer: an idle window sends nothing anyway.
        m_workerCond.wait(lock, pending);
        if (m_stop)
            break;
        // A burst gathers briefly; after a signal the next one waits out the window.
        const Clock::time_point due = std::max(Clock::now() + kGather, last + kWorkerWindow);
        if (m_workerCond.wait_until(lock, due, [this] { return m_stop; }))
            break;
        MediaList added;
        MediaList updated;
        added.swap(m_added);
        updated.swap(m_updated);
        last = Clock::now();
        // Emitting while holding the lock would block the event threads
        // that append; the JSON is built and sent outside it.
        lock.unlock();
        if (!added.empty())
            kxpage::emitOnOwnThread(this, &QtMediaServiceMsgBusProxy::AddMedia,
                q(kxpage::mediaAnswerJson(added, "automatic")));
        if (!updated.empty())
            kxpage::emitOnOwnThread(this, &QtMediaServiceMsgBusProxy::UpdateMedia,
                q(kxpage::mediaAnswerJson(updated, "automatic")));
        lock.lock();
    }
}

void QtMediaServiceMsgBusProxy::mediaServiceReady() {
    kxpage::emitOnOwnThread(this, &QtMediaServiceMsgBusProxy::ServiceReady);
}

void QtMediaServiceMsgBusProxy::mediaAdded(const KXMsgReturnCode& rc, const KXSerializableMedia& m) {
    if ((rc.getCode() != 0 && rc.getCode() != 1) || !m.getParentZemi().empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_workerMutex);
        m_added.push_back(m);
    }
    m_workerCond.notify_all();
}

void QtMediaServiceMsgBusProxy::mediaUpdated(const KXMsgReturnCode& rc, const MediaList& media) {
    if (rc.getCode() != 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_workerMutex);
        m_updated.insert(m_updated.end(), media.begin(), media.end());
    }
    m_workerCond.notify_all();
}

void QtMediaServiceMsgBusProxy::mediaDeleted(const KXMsgReturnCode& rc, const KXSerializableMedia& m, bool) {
    if (rc.getCode() == 0 || m.getZemi().empty()) {
        mediaRemoved(rc, m);
        return;
    }
    // The item stays in the library: the page puts it back and says why.
    QJsonObject failure = QJsonDocument::fromJson(QByteArray::fromStdString(kxpage::mediaAnswerJson({m}, "automatic"))).object();
    failure.insert("code", rc.getCode());
    failure.insert("message", QString::fromStdString(rc.getDebugMessage()));
    kxpage::emitOnOwnThread(this, &QtMediaServiceMsgBusProxy::DeleteMediaFailed,
        QString::fromUtf8(QJsonDocument(failure).toJson(QJsonDocument::Compact)));
}

void QtMediaServiceMsgBusProxy::mediaRemoved(const KXMsgReturnCode&, const KXSerializableMedia& m) {
    if (m.getZemi().empty() || !m.getParentZemi().empty())
        return;
    kxpage::emitOnOwnThread(this, &QtMediaServiceMsgBusProxy::RemoveMedia,
        q(kxpage::mediaAnswerJson({m}, "automatic")));
}

void QtMediaServiceMsgBusProxy::mediaInfoReceived(const MediaList& media, const std::string& requestId,
                                                  const std::string&, int more) {
    kxpage::emitOnOwnThread(this, &QtMediaServiceMsgBusProxy::MediaInfo,
        q(kxpage::mediaAnswerJson(media, requestId, more)));
}

void QtMediaServiceMsgBusProxy::recentMediaReceived(const MediaList& media, const std::string& requestId, int more) {
    kxpage::emitOnOwnThread(this, &QtMediaServiceMsgBusProxy::RecentMedia,
        q(kxpage::mediaAnswerJson(media, requestId, more)));
}

void QtMediaServiceMsgBusProxy::exportedMediaReceived(const MediaList& media, const std::string& requestId,
                                                      int more) {
    kxpage::emitOnOwnThread(this, &QtMediaServiceMsgBusProxy::ExportMedia,
        q(kxpage::mediaAnswerJson(media, requestId, more)));
}

void QtMediaServiceMsgBusProxy::mediaSetReceived(const MediaList& media, const std::string& requestId) {
    kxpage::emitOnOwnThread(this, &QtMediaServiceMsgBusProxy::MediaSet, q(kxpage::mediaAnswerJson(media, requestId)));
}

void QtMediaServiceMsgBusProxy::mediaDownloadURLRequested(const SyncMsgs::KXMsgMediaDownloadURLReq& m) {
    kxpage::emitOnOwnThread(this, &QtMediaServiceMsgBusProxy::MediaDownloadURL,
        q(KXJsonObjectText().add("guid", m.getZemi()).add("zemi", m.getZemi()).add("path", m.getUrl()).str()));
}

void QtMediaServiceMsgBusProxy::mediaSyncUpdated(const SyncMsgs::KXMsgMediaSyncUpdate& m) {
    kxpage::emitOnOwnThread(this, &QtMediaServiceMsgBusProxy::MediaSyncStatus, q(KXJsonObjectText()
                               .add("guid", m.getZemi())
                               .add("zemi", m.getZemi())
                               .addInt("download_status", m.getSyncStatus())
                               .add("path", m.getPath())
                               .addInt("count", m.getCount())
                               .addInt("file_count", m.getFilecount())
                               .addInt("file_total", m.getFiletotal())
                               .addNumber("progress", m.getProgress())
                               .addInt("error", m.getErrorNumber())
                               .str()));
}

void QtMediaServiceMsgBusProxy::Log(QString) {}

void QtMediaServiceMsgBusProxy::query(Query kind, const QString& requestID, const char* type, const char* subtype,
                                      bool lumitags, int offset, int limit) {
    if (!m_service)
        return;
    KXMsgMediaFilter filter;
    filter.setFilterID(requestID.toStdString());
    if (type)
        filter.setType(type);
    if (subtype)
        filter.setSubtype(subtype);
    if (lumitags)
        filter.setLumitags(true);
    if (offset > 0)
        filter.setOffset(offset);
    if (limit > 0)
        filter.setLimit(limit);
    switch (kind) {
    case Query::Media: m_service->requestMedia(filter); break;
    case Query::Recent: m_service->requestRecentMedia(filter); break;
    case Query::Exported: m_service->requestExportedMedia(filter); break;
    }
}

void QtMediaServiceMsgBusProxy::getAllMedia(QString id) { query(Query::Media, id, nullptr, nullptr, false); }
void QtMediaServiceMsgBusProxy::getAllMedia(QString id, int offset, int limit) {
    query(Query::Media, id, nullptr, nullptr, false, offset, limit);
}
void QtMediaServiceMsgBusProxy::getAllPhotos(QString id) { query(Query::Media, id, "photo", nullptr, false); }
void QtMediaServiceMsgBusProxy::getAllVideos(QString id) { query(Query::Media, id, "video", nullptr, false); }
void QtMediaServiceMsgBusProxy::getAllClips(QString id) { query(Query::Media, id, "video", "clip,edit", false); }
void QtMediaServiceMsgBusProxy::getAllLumitagedMedia(QString id) { query(Query::Media, id, nullptr, nullptr, true); }
void QtMediaServiceMsgBusProxy::getVestraExports(QString id) {
    query(Query::Exported, id, nullptr, "export,edit", false);
}
void QtMediaServiceMsgBusProxy::getVestraExports(QString id, int offset, int limit) {
    query(Query::Exported, id, nullptr, "export,edit", false, offset, limit);
}
void QtMediaServiceMsgBusProxy::getVestraExportsPhotos(QString id) {
    query(Query::Exported, id, "photo", "export,edit", false);
}
void QtMediaServiceMsgBusProxy::getVestraExportsVideos(QString id) {
    query(Query::Exported, id, "video", "export,edit", false);
}
void QtMediaServiceMsgBusProxy::getVestraExportsLumitagedMedia(QString id) {
    query(Query::Exported, id, nullptr, "export,edit", true);
}
void QtMediaServiceMsgBusProxy::getRecentlyAdded(QString id) { query(Query::Recent, id, nullptr, nullptr, false); }
void QtMediaServiceMsgBusProxy::getRecentlyAdded(QString id, int offset, int limit) {
    query(Query::Recent, id, nullptr, nullptr, false, offset, limit);
}
void QtMediaServiceMsgBusProxy::getRecentlyAddedPhotos(QString id) {
    query(Query::Recent, id, "photo", nullptr, false);
}
void QtMediaServiceMsgBusProxy::getRecentlyAddedVideos(QString id) {
    query(Query::Recent, id, "video", nullptr, false);
}
void QtMediaServiceMsgBusProxy::getRecentlyAddedClips(QString id) {
    query(Query::Recent, id, nullptr, "clip,edit", false);
}
void QtMediaServiceMsgBusProxy::getRecentlyAddedLumitagedMedia(QString id) {
    query(Query::Recent, id, nullptr, nullptr, true);
}

void QtMediaServiceMsgBusProxy::getMediaForParentZemi(QString requestID, QString zemi) {
    if (!m_service)
        return;
    KXMsgMediaFilter filter;
    filter.setFilterID(requestID.toStdString());
    filter.setParentZemi(zemi.toStdString());
    m_service->requestMedia(filter);
}

void QtMediaServiceMsgBusProxy::getMediaForBatchId(QString requestID, QString batchID) {
    if (!m_service)
        return;
    KXMsgMediaFilter filter;
    filter.setFilterID(requestID.toStdString());
    filter.setBatchid(batchID.toStdString());
    m_service->requestMedia(filter);
}

void QtMediaServiceMsgBusProxy::getMediaSet(QString requestID, QString zemiJSON) {
    if (!m_service)
        return;
    KXMsgMediaSetRequest request;
    request.setRequestid(requestID.toStdString());
    request.setMediaList(stringElements(zemiJSON));
    m_service->requestMediaSet(request);
}

void QtMediaServiceMsgBusProxy::deleteMedia(QString zemi) {
    if (!m_service)
        return;
    rapidjson::Document d;
    const std::string text = zemi.toStdString();
    d.Parse(text.c_str(), text.size());
    if (d.HasParseError())
        return;
    std::vector<std::string> zemis;
    if (d.IsObject()) {
        zemis.push_back(zemiOf(d));
    } else if (d.IsArray()) {
        for (const auto& v : d.GetArray())
            zemis.push_back(zemiOf(v));
    }
    for (const std::string& z : zemis)
        if (!z.empty())
            m_service->deleteMedia(z, true);
}

void QtMediaServiceMsgBusProxy::updateMedia(QString mediaJson) {
    if (!m_service)
        return;
    rapidjson::Document d;
    const std::string text = mediaJson.toStdString();
    d.Parse(text.c_str(), text.size());
    // JSON that is no object names no media: the update, which would carry neither a zemi
    // nor a path, is not sent.
    if (d.HasParseError() || !d.IsObject())
        return;
    KXMsgUpdateMediaReq request;
    std::string value;
    if (stringMember(d, "file_path", &value)) {
        // "file:///home/u/a.mp4" names the local path "/home/u/a.mp4"; paths keep "/" here.
        if (value.size() >= 8 && QString::fromStdString(value.substr(0, 8)).compare("file:///", Qt::CaseInsensitive) == 0)
            value.erase(0, 7);
        request.setPath(value);
    }
    if (stringMember(d, "activity", &value)) request.setActivity(value);
    if (stringMember(d, "title", &value)) request.setTitle(value);
    if (stringMember(d, "location", &value)) request.setLocation(value);
    if (stringMember(d, "equipment", &value)) request.setEquipment(value);
    if (stringMember(d, "rotation", &value)) request.setRotation(value);
    if (stringMember(d, "zemi", &value) || stringMember(d, "guid", &value)) request.setZemi(value);
    if (stringMember(d, "telemetry_metadata", &value)) request.setTelemetry(value);
    if (stringMember(d, "codec", &value)) request.setCodec(value);
    auto gen = d.FindMember("generateThumbs");
    if (gen != d.MemberEnd() && ((gen->value.IsBool() && gen->value.GetBool()) ||
                                 (gen->value.IsNumber() && gen->value.GetDouble() == 1)))
        request.setGenerateThumbs(true);
    m_service->updateMedia(request);
}

void QtMediaServiceMsgBusProxy::changeMediaDateTime(QString newDateTime, QString zemiList) {
    if (!m_service)
        return;
    KXSerializableMediaDateTime change;
    change.setChangeDateTime(newDateTime.toStdString());
    change.setChangeZEMIs(stringElements(zemiList));
    m_service->changeMediaDateTime(change);
}

void QtMediaServiceMsgBusProxy::addMediaLumitag(QString mediaZemi, ulong tag) {
    if (m_service)
        m_service->addLumitag(mediaZemi.toStdString(), static_cast<uint32_t>(tag));
}

void QtMediaServiceMsgBusProxy::deleteMediaLumitag(QString mediaZemi, ulong tag) {
    if (m_service)
        m_service->deleteLumitag(mediaZemi.toStdString(), static_cast<uint32_t>(tag));
}

bool QtMediaServiceMsgBusProxy::fileAvailable(QString filepath) {
    if (startsWithHttp(filepath))
        return true;
    struct stat st;
    const std::string path = KXMessageBus::jsonWireBytes(filepath.toStdString());
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void QtMediaServiceMsgBusProxy::downloadCloudMedia(QString media) { m_sync->downloadCloudMedia(stringElements(media)); }
void QtMediaServiceMsgBusProxy::PauseSync() { m_sync->suspendSync(); }
void QtMediaServiceMsgBusProxy::ResumeSync() { m_sync->resumeSync(); }
void QtMediaServiceMsgBusProxy::CheckForNewCloudMedia() { m_sync->checkCloudMedia(); }
void QtMediaServiceMsgBusProxy::UpdateMediaURL(QString zemi) { m_sync->updateCloudMediaURL(zemi.toStdString()); }
void QtMediaServiceMsgBusProxy::AskMediaDownloadURL(QString zemi) { m_sync->getMediaDownloadURL(zemi.toStdString()); }

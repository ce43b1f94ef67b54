#include "plugin/qt_share_proxy.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QThread>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "sdk-core/gcore/logger.h"
#include "plugin/page_signal.h"

using namespace KXMessageBus::ShareService;
namespace kad = Kavex::Analytics::Desktop;

namespace {

void reportShareStart(kad::AnalyticsInterface* analytics, const std::string& origin, const std::string& flow,
                      const std::string& zemi, int destination, const ShareCounts& c, uint64_t size,
                      bool telemetry) {
    analytics->reportShareStart(origin, flow, zemi, destination, c.pictures, c.videos, c.timeLapses, c.bursts, 0,
                                c.looping, c.clips, c.edits, c.exports, c.extracts, size, telemetry);
}

void reportShareFinish(kad::AnalyticsInterface* analytics, const std::string& flow, const std::string& zemi,
                       int destination, const ShareCounts& c, uint64_t size, bool telemetry) {
    analytics->reportShareFinish(flow, zemi, destination, c.pictures, c.videos, c.timeLapses, c.bursts, 0, c.looping,
                                 c.clips, c.edits, c.exports, c.extracts, size, telemetry);
}

std::string text(const rapidjson::Value& v, const char* key, bool* present = nullptr) {
    auto it = v.FindMember(key);
    const bool ok = it != v.MemberEnd() && it->value.IsString();
    if (present)
        *present = ok;
    return ok ? std::string(it->value.GetString(), it->value.GetStringLength()) : std::string();
}

std::string prettyTelemetry(const rapidjson::Value& holder) {
    auto entry = holder.FindMember("telemetryEntry");
    if (entry == holder.MemberEnd() || !entry->value.IsObject())
        return {};
    auto inner = entry->value.FindMember("telemetry_entry");
    if (inner == entry->value.MemberEnd() || !inner->value.IsObject())
        return {};
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
    inner->value.Accept(w);
    return buffer.GetString();
}

// Fills a record from a page media object; the file comes from the library later.
void parseShareMediaJson(const rapidjson::Value& m, ShareMediaRecord& r, int* itemCount) {
    bool has = false;
    r.zemi = text(m, "zemi");
    const std::string type = text(m, "type", &has);
    if (has)
        r.mediaType = type == "photo" || type == "still" ? 0 : type == "burst" ? 2 : type == "timelapse" ? 3 : 1;
    const std::string subtype = text(m, "subtype", &has);
    static const std::pair<const char*, int> kSubtypes[] = {{"video", 1}, {"photo", 0}, {"still", 0},
                                                            {"burst", 2}, {"timelapse", 3}, {"clip", 7},
                                                            {"edit", 8},  {"export", 9}};
    for (const auto& s : kSubtypes)
        if (has && subtype == s.first)
            r.mediaSubtype = s.second;
    const std::string rotation = text(m, "rotation", &has);
    if (has)
        r.rotation = rotation;
    auto count = m.FindMember("item_count");
    *itemCount = count != m.MemberEnd() && count->value.IsNumber() ? static_cast<int>(count->value.GetDouble()) : 1;
    auto tel = m.FindMember("has_telemetry");
    if (tel != m.MemberEnd() && tel->value.IsBool() && tel->value.GetBool()) {
        r.hasTelemetry = true;
        r.telemetryJSON = prettyTelemetry(m);
    }
}

// Each object of a page media array filled into a new record of media type 1, with
// the number of files of its group.
template <class Take>
void forEachArrayRecord(const rapidjson::Value& list, Take take) {
    for (const auto& m : list.GetArray()) {
        if (!m.IsObject())
            continue;
        ShareMediaRecord r({}, 1);
        int count = 1;
        parseShareMediaJson(m, r, &count);
        take(m, r, count);
    }
}

uint64_t sizeOf(const rapidjson::Value& m) {
    auto it = m.FindMember("file_size_bytes");
    if (it == m.MemberEnd())
        it = m.FindMember("file_size");
    if (it == m.MemberEnd() || !it->value.IsNumber() || it->value.GetDouble() < 0)
        return 0;
    return it->value.IsUint64() ? it->value.GetUint64() : static_cast<uint64_t>(it->value.GetDouble());
}

}  // namespace

void ShareCounts::count(int type, int subtype) {
    switch (type) {
    case 0: (subtype == 9 ? extracts : pictures)++; break;
    case 1: (subtype == 7 ? clips : subtype == 8 ? edits : subtype == 9 ? exports : videos)++; break;
    case 2: bursts++; break;
    case 3: timeLapses++; break;
    case 5: looping++; break;
    default: break;
    }
}

QtShareServiceMsgBusProxy::QtShareServiceMsgBusProxy(QWebFrame* frame, KXMsgBus* bus,
                                                     kad::AnalyticsInterface* analytics, ShareMediaLibrary* library,
                                                     const ShareAuthSettings* settings)
    : KavexJSInteropQt(frame, "KavexShareService"), m_analytics(analytics), m_library(library) {
    ShareAuthSettings loaded;
    if (settings) {
        loaded = *settings;
    } else {
        std::string why;
        if (!ShareAuthSettings::load(ShareAuthSettings::defaultPath(), &loaded, &why))
            KX_LOG_WARNING("QtShareServiceMsgBusProxy: no sign-in settings, YouTube sign-in is off: %s\n", why.c_str());
    }
    m_signInJson = QString::fromStdString(loaded.pageSignInJson());
    ShareAuthFlows::Events events;
    events.accessTokenUpdate = [this](const std::string& j) {
        kxpage::emitOnOwnThread(this, &QtShareServiceMsgBusProxy::AccessTokenUpdate, QString::fromStdString(j));
    };
    events.accessTokenReady = [this](const std::string& j) {
        kxpage::emitOnOwnThread(this, &QtShareServiceMsgBusProxy::AccessTokenReady, QString::fromStdString(j));
    };
    events.accessCodeReady = [this](const std::string& j) {
        kxpage::emitOnOwnThread(this, &QtShareServiceMsgBusProxy::AccessCodeReady, QString::fromStdString(j));
    };
    events.createChannelRequired = [this] {
        kxpage::emitOnOwnThread(this, &QtShareServiceMsgBusProxy::CreateChannelRequired);
    };
    events.store = [this](const std::string& dest, const std::string& access, const std::string& refresh) {
        if (!m_identity)
            return;
        KXMessageBus::Authentication::KXSerializableExternCredentials creds;
        creds.setServiceName(dest);
        creds.setAccessToken(access);
        creds.setRefreshToken(refresh);
        creds.setUserID(std::string());
        m_identity->setExternalCredentials(creds);
    };
    events.forget = [this](const std::string& dest) {
        if (m_identity)
            m_identity->clearExternalCredentials(dest);
    };
    m_auth = std::make_unique<ShareAuthFlows>(loaded, std::make_unique<CurlShareHttp>(loaded), std::move(events));
    ShareAuthFlows* auth = m_auth.get();
    m_pollThread = new QThread;
    m_pollWorker = new QtShareServicePollAuthWorker(
        [auth](const std::string& d, const std::string& u, const std::string& f, std::string* json) {
            return auth->pollOnce(d, u, f, json);
        });
    m_pollWorker->moveToThread(m_pollThread);
    connect(m_pollWorker, &QtShareServicePollAuthWorker::authorizationReady, this,
            &QtShareServiceMsgBusProxy::AuthReady);
    connect(m_pollWorker, &QtShareServicePollAuthWorker::workRequested, m_pollThread,
            [thread = m_pollThread] { thread->start(); }, Qt::DirectConnection);
    connect(m_pollThread, &QThread::started, m_pollWorker, &QtShareServicePollAuthWorker::doWork);
    // Direct: the GUI thread may be blocked waiting for this very thread to end.
    connect(m_pollWorker, &QtShareServicePollAuthWorker::finished, m_pollThread, &QThread::quit,
            Qt::DirectConnection);
    connect(m_pollWorker, &QtShareServicePollAuthWorker::stopPolling, this, &QtShareServiceMsgBusProxy::StopPoll);
    if (bus)
        m_identity = std::make_unique<IdentityMsgBusProxy>(bus, this);
    if (!m_analytics) {
        m_ownAnalytics = std::make_unique<kad::AnalyticsMsgBusProxy>(bus, "mediaanalytics", this);
        m_analytics = m_ownAnalytics.get();
    }
    if (!m_library) {
        m_ownLibrary = std::make_unique<MediaLibraryLookup>(bus);
        m_library = m_ownLibrary.get();
    }
    m_flowId = m_analytics->newUuidText();
    m_worker = std::thread([this] { runWorker(); });
}

QtShareServiceMsgBusProxy::~QtShareServiceMsgBusProxy() {
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        m_stop = true;
    }
    m_jobCond.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    CancelPoll();
    delete m_pollThread;
    delete m_pollWorker;
    m_identity.reset();
    m_auth.reset();  // stops and waits for a polling run
    m_ownLibrary.reset();
    m_ownAnalytics.reset();
}

void QtShareServiceMsgBusProxy::setServiceInterface(ShareServiceInterface* service) { m_service = service; }

void QtShareServiceMsgBusProxy::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        m_jobs.push_back(std::move(job));
    }
    m_jobCond.notify_all();
}

void QtShareServiceMsgBusProxy::runWorker() {
    std::unique_lock<std::mutex> lock(m_jobMutex);
    for (;;) {
        m_jobCond.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_jobs.empty())
            return;  // stopping, nothing left
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        job();
        lock.lock();
        m_busy = false;
        m_jobCond.notify_all();
    }
}

void QtShareServiceMsgBusProxy::waitForShares() {
    std::unique_lock<std::mutex> lock(m_jobMutex);
    m_jobCond.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

std::vector<std::string> QtShareServiceMsgBusProxy::groupFileNames(const std::string& first, int itemCount) {
    std::vector<std::string> out;
    if (itemCount <= 1)
        return out;
    const size_t slash = first.find_last_of('/');
    const size_t dot = first.find_last_of('.');
    const size_t stemEnd = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : first.size();
    size_t digits = stemEnd;
    while (digits > 0 && digits > (slash == std::string::npos ? 0 : slash + 1) &&
           std::isdigit(static_cast<unsigned char>(first[digits - 1])))
        --digits;
    const size_t width = stemEnd - digits;
    if (width == 0 || width > 18) {
        // Reported: the group then goes out with its first file only, and nothing else says so.
        KX_LOG_WARNING("QtShareServiceMsgBusProxy::groupFileNames: %s has no number to count from\n", first.c_str());
        return out;
    }
    const unsigned long long start = std::stoull(first.substr(digits, width));
    for (int i = 1; i < itemCount; ++i) {
        std::string number = std::to_string(start + static_cast<unsigned long long>(i));
        if (number.size() < width)
            number.insert(0, width - number.size(), '0');
        out.push_back(first.substr(0, digits) + number + first.substr(stemEnd));
    }
    return out;
}

SharePlan QtShareServiceMsgBusProxy::parseShareRequest(const std::string& json) {
    SharePlan plan;
    rapidjson::Document d;
    d.Parse(json.c_str(), json.size());
    if (d.HasParseError())
        return plan;
    plan.valid = true;
    if (!d.IsArray())
        return plan;
    for (const auto& request : d.GetArray()) {
        if (!request.IsObject())
            continue;
        auto info = request.FindMember("analyticsInfo");
        if (info != request.MemberEnd() && info->value.IsObject()) {
            bool has = false;
            const std::string origin = text(info->value, "action_origin_id", &has);
            if (has)
                plan.actionOrigin = origin;
        }
        bool has = false;
        const std::string type = text(request, "shareType", &has);
        if (has) {
            const int code = type == "kavex" ? 0 : type == "youtube" ? 1 : type == "facebook" ? 2 : -1;
            if (code >= 0)
                plan.destination = plan.analyticsDestination = code;
        }
        std::string value = text(request, "title", &has);
        if (has) plan.title = value;
        value = text(request, "description", &has);
        if (has) plan.description = value;
        value = text(request, "activities", &has);
        if (has) plan.activities = value + " ";
        value = text(request, "accessLevel", &has);
        if (has) plan.shareLevel = shareLevelOf(value, plan.shareLevel);
        auto tags = request.FindMember("tags");
        if (tags != request.MemberEnd() && tags->value.IsArray()) {
            const bool youtube = plan.destination == kShareYouTube;
            for (const auto& tag : tags->value.GetArray())
                if (tag.IsString())
                    plan.activities += std::string(youtube ? "" : "#") + tag.GetString() + (youtube ? "," : " ");
            if (plan.destination == kShareFacebook)
                plan.description += " " + plan.activities;
        }
        auto media = request.FindMember("media");
        if (media == request.MemberEnd())
            continue;
        auto filled = [&](const rapidjson::Value& m, const ShareMediaRecord& r) {
            plan.totalSize += sizeOf(m);
            plan.telemetry = plan.telemetry || r.hasTelemetry;
            plan.counts.count(r.mediaType, r.mediaSubtype);
        };
        if (media->value.IsObject()) {
            parseShareMediaJson(media->value, plan.single, &plan.singleItemCount);
            filled(media->value, plan.single);
            plan.singleFilled = true;
            plan.zemi = plan.single.zemi;
        } else if (media->value.IsArray()) {
            bool first = true;
            forEachArrayRecord(media->value, [&](const rapidjson::Value& m, const ShareMediaRecord& r, int count) {
                filled(m, r);
                if (first)
                    plan.zemi = r.zemi;
                first = false;
                plan.records.push_back(r);
                plan.itemCounts.push_back(count);
            });
        }
    }
    return plan;
}

void QtShareServiceMsgBusProxy::reportShareError(const std::string& zemi, int destination, const std::string& error) {
    if (!m_analytics)
        return;
    m_analytics->reportShareError(m_flowId, zemi, destination, error);
}

bool QtShareServiceMsgBusProxy::resolve(std::vector<ShareMediaRecord>& records, const std::vector<int>& itemCounts,
                                        int destination) {
    std::vector<std::string> zemis;
    for (const ShareMediaRecord& r : records) {
        if (r.zemi.empty()) {
            KX_LOG_ERROR("QtShareServiceMsgBusProxy::resolve failed: a medium without zemi\n");
            reportShareError(std::string(), destination, "media without id");
            return false;
        }
        zemis.push_back(r.zemi);
    }
    std::map<std::string, KXMessageBus::KXSerializableMedia> found;
    if (!m_library || !m_library->lookUp(zemis, &found)) {
        reportShareError(zemis.front(), destination, "media library unavailable");
        return false;
    }
    for (size_t i = 0; i < records.size(); ++i) {
        auto it = found.find(records[i].zemi);
        if (it == found.end() || it->second.getUrl().empty()) {
            KX_LOG_ERROR("QtShareServiceMsgBusProxy::resolve failed: %s is not in the library\n",
                         records[i].zemi.c_str());
            reportShareError(records[i].zemi, destination, "media not in library");
            return false;
        }
        const std::string path = it->second.getUrl();
        records[i].fileNames = {path};
        records[i].parentZemi = it->second.getParentZemi();
        if (records[i].mediaType == 1) {
            // A video with members is a recording kept in chapter files: the library names
            // them, in recording order by file name.
            std::vector<KXMessageBus::KXSerializableMedia> chapters;
            const size_t slash = path.find_last_of('/');
            if (itemCounts[i] > 0 && slash != std::string::npos &&
                m_library->members(records[i].zemi, path.substr(0, slash), &chapters)) {
                std::vector<std::string> names;
                for (const auto& c : chapters)
                    if (!c.getUrl().empty() && c.getUrl() != path)
                        names.push_back(c.getUrl());
                std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
                    return a.substr(a.find_last_of('/') + 1) < b.substr(b.find_last_of('/') + 1);
                });
                records[i].fileNames.insert(records[i].fileNames.end(), names.begin(), names.end());
            }
            continue;
        }
        for (const std::string& name : groupFileNames(path, itemCounts[i]))
            records[i].fileNames.push_back(name);
    }
    return true;
}

void QtShareServiceMsgBusProxy::ProcessShareMedia(QString media) {
    if (media.isEmpty())
        return;
    qDebug().noquote() << "QtShareServiceMsgBusProxy::ProcessShareMedia" << " : " << media;
    SharePlan plan = parseShareRequest(media.toStdString());
    if (!plan.valid)
        return;
    // A request without media still goes out as one empty photo record: the share service
    // refuses it with its own error, which the page's upload status shows.
    const bool noMedia = plan.records.empty() && !plan.singleFilled;
    if (plan.records.empty()) {
        plan.records.push_back(plan.single);
        plan.itemCounts.push_back(plan.singleItemCount);
    }
    if (m_analytics)
        reportShareStart(m_analytics, plan.actionOrigin, m_flowId, plan.zemi, plan.analyticsDestination,
                         plan.counts, plan.totalSize, plan.telemetry);
    if (!m_service)
        return;
    post([this, plan, noMedia]() mutable {
        if (!noMedia && !resolve(plan.records, plan.itemCounts, plan.analyticsDestination))
            return;
        ShareServiceInterface* service = m_service;
        if (!service)
            return;
        // Set as the request goes out: a share whose media did not resolve has no end to wait for.
        m_shareStarted = true;
        if (plan.records.size() == 1)
            service->enqueueFileForShare(plan.destination, plan.records.front(), plan.title, plan.description,
                                         plan.activities, plan.location, plan.equipment, plan.shareLevel,
                                         UploadCallbacks(), 0, std::string());
        else
            service->enqueueCollectionForShare(plan.destination, plan.records, plan.title, plan.description,
                                               plan.activities, plan.shareLevel, UploadCallbacks());
    });
}

void QtShareServiceMsgBusProxy::ProcessPrivateLink(QString media) {
    qDebug().noquote() << "QtShareServiceMsgBusProxy::ProcessPrivateLink" << " : " << media;
    const std::string json = media.toStdString();
    rapidjson::Document d;
    d.Parse(json.c_str(), json.size());
    std::string title;
    std::vector<ShareMediaRecord> records;
    std::vector<int> counts;
    if (!d.HasParseError() && d.IsObject()) {
        title = text(d, "title");
        const std::string telemetry = prettyTelemetry(d);
        auto list = d.FindMember("media");
        if (list != d.MemberEnd() && list->value.IsArray()) {
            forEachArrayRecord(list->value, [&](const rapidjson::Value&, ShareMediaRecord r, int count) {
                if (!telemetry.empty())
                    r.telemetryJSON = telemetry;
                records.push_back(r);
                counts.push_back(count);
            });
        }
    }
    // An empty collection would hand the user a link to nothing.
    if (records.empty()) {
        KX_LOG_ERROR("QtShareServiceMsgBusProxy::ProcessPrivateLink failed: no media, no link created\n");
        return;
    }
    if (!m_service)
        return;
    post([this, records, counts, title]() mutable {
        if (!resolve(records, counts, kShareKavex))
            return;
        if (ShareServiceInterface* service = m_service)
            service->createCollection(0, records, title);
    });
}

void QtShareServiceMsgBusProxy::onCollectionCreated(const KXMsgCollectionCreated& created) {
    kxpage::emitOnOwnThread(this, &QtShareServiceMsgBusProxy::CollectionCreated,
        QString::fromStdString(created.getCollectionURL()));
}

void QtShareServiceMsgBusProxy::onUploadStatus(const KXMsgUploadStatus& status) {
    const int s = status.getUploadStatus();
    const int destination = status.getShareService();
    const auto items = status.getShareItemList();
    const std::string zemi = items.empty() ? std::string() : items.front().getZemi();
    if (s == 4) {
        reportShareError(zemi, destination, std::to_string(status.getErrorState()));
        return;
    }
    if (!m_analytics)
        return;
    ShareCounts counts;
    bool telemetry = false;
    if (m_shareStarted) {
        if (s != 2 && s != 3)
            return;
        m_shareStarted = false;
        for (const ShareItemStatus& item : items) {
            telemetry = telemetry || item.getHasTelemetry();
            if (item.getUploadStatus() == 2)
                counts.count(item.getMediaType(), item.getMediaSubtype());
        }
        const double size = status.getProgress().getNumerator();
        reportShareFinish(m_analytics, m_flowId, zemi, destination, counts, size > 0 ? static_cast<uint64_t>(size) : 0,
                          telemetry);
    } else if (s == 1) {
        m_shareStarted = true;
        if (destination != kShareKavex)
            return;
        for (const ShareItemStatus& item : items) {
            telemetry = telemetry || item.getHasTelemetry();
            counts.count(item.getMediaType(), item.getMediaSubtype());
        }
        const double size = status.getProgress().getDenominator();
        reportShareStart(m_analytics, std::string(), m_flowId, zemi, destination, counts,
                         size > 0 ? static_cast<uint64_t>(size) : 0, telemetry);
    }
}

void QtShareServiceMsgBusProxy::CopyToClipboard(QString text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

void QtShareServiceMsgBusProxy::PauseUploads() {
    if (ShareServiceInterface* service = m_service) {
        qDebug() << "Pause uploads call";
        service->pauseUploads();
    }
}

void QtShareServiceMsgBusProxy::ResumeUploads(QString immediate) {
    ShareServiceInterface* service = m_service;
    if (!service)
        return;
    bool flag = false;
    if (!immediate.isEmpty()) {
        rapidjson::Document d;
        const std::string json = immediate.toStdString();
        d.Parse(json.c_str(), json.size());
        if (!d.HasParseError() && d.IsObject()) {
            auto it = d.FindMember("immediate");
            flag = it != d.MemberEnd() &&
                   ((it->value.IsBool() && it->value.GetBool()) || (it->value.IsInt() && it->value.GetInt() == 1));
        }
    }
    qDebug() << "Resume uploads called";
    service->resumeUploads(flag);
}

void QtShareServiceMsgBusProxy::ResumeUploads() { ResumeUploads(QString()); }

void QtShareServiceMsgBusProxy::CancelAllUploads() {
    if (ShareServiceInterface* service = m_service)
        service->cancelAllUploads(4);
}

void QtShareServiceMsgBusProxy::onAuthenticationStatus(
    const KXMessageBus::Authentication::KXMsgAuthenticationResp& status) {
    m_auth->onAuthenticationStatus(status);
}

void QtShareServiceMsgBusProxy::SetCredentials(QString shareType, QString accessToken, QString refreshToken) {
    m_auth->setCredentials(shareType.toStdString(), accessToken.toStdString(), refreshToken.toStdString());
}

void QtShareServiceMsgBusProxy::ClearCredentials(QString shareType) { m_auth->clearCredentials(shareType.toStdString()); }

void QtShareServiceMsgBusProxy::EmitAccessTokenSignal() { m_auth->emitTable(); }

void QtShareServiceMsgBusProxy::GetAccessCode(QString dest, QString url, QString postData) {
    post([this, d = dest.toStdString(), u = url.toStdString(), p = postData.toStdString()] {
        m_auth->getAccessCode(d, u, p);
    });
}

void QtShareServiceMsgBusProxy::PollForAuthorization(QString dest, QString url, QString postData, int pollIntervalMs) {
    CancelPoll();
    if (!m_auth->urlAllowed(url.toStdString())) {
        // Reported: the refusal is a safe form of its own, and the page only sees no poll.
        KX_LOG_ERROR("QtShareServiceMsgBusProxy::PollForAuthorization failed: address not allowed for %s\n",
                     dest.toUtf8().constData());
        return;
    }
    // At least 1 s apart, a sound form in place of polling as fast as the page asks: a
    // 500 ms interval therefore makes 60 polls a second apart rather than 12.
    m_pollWorker->setPollParameters(dest, url, postData, ShareAuthFlows::clampedInterval(pollIntervalMs));
    m_pollWorker->startPolling();
}

void QtShareServiceMsgBusProxy::CancelPoll() {
    m_pollWorker->requestStop();
    m_pollThread->wait();
}

void QtShareServiceMsgBusProxy::GetAccessTokenFromCode(QString dest, QString code) {
    post([this, d = dest.toStdString(), c = code.toStdString()] { m_auth->exchangeCode(d, c); });
}

void QtShareServiceMsgBusProxy::ChannelCreated() {
    post([this] { m_auth->channelCreated(); });
}

void QtShareServiceMsgBusProxy::AuthReady(QString jsonResult) {
    kxpage::emitOnOwnThread(this, &QtShareServiceMsgBusProxy::AuthorizationReady, jsonResult);
}

void QtShareServiceMsgBusProxy::StopPoll() { kxpage::emitOnOwnThread(this, &QtShareServiceMsgBusProxy::StopPolling); }

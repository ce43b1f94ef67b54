#include "lib-desktop-veduviruvuz/qt_clipnshare.h"

#include <QDate>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "plugin/proxies/media_proxy.h"
#include "plugin/proxies/share_proxy.h"
#include "quicktime/movie_file_ops.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/msgbus/json.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/text_utils.h"
#include "plugin/page_signal.h"

using Kavex::Analytics::Desktop::AnalyticsMsgBusProxy;

namespace {

constexpr const char* kStoryOrigin = "KavexStoryPreviewModel";
constexpr const char* kDefaultPrefix = "KXExport";
constexpr const char* kDefaultExtension = ".mp4";
constexpr size_t kMaxNameBytes = 255;
// Seconds from 1904-01-01 (movie header epoch) to 1970-01-01.
constexpr int64_t kMovieEpochOffset = 2082844800;

using JsonValue = rapidjson::Value;

const JsonValue* clipMember(const JsonValue* object, const char* key) {
    if (!object || !object->IsObject()) return nullptr;
    auto it = object->FindMember(key);
    return it == object->MemberEnd() ? nullptr : &it->value;
}

std::string clipText(const JsonValue* object, const char* key, const std::string& fallback = std::string()) {
    const JsonValue* v = clipMember(object, key);
    return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : fallback;
}

double clipNumber(const JsonValue* object, const char* key) {
    const JsonValue* v = clipMember(object, key);
    return v && v->IsNumber() ? v->GetDouble() : 0.0;
}

std::string prettyJson(const JsonValue* value) {
    if (!value) return std::string();
    rapidjson::StringBuffer out;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
    value->Accept(writer);
    return std::string(out.GetString(), out.GetSize());
}

bool parseClipJson(const std::string& text, rapidjson::Document* doc) {
    doc->Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
    return !doc->HasParseError();
}

// The page's counts come as texts; one that holds no number counts as 0.
int64_t numberInText(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    const long long n = std::strtoll(start, &end, 10);
    return end == start ? 0 : static_cast<int64_t>(n);
}

// What the analytics and the add-media request need of an export document.
struct ExportFacts {
    std::string format;
    std::string filePath;
    std::string sourcePath;
    int width = 0, height = 0;
    double frameRate = 0, frameScale = 0;
    double durationSeconds = 0;
    double videoBitRate = 0;
    bool currentDate = false;
    // Where the export starts in its first entry's file, how long its entries play together, and the
    // position of a still in them (0 to 1).
    double pointInSeconds = 0, totalSeconds = 0, stillPosition = 0;
    bool stillTimeSet = false;  // a still carries the time its frame was taken
};

ExportFacts readExportFacts(const JsonValue& exportInfo) {
    ExportFacts f;
    f.filePath = clipText(&exportInfo, "export_file_path");
    const JsonValue* preset = clipMember(&exportInfo, "export_preset");
    f.format = clipText(preset, "export_format");
    f.width = static_cast<int>(clipNumber(preset, "width"));
    f.height = static_cast<int>(clipNumber(preset, "height"));
    f.frameRate = clipNumber(preset, "frame_rate");
    f.frameScale = clipNumber(preset, "frame_scale");
    const JsonValue* currentDate = clipMember(preset, "current_date");
    f.currentDate = currentDate && currentDate->IsTrue();
    const double bitRate = clipNumber(clipMember(preset, "export_format_properties"), "video_bit_rate");
    f.videoBitRate = bitRate > 0 ? bitRate : 0;
    const JsonValue* track = clipMember(clipMember(clipMember(&exportInfo, "playlist"), "video_tracks"), "0");
    const JsonValue* entries = clipMember(track, "entries");
    f.stillPosition = clipNumber(preset, "point_in_normalized");
    f.stillTimeSet = clipMember(preset, "date_time_original") != nullptr;
    if (entries && entries->IsArray() && !entries->Empty()) {
        const JsonValue& first = (*entries)[0];
        f.durationSeconds = clipNumber(&first, "playback_duration_seconds");
        f.pointInSeconds = clipNumber(&first, "point_in_seconds");
        for (const JsonValue& e : entries->GetArray()) f.totalSeconds += clipNumber(&e, "playback_duration_seconds");
        const JsonValue* path = clipMember(&first, "file_path");
        f.sourcePath = path && path->IsString()
                           ? clipText(&first, "file_path")
                           : clipText(clipMember(&first, "file_path_sequence_implicit"), "initial_file_path");
    }
    return f;
}

ExportFacts readExportFacts(const std::string& exportText) {
    rapidjson::Document doc;
    return parseClipJson(exportText, &doc) && doc.IsObject() ? readExportFacts(doc) : ExportFacts();
}

// "m:ss" below an hour, "h:mm:ss" from one hour on.
std::string durationText(double seconds) {
    const long long total = seconds > 0 && seconds < 1e12 ? static_cast<long long>(seconds) : 0;
    char text[48];
    if (total < 3600)
        std::snprintf(text, sizeof(text), "%lld:%02lld", total / 60, total % 60);
    else
        std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", total / 3600, total % 3600 / 60, total % 60);
    return text;
}

std::string frameRateText(const ExportFacts& f) {
    char text[64];
    std::snprintf(text, sizeof(text), "%2.2f", f.frameRate != 0 ? f.frameScale / f.frameRate : 0.0);
    return text;
}

std::string dimensionsText(const ExportFacts& f) { return std::to_string(f.width) + "x" + std::to_string(f.height); }

struct OverlayFlags {
    std::string enabled, speedometer, gplot, speedChart, whiteMap, statBox, logo;
};

struct AnalyticsFacts {
    std::string origin, session;
    bool hasOrigin = false, hasSession = false;
    OverlayFlags flags;
    std::string musicTitle, musicDuration, totalMoments, outroUsed;
};

AnalyticsFacts readAnalyticsFacts(const JsonValue* analytics) {
    AnalyticsFacts a;
    a.hasOrigin = clipMember(analytics, "action_origin_id") != nullptr;
    a.hasSession = clipMember(analytics, "session_id") != nullptr;
    a.origin = clipText(analytics, "action_origin_id");
    a.session = clipText(analytics, "session_id");
    const JsonValue* t = clipMember(analytics, "telemetry");
    a.flags = {clipText(t, "telemetry_enabled_flag", "false"), clipText(t, "kavex_speedometer", "disabled"),
               clipText(t, "kavex_gplot", "disabled"),         clipText(t, "kavex_speed_chart", "disabled"),
               clipText(t, "small_white_map", "disabled"),      clipText(t, "kavex_stat_box", "disabled"),
               clipText(t, "kavex_logo", "disabled")};
    a.musicTitle = clipText(analytics, "music_title");
    a.musicDuration = clipText(analytics, "music_duration");
    a.totalMoments = clipText(analytics, "total_moments");
    a.outroUsed = clipText(analytics, "outro_used");
    return a;
}

AnalyticsFacts readAnalyticsFacts(const std::string& analyticsText) {
    rapidjson::Document doc;
    return parseClipJson(analyticsText, &doc) ? readAnalyticsFacts(&doc) : AnalyticsFacts();
}

uint64_t fileSizeOf(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// A dangling link counts as taken: a writer would follow it out of the folder.
bool pathTaken(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool endsWithMp4(const std::string& path) {
    const std::string lower = toLower(path);
    return lower.size() >= 3 && lower.compare(lower.size() - 3, 3, "mp4") == 0;
}

// Now, as the movie headers keep it: local wall-clock time read as UTC.
uint32_t movieTimeNow() {
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return static_cast<uint32_t>(static_cast<int64_t>(timegm(&local)) + kMovieEpochOffset);
}

// When the frame at offsetSeconds into the movie was taken, in Exif form, from the movie's creation time
// (its headers keep local wall-clock time); empty when the movie has none.
std::string captureTimeOf(const std::string& movie, double offsetSeconds) {
    uint32_t creation = 0, modification = 0;
    if (movie.empty() || TessarinQuickTime64Atom::QuickTimeFileGetTimes(movie, &creation, &modification) != 0 ||
        creation <= kMovieEpochOffset ||
        !(offsetSeconds >= 0) || offsetSeconds > 1e9)
        return std::string();
    const time_t at = static_cast<time_t>(int64_t(creation) - kMovieEpochOffset + int64_t(std::floor(offsetSeconds)));
    struct tm wall;
    char text[32];
    if (!gmtime_r(&at, &wall) || std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &wall) != 19) return std::string();
    return text;
}

// Linux keeps no settable birth time: the exported file gets the source's
// modification time. Skipped when either file cannot be opened.
void copyModificationTime(const std::string& source, const std::string& exported) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(exported.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat st;
    if (in >= 0 && out >= 0 && ::fstat(in, &st) == 0) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        if (::futimens(out, times) != 0)
            KX_LOG_WARNING("QtClipnShare: could not set the modification time of %s\n", exported.c_str());
    }
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
}

// The page's name as one path component, or the fallback when nothing of it is left.
std::string safeNamePart(const std::string& name, const std::string& fallback) {
    if (name.empty()) return fallback;
    std::optional<std::string> safe = safePathComponent(name);
    return safe ? *safe : fallback;
}

// The start of a file name from a title: without leading dots, as an export
// never writes a hidden name (".trip" saves as "trip").
std::string safeNamePrefix(const std::string& title, const std::string& fallback) {
    const size_t start = title.find_first_not_of('.');
    return safeNamePart(start == std::string::npos ? std::string() : title.substr(start), fallback);
}

// Shortens the prefix (on a character boundary) so that prefix + rest fits one component.
std::string fitPrefix(std::string prefix, size_t restBytes) {
    const size_t room = restBytes < kMaxNameBytes ? kMaxNameBytes - restBytes : 0;
    if (prefix.size() <= room) return prefix;
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(prefix[cut]) & 0xC0) == 0x80) --cut;
    prefix.resize(cut);
    return prefix;
}

std::string fourDigits(unsigned n) {
    char text[16];
    std::snprintf(text, sizeof(text), "%04u", n);
    return text;
}

// Numbered names stop here: a folder with a million exports of one name is broken.
constexpr unsigned kMaxNumber = 1000000;

int mediaTypeCode(const std::string& name, bool subtype, int previous) {
    static const std::map<std::string, int> kTypes = {
        {"video", 1}, {"photo", 0}, {"still", 0}, {"burst", 2}, {"timelapse", 3}};
    static const std::map<std::string, int> kSubtypes = {{"clip", 7}, {"edit", 8}, {"export", 9}};
    auto it = kTypes.find(name);
    if (it != kTypes.end()) return it->second;
    if (subtype && (it = kSubtypes.find(name)) != kSubtypes.end()) return it->second;
    return previous;
}

// One share request built from the page's share list.
struct ShareRequest {
    int destination = -1;
    std::string title, description, tags;
    int accessLevel = 0;
    ShareMediaRecord media;
};

// Elements are walked in order, each changing the current values; an element
// before the first one with a known "shareType" has no destination and is skipped.
bool readShareRequest(const JsonValue& list, ShareRequest* out) {
    static const std::map<std::string, int> kDestinations = {
        {"kavex", kShareKavex}, {"youtube", kShareYouTube}, {"facebook", kShareFacebook}};
    ShareRequest r;
    for (const JsonValue& element : list.GetArray()) {
        auto dest = kDestinations.find(clipText(&element, "shareType"));
        if (dest != kDestinations.end())
            r.destination = dest->second;
        if (r.destination < 0 || !element.IsObject()) continue;
        if (const JsonValue* v = clipMember(&element, "title"); v && v->IsString()) r.title = v->GetString();
        if (const JsonValue* v = clipMember(&element, "description"); v && v->IsString())
            r.description = v->GetString();
        if (const JsonValue* v = clipMember(&element, "activities"); v && v->IsString())
            r.tags = std::string(v->GetString()) + " ";
        r.accessLevel = shareLevelOf(clipText(&element, "accessLevel"), r.accessLevel);
        if (const JsonValue* tags = clipMember(&element, "tags"); tags && tags->IsArray()) {
            const bool youtube = r.destination == kShareYouTube;
            for (const JsonValue& tag : tags->GetArray())
                if (tag.IsString()) r.tags += (youtube ? "" : "#") + std::string(tag.GetString()) + (youtube ? "," : " ");
            if (r.destination == kShareFacebook) r.description += " " + r.tags;
        }
        if (const JsonValue* media = clipMember(&element, "media"); media && media->IsObject()) {
            r.media.zemi = clipText(media, "guid", r.media.zemi);
            r.media.mediaType = mediaTypeCode(clipText(media, "type"), false, r.media.mediaType);
            r.media.mediaSubtype = mediaTypeCode(clipText(media, "subtype"), true, r.media.mediaSubtype);
            const JsonValue* path = clipMember(media, "path");
            if (!path || !path->IsString()) path = clipMember(media, "file_path");
            if (path && path->IsString()) r.media.fileNames.push_back(path->GetString());
            if (r.media.fileNames.size() == 1 && endsWithMp4(r.media.fileNames[0])) r.media.mediaType = 1;
        }
    }
    if (r.destination < 0) return false;
    *out = std::move(r);
    return true;
}

// Paths are bytes here and wire texts on the page (a folder's name need not be UTF-8):
// what comes in is turned back with jsonWireBytes, what goes out with jsonWireText.
QString qText(const std::string& text) { return QString::fromStdString(KXMessageBus::jsonWireText(text)); }
// Paths here keep the platform's "/" separator: the source path, the exports
// path and the addresses are used as given, with only a trailing "/" removed.
std::string fromPage(const QString& text) { return KXMessageBus::jsonWireBytes(text.toStdString()); }

// Every missing folder of the path, named by its own bytes.
bool makeFolders(const std::string& folder) {
    std::unique_ptr<KavexFileManager> files(newFileManager());
    bool isFolder = false;
    return files->createFolder(makeFileURI(folder)) || (files->pathExists(makeFileURI(folder), &isFolder) && isFolder);
}

}  // namespace

QtClipnShare::QtClipnShare(QWebFrame* frame, KXMsgBus* bus)
    : KavexJSInteropQt(frame, "KavexClipnShare"),
      m_workers(std::make_unique<KXMsgBusClientWorkerManager>(bus, bus ? bus->getClientId() : std::string())),
      m_lastPercentage(std::numeric_limits<double>::quiet_NaN()),
      m_lastNumerator(std::numeric_limits<double>::quiet_NaN()) {
    m_workers->attach(nullptr, std::string());
}

QtClipnShare::~QtClipnShare() {
    // No callback may reach this object once its members start to go.
    m_workers.reset();
    std::lock_guard<std::mutex> lock(m_jobMutex);
    m_jobs.clear();
}

void QtClipnShare::setMediaService(KXMediaServiceInterface* media) { m_media = media; }
void QtClipnShare::setShareService(ShareServiceInterface* share) { m_share = share; }
void QtClipnShare::setAnalyticsProxy(AnalyticsMsgBusProxy* analytics) { m_analytics = analytics; }

size_t QtClipnShare::runningJobs() const {
    std::lock_guard<std::mutex> lock(m_jobMutex);
    return m_jobs.size();
}

void QtClipnShare::ClipnShare(QString jsonData) {
    const std::string text = fromPage(jsonData);
    rapidjson::Document request;
    // An ignored request is logged: the page hears nothing of it otherwise.
    if (!parseClipJson(text, &request) || !request.IsObject()) {
        KX_LOG_ERROR("QtClipnShare::ClipnShare: the request is not a JSON object\n");
        return;
    }
    const JsonValue* exportInfo = clipMember(&request, "exportInfo");
    if (!exportInfo || !exportInfo->IsObject()) {
        KX_LOG_ERROR("QtClipnShare::ClipnShare: the request has no \"exportInfo\" object\n");
        return;
    }
    // A still carries the time its frame was taken.
    const ExportFacts facts = readExportFacts(*exportInfo);
    if (facts.format == "single_jpeg") {
        JsonValue* preset = const_cast<JsonValue*>(clipMember(exportInfo, "export_preset"));
        const std::string when =
            captureTimeOf(facts.sourcePath, facts.pointInSeconds + facts.stillPosition * facts.totalSeconds);
        if (preset && preset->IsObject() && !clipMember(preset, "date_time_original") && !when.empty())
            preset->AddMember("date_time_original",
                              JsonValue(when.c_str(), static_cast<rapidjson::SizeType>(when.size()), request.GetAllocator()),
                              request.GetAllocator());
    }
    JobRecord job;
    job.exportText = prettyJson(exportInfo);
    job.shareText = prettyJson(clipMember(&request, "shareInfo"));
    job.exportSource = clipText(&request, "exportSource");
    job.sourceZemi = clipText(&request, "sourceZemi");
    job.sourcePath = facts.sourcePath;

    JsonValue* analytics = nullptr;
    if (auto it = request.FindMember("analyticsInfo"); it != request.MemberEnd()) analytics = &it->value;
    const std::string pageSession = clipText(analytics, "session_id");
    AnalyticsMsgBusProxy* proxy = m_analytics;
    // The job keeps the session id that its later reports go under.
    if (proxy && pageSession.empty() && analytics && analytics->IsObject()) {
        const std::string session = proxy->newUuidText();
        JsonValue value(session.c_str(), static_cast<rapidjson::SizeType>(session.size()), request.GetAllocator());
        if (auto it = analytics->FindMember("session_id"); it != analytics->MemberEnd())
            it->value = value;
        else
            analytics->AddMember("session_id", value, request.GetAllocator());
    }
    job.analyticsText = prettyJson(analytics);

    // Recorded before the job goes out, so its first status finds it.
    std::string recorded;
    const std::string jobId = m_workers->doWork("exporter_worker", job.exportText, "doWork", 50, this,
                                                [&](const std::string& id) {
                                                    std::lock_guard<std::mutex> lock(m_jobMutex);
                                                    m_jobs[id] = job;
                                                    recorded = id;
                                                });
    if (jobId.empty()) {
        // The page would otherwise wait for a job that never ran.
        KX_LOG_ERROR("QtClipnShare::ClipnShare: the export job could not be sent\n");
        {
            std::lock_guard<std::mutex> lock(m_jobMutex);
            m_jobs.erase(recorded);
        }
        kxpage::emitOnOwnThread(this, &QtClipnShare::TranscodeFailed, qText(job.exportText));
        return;
    }
    reportExportStart(job, pageSession);
}

void QtClipnShare::reportExportStart(const JobRecord& job, const std::string& pageSession) {
    AnalyticsMsgBusProxy* proxy = m_analytics;
    if (!proxy) return;
    rapidjson::Document analytics;
    if (!parseClipJson(job.analyticsText, &analytics)) analytics.SetObject();
    const AnalyticsFacts a = readAnalyticsFacts(&analytics);
    const bool story = a.origin == kStoryOrigin;
    if (story) {
        const JsonValue* sources = clipMember(&analytics, "sources");
        if (sources && sources->IsArray())
            for (const JsonValue& s : sources->GetArray()) {
                const int64_t size = numberInText(clipText(&s, "file_size"));
                proxy->reportStorySaveFile(pageSession, clipText(&s, "media_id"), clipText(&s, "height") + "P",
                                           clipText(&s, "duration"), static_cast<uint64_t>(size > 0 ? size : 0),
                                           clipText(&s, "fps"),
                                           static_cast<int32_t>(numberInText(clipText(&s, "moment_count"))),
                                           clipText(&s, "type"));
            }
    }
    const ExportFacts f = readExportFacts(job.exportText);
    const OverlayFlags& o = a.flags;
    if (f.format == "single_jpeg") {
        const std::string resolution = std::to_string(int64_t(f.width) * f.height / 1000000) + "MP";
        if (!story)
            proxy->reportSaveContentStart(a.session, job.sourceZemi, "photo", "", "", "", resolution,
                                          dimensionsText(f), "", "", uint64_t(0), int32_t(0), o.enabled,
                                          o.speedometer, o.gplot, o.speedChart, o.whiteMap, o.statBox, o.logo);
    } else if (f.format == "mp4") {
        const std::string bitRate = f.videoBitRate > 0 ? std::to_string(static_cast<long long>(f.videoBitRate)) : "";
        const double estimate = f.durationSeconds * (f.videoBitRate + 150000) / 8;
        const uint64_t size = estimate > 0 && estimate < 1.8e19 ? static_cast<uint64_t>(estimate) : 0;
        if (!story)
            proxy->reportSaveContentStart(a.session, job.sourceZemi, "video", "", "video", durationText(f.durationSeconds),
                                          std::to_string(f.height) + "p", dimensionsText(f), frameRateText(f), bitRate,
                                          size, int32_t(0), o.enabled, o.speedometer, o.gplot, o.speedChart,
                                          o.whiteMap, o.statBox, o.logo);
    }
}

bool QtClipnShare::takeJob(const std::string& jobId, JobRecord* record) {
    std::lock_guard<std::mutex> lock(m_jobMutex);
    auto it = m_jobs.find(jobId);
    if (it == m_jobs.end()) return false;
    *record = std::move(it->second);
    m_jobs.erase(it);
    return true;
}

void QtClipnShare::onJobProgress(const std::string&, double numerator, double denominator) {
    const double fraction = numerator / denominator;
    if (!std::isfinite(fraction)) return;
    const double percentage = std::round(fraction * 100);
    const bool finished = numerator == denominator && numerator != m_lastNumerator;
    const bool moved = percentage != m_lastPercentage &&
                       (std::fmod(percentage, 2) == 0 || percentage < m_lastPercentage - 1);
    if (!finished && !moved) return;
    m_lastPercentage = percentage;
    m_lastNumerator = numerator;
    kxpage::emitOnOwnThread(this, &QtClipnShare::TranscodeProgress, percentage, 100);
}

void QtClipnShare::onJobStatus(const std::string& jobId, int status) {
    using namespace KXMessageBus::Worker;
    if (status != kJobSucceeded && status != kJobCancelled && status != kJobFailed) return;
    JobRecord job;
    if (!takeJob(jobId, &job)) return;  // not a job of this object
    if (status == kJobSucceeded) {
        jobDone(job);
        return;
    }
    if (status == kJobFailed) {
        // The page hears of the failure without the job: the log ties it to the worker's own log.
        KX_LOG_INFO("QtClipnShare: export job %s ended with status %d\n", jobId.c_str(), status);
        kxpage::emitOnOwnThread(this, &QtClipnShare::TranscodeFailed, qText(job.exportText));
    }
    AnalyticsMsgBusProxy* proxy = m_analytics;
    const AnalyticsFacts a = readAnalyticsFacts(job.analyticsText);
    if (proxy && a.hasOrigin && a.hasSession && a.origin == kStoryOrigin)
        proxy->reportStorySaveError(a.session, std::to_string(status));
}

void QtClipnShare::reportExportDone(const JobRecord& job) {
    AnalyticsMsgBusProxy* proxy = m_analytics;
    if (!proxy || job.analyticsText.empty()) return;
    const AnalyticsFacts a = readAnalyticsFacts(job.analyticsText);
    const OverlayFlags& o = a.flags;
    if (a.origin != kStoryOrigin) {
        proxy->reportSaveContentFinish(a.session, job.sourceZemi, o.enabled, o.speedometer, o.gplot, o.speedChart,
                                       o.whiteMap, o.statBox, o.logo);
        return;
    }
    const ExportFacts f = readExportFacts(job.exportText);
    proxy->reportStorySaveFinish(a.session, std::to_string(f.height) + "P", dimensionsText(f),
                                 durationText(f.durationSeconds), frameRateText(f), a.musicTitle, a.musicDuration,
                                 static_cast<int32_t>(numberInText(a.totalMoments)), fileSizeOf(f.filePath),
                                 a.outroUsed);
}

void QtClipnShare::jobDone(const JobRecord& job) {
    using namespace TessarinQuickTime64Atom;
    reportExportDone(job);
    const ExportFacts f = readExportFacts(job.exportText);
    const std::string& path = f.filePath;
    KXMessageBus::MediaService::KXMsgAddMediaReq request;
    request.setPath(path);
    if (f.currentDate) {
        const uint32_t now = movieTimeNow();
        QuickTimeFileSetTimes(path, now, now);
    } else {
        // A clip was made when its first frame was: its source's creation and its start in it.
        uint32_t creation = 0, modification = 0;
        const double start = f.pointInSeconds > 0 && f.pointInSeconds < 4e9 ? std::floor(f.pointInSeconds) : 0;
        bool ownTime = false;
        if (endsWithMp4(path) && !job.sourcePath.empty() &&
            QuickTimeFileGetTimes(job.sourcePath, &creation, &modification) == 0 && creation != 0 && modification != 0)
            ownTime = QuickTimeFileSetTimes(path, static_cast<uint32_t>(std::min<double>(creation + start, 4294967295.0)),
                                            modification) == 0;
        // After the header rewrite, which would otherwise leave its own time.
        if (!job.sourcePath.empty()) copyModificationTime(job.sourcePath, path);
        // The library dates a file by its sibling's date: only right while the export begins with
        // its source. One that begins later (a trimmed clip, a frame from within) and carries that
        // time itself is dated by its own first frame.
        const double firstFrame = endsWithMp4(path) ? start : f.pointInSeconds + f.stillPosition * f.totalSeconds;
        if (!endsWithMp4(path)) ownTime = f.stillTimeSet;
        if (ownTime && firstFrame >= 1) {
            // No sibling: the library takes the file's own date.
        } else if (!job.sourceZemi.empty()) {
            request.setSiblingzemi(job.sourceZemi);
        } else {
            request.setSiblingpath(job.sourcePath);
        }
    }
    if (endsWithMp4(path)) {
        request.setType("video");
        request.setSubtype(job.exportSource == "veduviruvuz" ? "edit" : "clip");
    } else {
        request.setType("photo");
        request.setSubtype("export");
    }
    if (KXMediaServiceInterface* media = m_media)
        media->sendMessage(&request);
    else  // the exported file would otherwise be missing from the library without a word
        KX_LOG_WARNING("QtClipnShare: no media service; %s is not added to the library\n", path.c_str());

    ShareServiceInterface* share = m_share;
    rapidjson::Document shares;
    ShareRequest r;
    if (!share || !parseClipJson(job.shareText, &shares) || !shares.IsArray() || shares.Empty() ||
        !readShareRequest(shares, &r))
        return;
    r.media.rotation = "none";
    share->enqueueFileForShare(r.destination, r.media, r.title, r.description, r.tags, "", "", r.accessLevel,
                               UploadCallbacks(), 0, "");
}

void QtClipnShare::CancelExport() {
    std::vector<std::string> ids;
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        for (const auto& kv : m_jobs) ids.push_back(kv.first);
    }
    for (const std::string& id : ids) m_workers->cancelWork(id);
}

QString QtClipnShare::GetExportFilePath(QString exportsPath, QString fileName, QString inFileExtension) {
    std::string base = fromPage(exportsPath);
    if (!base.empty() && base.back() == '/') base.pop_back();
    // Without an exports folder the dated folders would be made at the filesystem's root.
    if (base.empty()) {
        KX_LOG_ERROR("QtClipnShare::GetExportFilePath: no exports folder given\n");
        return QString();
    }
    const std::string folder = base + "/" + QDate::currentDate().toString("yyyy-MM-dd").toStdString() + "/clips/";
    if (!makeFolders(folder))
        KX_LOG_ERROR("QtClipnShare::GetExportFilePath: cannot create %s\n", folder.c_str());
    const std::string extension = safeNamePart(inFileExtension.toStdString(), kDefaultExtension);
    const std::string prefix = fitPrefix(safeNamePrefix(fromPage(fileName), kDefaultPrefix), extension.size() + 7);
    for (unsigned n = 1; n < kMaxNumber; ++n) {
        const std::string candidate = folder + prefix + fourDigits(n) + extension;
        if (!pathTaken(candidate)) return qText(candidate);
    }
    KX_LOG_ERROR("QtClipnShare::GetExportFilePath: no free name in %s\n", folder.c_str());
    return QString();
}

QString QtClipnShare::GetExportFilePathFromURL(QString url, QString fileName, QString inFileExtension,
                                               QString jsRequestId, bool createFolder) {
    const std::string text = fromPage(url);
    const size_t slash = text.rfind('/');
    // Without a folder the file would go to the program's current folder; the page still gets its answer.
    if (slash == std::string::npos) {
        KX_LOG_ERROR("QtClipnShare::GetExportFilePathFromURL: \"%s\" names no folder\n", text.c_str());
        kxpage::emitOnOwnThread(this, &QtClipnShare::ExportPathReady, QString(), jsRequestId);
        return QString();
    }
    const std::string folder = text.substr(0, slash + 1);
    // The folder of the address, not its file name as a folder: a folder of
    // that name would stand where the file is to go.
    if (createFolder) makeFolders(text.substr(0, slash));
    std::string ownName = text.substr(slash + 1);
    if (size_t dot = ownName.rfind('.'); dot != std::string::npos) ownName.resize(dot);
    const std::string extension = safeNamePart(inFileExtension.toStdString(), kDefaultExtension);
    const std::string prefix = fitPrefix(
        safeNamePrefix(fileName.isEmpty() ? ownName : fromPage(fileName), kDefaultPrefix), extension.size() + 12);
    std::string candidate = folder + prefix + extension;
    for (unsigned n = 1; pathTaken(candidate) && n < kMaxNumber; ++n)
        candidate = folder + prefix + "-" + fourDigits(n) + extension;
    const QString answer = qText(candidate);
    kxpage::emitOnOwnThread(this, &QtClipnShare::ExportPathReady, answer, jsRequestId);
    return answer;
}

void QtClipnShare::GetUnusedFileName(QString requestedPath) {
    const std::string text = fromPage(requestedPath);
    const size_t slash = text.rfind('/');
    // Without a folder the name would be looked for at the filesystem's root; the page is answered with
    // an empty name rather than left waiting.
    if (slash == std::string::npos) {
        KX_LOG_ERROR("QtClipnShare::GetUnusedFileName: \"%s\" names no folder\n", text.c_str());
        kxpage::emitOnOwnThread(this, &QtClipnShare::UnusedFileNameReady, QString("{ \"unusedFileName\": \"\" }"));
        return;
    }
    const std::string folder = text.substr(0, slash + 1);
    const std::string name = text.substr(slash + 1);
    // Without a "." the whole name is the base.
    const size_t dot = name.rfind('.');
    const std::string extension =
        dot == std::string::npos ? std::string() : safeNamePart(name.substr(dot), std::string());
    std::string base = safeNamePrefix(dot == std::string::npos ? name : name.substr(0, dot), kDefaultPrefix);
    base = fitPrefix(base, extension.size() + 8);
    makeFolders(folder);
    std::string candidate = base + extension;
    for (unsigned n = 1; pathTaken(folder + candidate) && n < kMaxNumber; ++n)
        candidate = base + "-" + std::to_string(n) + extension;
    // The answer's own spacing; the name goes through the JSON writer, so a
    // quote in it cannot end the text.
    rapidjson::StringBuffer quoted;
    rapidjson::Writer<rapidjson::StringBuffer> writer(quoted);
    writer.String(candidate.c_str(), static_cast<rapidjson::SizeType>(candidate.size()));
    const std::string answer = std::string("{ \"unusedFileName\": ") + quoted.GetString() + " }";
    kxpage::emitOnOwnThread(this, &QtClipnShare::UnusedFileNameReady, QString::fromStdString(answer));
}

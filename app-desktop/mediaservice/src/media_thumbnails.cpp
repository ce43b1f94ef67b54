// Pictures and derived files of library items: in-process pictures of photos
// and videos, exporter jobs where those fail, export-worker transcodes, and
// the derivative requests built on them. Every job is waited for under its
// own id.
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app-desktop/mediaservice/export_job.h"
#include "app-desktop/mediaservice/media_service.h"
#include "app-desktop/mediaservice/photo_thumbnailer.h"
#include "app-desktop/mediaservice/video_thumbnailer.h"
#include "app-desktop/mediaservice/zemi/media_metadata.h"
#include "app-desktop/mediaservice/zemi/zemi.h"
#include "record_text.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/export_status.h"
#include "sdk-core/msgbus/worker_manager.h"
#include "jpeg_file.h"
#include "thumbnail_responder.h"

using namespace KXMessageBus;
using namespace KXMessageBus::MediaService;
namespace fs = std::filesystem;

namespace {

using mediaservice_detail::recordFrom;
using mediaservice_detail::recordText;

constexpr int kMaxSide = 8192;
constexpr const char* kWorkerComponent = "exporter_worker";

bool nonEmptyFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

std::string localPath(const std::string& url) { return url.compare(0, 7, "file://") == 0 ? url.substr(7) : url; }

std::string positionName(const std::string& name, double position) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "_%.6f_270x480.jpg", position);
    return name + buf;
}

std::string sizeName(const std::string& name, int height, int width, const char* extension) {
    return name + "_" + std::to_string(height) + "x" + std::to_string(width) + extension;
}

bool unturned(const std::string& rotation) { return rotation.empty() || rotation == "none"; }

// A side of 0 or less is no picture (a request without a size gives 0); above
// 8192 one picture's scaling buffers would take hundreds of megabytes.
bool sizeOk(int height, int width) { return height > 0 && width > 0 && height <= kMaxSide && width <= kMaxSide; }

KXSerializableThumbnail thumbnailRecord(const std::string& path, double position) {
    KXSerializableThumbnail t;
    t.setUrl(path);
    t.setPosition(position);
    t.setWidth(480);
    t.setHeight(270);
    return t;
}

}  // namespace

bool KXMediaService::safeCacheName(const std::string& name) const {
    // Names come from the database and the bus; they must stay one file of the cache folder.
    if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
        KX_LOG_ERROR("KXMediaService: \"%s\" cannot name a file of the cache folder\n", name.c_str());
        return false;
    }
    std::error_code ec;
    fs::create_directories(m_cacheFolder, ec);
    return true;
}

// The picture writers say "disk full" with the code the add answers for it.
static_assert(mediaservice_detail::kPictureDiskFull == KXMediaService::kThumbnailsDiskFull, "one disk-full code");

int KXMediaService::makePictureInProcess(const std::string& source, const std::string& path, int width, int height,
                                         double position) const {
    if (PhotoThumbnailer::looksLikeJpeg(source)) return PhotoThumbnailer::createThumbnail(source, path, width, height);
    VideoThumbnailer grabber(width, height);
    int rc = grabber.open(source);
    if (rc == 0) rc = grabber.createThumbnailAt(path, position);
    return rc;
}

namespace {

// An export never replaces a file: a picture made again first goes from the service's own cache.
void removeOldOutputs(const HeadlessExportJobber& job) {
    if (!job.exportPath.empty()) ::unlink(job.exportPath.c_str());
    for (const auto& e : job.cadenceEntries) ::unlink(e.path.c_str());
}

}  // namespace

int KXMediaService::runExporterJob(HeadlessExportJobber& job, std::chrono::milliseconds timeout, const char* logName) {
    // The service's render mode (1, the CPU) is set on each job rather than held: nothing changes it.
    job.renderMode = 1;
    removeOldOutputs(job);
    const std::string text = job.build();
    if (text.empty()) return -1;
    // Refused at once, not waited out for the whole deadline: nobody could answer.
    // The line tells this -1 from a refused size or name.
    if (!m_bus || !m_bus->getBus()) {
        KX_LOG_ERROR("KXMediaService: no bus connection for an exporter job of %s\n", job.sourcePath.c_str());
        return -1;
    }
    std::lock_guard<std::mutex> one(m_exportMutex);
    // Nobody would answer: one file must not hold every add behind it for the whole wait.
    if (m_exporter == ExporterState::Gone) {
        // The only trace of a picture refused because the exporter is gone.
        KX_LOG_WARNING("KXMediaService: no exporter service for the picture of %s\n", job.sourcePath.c_str());
        return -1;
    }
    const std::string jobId = m_jobPrefix + "_" + std::to_string(m_nextJob++);
    m_results.expect(jobId);
    if (logName) KX_LOG_INFO("%s(): jsonJob %s\n", logName, text.c_str());
    // A job id of its own per request, not one shared id: the wait loops until
    // a code for the current job arrives, so a late status of an earlier job
    // cannot end the next one.
    KXExport::KXMsgExport message;
    message.setJobID(jobId);
    message.setJSON(text);
    // A job that never went out ends now rather than waiting out its deadline;
    // the line tells this -1 from the others.
    if (m_bus->publishMessage(&message, false, 2) != 0) {
        m_results.forget(jobId);
        KX_LOG_ERROR("KXMediaService: exporter job %s not sent\n", jobId.c_str());
        return -1;
    }
    const int rc = m_results.wait(jobId, std::chrono::steady_clock::now() + timeout);
    if (rc == JobResults::kTimedOut) {
        m_bus->log("timed out waiting for thumb");
        if (m_workers) m_workers->removeJob(jobId);
    }
    return rc;
}

void KXMediaService::onExporterPresence(const KXMessageBus::JsonItem& presence) {
    const KXMessageBus::JsonItem* flag = presence.isObject() ? presence.find("present") : nullptr;
    const bool present = flag && flag->kind() == KXMessageBus::JsonKind::True;
    m_exporter = present ? ExporterState::There : ExporterState::Gone;
    // The jobs it had taken end now instead of at their time-out.
    if (!present) m_results.endWaits(m_jobPrefix + "_", -1);
}

void KXMediaService::onExporterStatus(const KXMessageBus::JsonItem& payload) {
    KXExport::KXMsgExportStatus status;
    if (!status.readJSON(&payload)) return;
    const int code = status.getStatus();
    // Only "done" (0) and "failed" (3) end a wait; the others change nothing.
    if (code != 0 && code != 3) return;
    // A status of a job nobody waits for (an earlier run's, or one given up) changes nothing.
    setThumbnailResult(status.getJobID(), code);
}

int KXMediaService::CreateThumbnail(const std::string& source, const std::string& name, int height, int width,
                                    const std::string& rotation, std::string* out) {
    // *out names a picture only once it is made: no caller reads it on a failure,
    // and a path kept then would name a file that is not there.
    out->clear();
    if (!sizeOk(height, width) || !safeCacheName(name)) return -1;
    const std::string path = cacheFilePath(sizeName(name, height, width, ".jpg"));
    // The exporter turns pictures; the in-process makers do not. An unturned
    // picture is made in process first: with an exporter job for each, every add
    // of a photo waited on the exporter, and without a running exporter each one
    // stalled the import for the job's whole deadline.
    int rc = unturned(rotation) ? makePictureInProcess(localPath(source), path, width, height, 0.5) : -1;
    // The exporter would write to the same full disk.
    if (rc != 0 && rc != kThumbnailsDiskFull) {
        HeadlessExportJobber job;
        job.height = height;
        job.width = width;
        job.setRotation(rotation);
        job.sourcePath = localPath(source);
        job.exportPath = path;
        rc = runExporterJob(job, m_exportTimeout, "KXMediaService::CreateThumbnail");
        // A job reported done whose picture is not there did not succeed.
        if (rc == 0 && !nonEmptyFile(path)) rc = 3;
    }
    if (rc == 0) *out = path;
    return rc;
}

int KXMediaService::CreateVideoThumbnails(const std::string& source, const std::string& name,
                                          std::vector<ThumbnailEntry>* out, const std::string& rotation) {
    out->clear();
    if (!safeCacheName(name)) return -1;
    static const double kPositions[] = {0.0, 0.25, 0.5, 0.75};
    VideoThumbnailer grabber(480, 270);
    std::vector<VideoThumbnailer::Picture> pictures;
    for (double position : kPositions) {
        pictures.push_back({cacheFilePath(positionName(name, position)), position});
        out->push_back({position, pictures.back().jpegPath});
    }
    int rc = grabber.open(localPath(source));
    if (rc == 0)
        for (int result : grabber.createThumbnails(pictures))
            if (rc == 0 || result == kThumbnailsDiskFull) rc = result;
    if (rc == 0 || rc == kThumbnailsDiskFull) return rc;
    // One exporter job makes the whole set instead.
    HeadlessExportJobber job;
    job.jobTemplate = HeadlessExportJobber::Template::VideoMultiJpeg;
    job.jobKind = HeadlessExportJobber::Kind::MultiFrame;
    job.height = 270;
    job.width = 480;
    job.setRotation(rotation);
    job.sourcePath = localPath(source);
    for (const auto& e : *out) job.cadenceEntries.push_back({e.position, e.path});
    rc = runExporterJob(job, m_fallbackTimeout, nullptr);
    for (const auto& e : *out)
        if (rc == 0 && !nonEmptyFile(e.path)) rc = 3;
    if (rc != 0) out->clear();
    return rc;
}

int KXMediaService::CreateRecordingThumbnails(const std::vector<std::string>& chapters, const std::string& name,
                                              std::vector<ThumbnailEntry>* out, double* seconds) {
    out->clear();
    *seconds = 0;
    if (chapters.empty() || !safeCacheName(name)) return -1;
    std::vector<double> lengths;
    for (const std::string& chapter : chapters) {
        KXMediaFileReaderMOV reader;
        double length = 0;
        if (reader.Open(localPath(chapter)) != 0 || reader.GetDuration(&length) != 0 || !(length > 0)) length = 0;
        lengths.push_back(length);
        *seconds += length;
    }
    if (!(*seconds > 0)) return 7;
    int rc = 0;
    for (double position : {0.0, 0.25, 0.5, 0.75}) {
        // The chapter that holds this point of the recording, and where in it.
        double at = position * *seconds;
        size_t i = 0;
        while (i + 1 < chapters.size() && at >= lengths[i]) at -= lengths[i++];
        const std::string path = cacheFilePath(positionName(name, position));
        // The picture takes its name only when whole: a failure leaves the earlier one.
        VideoThumbnailer grabber(480, 270);
        int made = grabber.open(localPath(chapters[i]));
        if (made == 0) made = grabber.createThumbnailAt(path, lengths[i] > 0 ? at / lengths[i] : 0.0);
        if (made != 0) {
            if (rc == 0) rc = made;
            continue;
        }
        out->push_back({position, path});
    }
    return rc;
}

int KXMediaService::CreateMultiThumbnailSet(const std::string& groupPath, const std::string& groupZemi,
                                            const std::string& rotation, std::vector<ThumbnailEntry>* out) {
    (void)groupPath;
    out->clear();
    if (!safeCacheName(groupZemi)) return -1;
    Media group;
    if (LookupMedia(groupZemi, &group) != 0) return -1;
    // Members newest first, the group's own picture last.
    MediaList list;
    for (auto& m : groupMembers(groupZemi))
        if (m.getZemi() != groupZemi) list.push_back(std::move(m));
    list.push_back(group);
    const int n = int(list.size());
    const int index[4] = {n - 1, int(std::lround(0.75f * float(n) - 1.0f)), int(std::lround(0.5f * float(n) - 1.0f)),
                          int(std::lround(0.25f * float(n) - 1.0f))};
    int last = -1;
    for (int k = 0; k < 4; ++k) {
        if (index[k] < 0 || index[k] >= n) break;
        const double position = 0.25 * k;
        const std::string source = localPath(list[size_t(index[k])].getUrl());
        const std::string path = cacheFilePath(positionName(groupZemi, position));
        // In process first, as for a single picture (CreateThumbnail says why).
        int rc = unturned(rotation) ? makePictureInProcess(source, path, 480, 270, 0.5) : -1;
        if (rc != 0) {
            HeadlessExportJobber job;
            job.height = 270;
            job.width = 480;
            job.setRotation(rotation);
            job.sourcePath = source;
            job.exportPath = path;
            rc = runExporterJob(job, m_exportTimeout, "KXMediaService::CreateMultiThumbnailSet");
            if (rc == 0 && !nonEmptyFile(path)) rc = 3;
        }
        // Only pictures that were made are listed: an entry for one that failed or
        // timed out would record a picture file that is not there. A set answers 0
        // when any was made, so that a group whose last picture failed keeps the
        // ones made; a stop sends no further job that nobody would wait for.
        if (rc == 0) out->push_back({position, path});
        last = rc;
        if (rc == JobResults::kStopping) break;
    }
    return out->empty() ? last : 0;
}

int KXMediaService::CreateTranscodeDerivative(const std::string& source, const std::string& name, int height,
                                              int width, std::string* out) {
    out->clear();
    if (!sizeOk(height, width) || !safeCacheName(name)) return -1;
    if (!m_workers) {
        KX_LOG_ERROR("KXMediaService::CreateTranscodeDerivative failed: no bus connection for export workers\n");
        return -1;
    }
    const std::string path = cacheFilePath(sizeName(name, height, width, ".mp4"));
    HeadlessExportJobber job;
    job.jobTemplate = HeadlessExportJobber::Template::Mp4;
    job.jobKind = HeadlessExportJobber::Kind::Transcode;
    job.height = height;
    job.width = width;
    job.renderMode = 1;
    job.sourcePath = localPath(source);
    job.exportPath = path;
    removeOldOutputs(job);
    const std::string text = job.build();
    if (text.empty()) return -1;
    const std::string jobId = m_workers->doWork(kWorkerComponent, text, "doWork", 100);
    if (jobId.empty()) return -1;
    // Registered before the job's status topics are watched, so no status is missed.
    m_results.expect(jobId);
    if (m_workers->addJobCallback(jobId, m_responder.get()) != 0) {
        m_results.forget(jobId);
        return -1;
    }
    // Waited for, not returned at once: the caller records the derivative on 0,
    // and a row for a file the worker has not finished (or will fail) would name
    // a movie that is not there. The line tells the worker's cancellation apart
    // from its own failure, which the caller's answer does not.
    int rc = m_results.wait(jobId, std::chrono::steady_clock::now() + m_transcodeTimeout);
    if (rc == JobResults::kTimedOut || rc == JobResults::kStopping) {
        KX_LOG_ERROR("KXMediaService::CreateTranscodeDerivative: job %s %s; cancelled\n", jobId.c_str(),
                     rc == JobResults::kTimedOut ? "timed out" : "abandoned at stop");
        m_workers->cancelWork(jobId);
        m_workers->removeJob(jobId);
    }
    if (rc == 0 && !nonEmptyFile(path)) rc = 3;
    if (rc == 0) *out = path;
    return rc;
}

int KXMediaService::LookupMedia(const std::string& zemiOrName, Media* out) {
    std::string text;
    const int rc = m_store->getMediaByZemiOrFilename(zemiOrName, &text);
    if (rc != 0) return rc;
    return recordFrom(text, out) ? 0 : -1;
}

void KXMediaService::CreateDerivative(const std::string& path, const std::string& parameters) {
    std::string zemi;
    ZEMICalculator calculator;
    calculator.Calculate(path, &zemi);
    std::string text;
    Media item;
    if (zemi.empty() || m_store->getMediaByZemiOrFilename(zemi, &text) != 0 || !recordFrom(text, &item) ||
        item.getUrl().empty()) {
        m_callback->onDerivativeResult(-1, "Could not find media in database");
        return;
    }
    rapidjson::Document params;
    params.Parse(parameters.c_str(), parameters.size());
    if (params.HasParseError() || !params.IsObject()) {
        m_callback->onDerivativeResult(-1, "Failed to provide json parameters");
        return;
    }
    // The first failure is the answer; later steps do not turn it into success.
    int code = -1;
    std::string message = "No derivative requested";
    bool failed = false;
    auto note = [&](int rc, const char* why) {
        if (failed) return;
        code = rc;
        message = rc == 0 ? "" : why;
        failed = rc != 0;
    };
    // A member that is a number, else 0 (which the picture and movie makers refuse).
    auto dimension = [](const rapidjson::Value& v, const char* key) {
        if (!v.IsObject()) return 0;
        auto it = v.FindMember(key);
        if (it == v.MemberEnd() || !it->value.IsNumber()) return 0;
        if (it->value.IsInt()) return it->value.GetInt();
        const double d = it->value.GetDouble();
        return d >= INT_MAX ? INT_MAX : d <= INT_MIN ? INT_MIN : static_cast<int>(d);
    };
    if (auto it = params.FindMember("thumb"); it != params.MemberEnd()) {
        std::string picture;
        const int rc = CreateThumbnail(item.getUrl(), zemi, dimension(it->value, "height"),
                                       dimension(it->value, "width"), item.getRotation(), &picture);
        if (rc != 0)
            note(rc, "Failed to create thumbnail");
        else
            note(m_store->addDerivative(text, picture, "thumb"), "Failed to add derivative to the database");
    }
    if (auto it = params.FindMember("transcode"); it != params.MemberEnd()) {
        std::string movie;
        const int rc = CreateTranscodeDerivative(item.getUrl(), zemi, dimension(it->value, "height"),
                                                 dimension(it->value, "width"), &movie);
        // Recorded only once its job has succeeded, under its own kind.
        if (rc != 0)
            note(rc, "Failed to create thumbnail");
        else
            note(m_store->addDerivative(text, movie, "transcode"), "Failed to add derivative to the database");
    }
    if (params.HasMember("copy")) {
        if (item.getUrl() == path)
            note(1, "media was original, derivative not added");
        else
            note(m_store->addDerivative(text, path, "copy"), "Failed to add derivative to the database");
    }
    m_callback->onDerivativeResult(code, message);
}

int KXMediaService::attachThumbnails(const std::string& source, const std::string& zemi, const std::string& type,
                                     const std::string& subtype, Media& media) {
    std::vector<ThumbnailEntry> entries;
    std::string single;
    int rc;
    if (type == "video")
        rc = CreateVideoThumbnails(source, zemi, &entries);
    else if (subtype == "timelapse" || subtype == "burst")
        rc = CreateMultiThumbnailSet(source, zemi, "none", &entries);
    else
        rc = CreateThumbnail(source, zemi, 270, 480, "none", &single);
    if (rc != 0) {
        KX_LOG_WARNING("KXMediaService: %s gets no pictures (%d)\n", source.c_str(), rc);
        return rc;
    }
    if (!single.empty()) entries.push_back({0, single});
    usePictures(entries, type, media);
    return 0;
}

void KXMediaService::usePictures(const std::vector<ThumbnailEntry>& entries, const std::string& type, Media& media) {
    std::vector<KXSerializableThumbnail> list;
    KXSerializableThumbnail main;
    bool haveMain = false;
    for (const auto& e : entries) {
        list.push_back(thumbnailRecord(e.path, e.position));
        // A video's main picture is its middle, anything else's its first.
        if ((e.position == 0 && !haveMain) || (e.position == 0.5 && type == "video")) {
            main = list.back();
            haveMain = true;
        }
    }
    if (haveMain) media.setThumbnail(main);
    media.setThumbnails(list);
}

/*
 * Turns a source photo, video or burst into an upload-ready file by handing a JSON job to an
 * "exporter_worker" over the message bus and blocking until that job ends. Transcode picks the job
 * kind, builds the text through HeadlessExportJobber and then waits; onJobStatus and onJobProgress
 * feed it from the bus, while cancel, pause and resume act on the same job. They share the current
 * job id, its status and the time of the last report, which are guarded by m_statusLock. After the
 * wait, a source with a camera metadata track is muxed with the export into a second file, and
 * that one becomes the result.
 */
#include "app-desktop/shareservice/share_transcoder.h"

#include <cJSON.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/mp4_muxer.h"
#include "quicktime/movie_atoms.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/text_utils.h"

namespace kxshare {

namespace {

// Whole milliseconds from now to the deadline, at least 1 while it lies ahead; 0 once it has passed.
int msUntil(std::chrono::steady_clock::time_point deadline) {
    // The clock is read once, so the check and the subtraction agree. Two separate readings could
    // straddle the deadline and give a negative rest.
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline)
        return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // The cast truncates, so 0.4 ms left becomes 0 and is raised to 1. Without that, Transcode
    // would read the 0 as an expired limit and give the job up early.
    return static_cast<int>(std::max<int64_t>(1, left));
}

std::string lowerText(std::string s) {
    // The cast to unsigned char is required: std::tolower is undefined for negative values, which
    // bytes above 127 in a UTF-8 path are where char is signed.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Takes the last three characters without looking for a dot: "clip.jpg" gives "jpg". A shorter
// string comes back whole, since substr with a wrapped-around start would throw.
std::string lastThree(const std::string& s) { return s.size() >= 3 ? s.substr(s.size() - 3) : s; }

// Only a source that carries the camera's metadata track is merged back: a
// merge without one would only copy the transcode.
bool hasCameraMetadataTrack(const std::string& source) {
    TessarinQuickTime64Atom::MovieAtom movie;
    // A source that cannot be read counts as having no track, so the caller keeps the plain export
    // instead of failing.
    if (movie.readFromFile(source) != 0)
        return false;
    std::vector<size_t> ranks;
    return movie.FindMetadataTracksByHandlerName("Kavex MET", &ranks) == 0 && !ranks.empty();
}

cJSON* addNumber(cJSON* object, const char* key, double value) {
    return cJSON_AddNumberToObject(object, key, value);
}

// Returns an unattached node that the caller owns until it is added to a document. The length is a
// fixed 14400 seconds, four hours, whatever the source really lasts.
cJSON* videoEntry(const std::string& path, const std::string& rotation) {
    cJSON* entry = cJSON_CreateObject();
    addNumber(entry, "version", 1);
    cJSON_AddStringToObject(entry, "type", "video");
    cJSON_AddStringToObject(entry, "file_path", path.c_str());
    addNumber(entry, "point_in_seconds", 0.0);
    addNumber(entry, "playback_duration_seconds", 14400);
    cJSON_AddStringToObject(entry, "terminal_point_edge_behavior", "clip");
    cJSON_AddStringToObject(entry, "cardinal_rotation", rotation.c_str());
    return entry;
}

// Describes one picture as an image sequence with a single path, shown for one second. The path
// sits in an array because the same entry type also carries the many files of a multishot job.
cJSON* stillEntry(const std::string& path, const std::string& rotation) {
    cJSON* entry = cJSON_CreateObject();
    addNumber(entry, "version", 1);
    cJSON_AddStringToObject(entry, "type", "still_image_set");
    cJSON* paths = cJSON_AddArrayToObject(entry, "file_path_sequence_explicit");
    cJSON_AddItemToArray(paths, cJSON_CreateString(path.c_str()));
    addNumber(entry, "frame_duration_seconds", 1);
    addNumber(entry, "point_in_seconds", 0.0);
    addNumber(entry, "playback_duration_seconds", 1.0);
    cJSON_AddStringToObject(entry, "terminal_point_edge_behavior", "clip");
    cJSON_AddStringToObject(entry, "cardinal_rotation", rotation.c_str());
    return entry;
}

// Takes ownership of entry, which is freed with the returned tree. The track is stored in an
// object under the key "0", not in an array, and buildJobText finds it again by that key.
cJSON* playlist(bool audio, cJSON* entry) {
    cJSON* list = cJSON_CreateObject();
    addNumber(list, "version", 1);
    cJSON* track = cJSON_CreateObject();
    addNumber(track, "version", 1);
    // The flag is written as the string "true" or "false", not as a JSON boolean; the presets
    // write their switches the same way.
    cJSON_AddStringToObject(track, "has_attached_audio_track", audio ? "true" : "false");
    cJSON* entries = cJSON_AddArrayToObject(track, "entries");
    cJSON_AddItemToArray(entries, entry);
    cJSON* tracks = cJSON_AddObjectToObject(list, "video_tracks");
    cJSON_AddItemToObject(tracks, "0", track);
    return list;
}

// The members every export preset starts with, in the order the exporter writes them.
cJSON* presetHead(const HeadlessExportJobber& job, int frameRate, int frameScale, double pointIn, const char* format) {
    cJSON* preset = cJSON_CreateObject();
    addNumber(preset, "version", 1);
    addNumber(preset, "height", job.height);
    addNumber(preset, "width", job.width);
    addNumber(preset, "frame_rate", frameRate);
    addNumber(preset, "frame_scale", frameScale);
    addNumber(preset, "point_in_normalized", pointIn);
    addNumber(preset, "audio_sample_rate", 48000);
    cJSON_AddStringToObject(preset, "export_format", format);
    return preset;
}

// The pair 1001 and 30000 expresses 29.97, as 30000 / 1001. jpegPreset reaches the same figure
// with 100 and 2997, so the scale is always the dividend.
cJSON* mp4Preset(const HeadlessExportJobber& job) {
    cJSON* preset = presetHead(job, 1001, 30000, 0, "mp4");
    cJSON* properties = cJSON_AddObjectToObject(preset, "export_format_properties");
    addNumber(properties, "version", 1);
    addNumber(properties, "video_bit_rate", job.bitrate);
    addNumber(properties, "gop_size", 30);
    cJSON_AddStringToObject(properties, "encoding_pixel_format", "yuv_420p");
    cJSON_AddStringToObject(properties, "encoding_preset_video", "very_fast");
    addNumber(properties, "audio_bit_rate", 192000);
    cJSON_AddStringToObject(preset, "quality", "export");
    cJSON_AddStringToObject(preset, "enable_telemetry_rendering", "true");
    cJSON_AddStringToObject(preset, "enable_ffmpeg_mp4_file_duration_patch", "true");
    cJSON_AddStringToObject(preset, "gil_runmode", gilRunModeName(job.gilMode));
    return preset;
}

// Passes 0.5 as the normalized in point where mp4Preset passes 0, so the picture is taken from
// halfway through the source rather than from its start.
cJSON* jpegPreset(const HeadlessExportJobber& job) {
    cJSON* preset = presetHead(job, 100, 2997, 0.5, "single_jpeg");
    cJSON_AddStringToObject(preset, "quality", "export");
    cJSON_AddStringToObject(preset, "enable_telemetry_rendering", "false");
    cJSON_AddStringToObject(preset, "enable_ffmpeg_mp4_file_duration_patch", "false");
    cJSON_AddStringToObject(preset, "gil_runmode", gilRunModeName(job.gilMode));
    return preset;
}

// cJSON_Print allocates the text, so it is copied and released here. A failed print yields an
// empty string, and the document itself stays with the caller.
std::string printJson(cJSON* document) {
    char* text = cJSON_Print(document);
    std::string out = text ? text : "";
    cJSON_free(text);
    return out;
}

// Removes the entries directly inside the folder and leaves subfolders with their contents in
// place. A folder that cannot be opened, for instance because it does not exist yet, is skipped
// silently.
void emptyFolder(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        // lstat judges a symbolic link as the link itself. A link to a directory is therefore
        // unlinked like a file, and what it points to is not touched.
        if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            unlink(path.c_str());
    }
    closedir(dir);
}

}  // namespace

// Maps the number kept in a job to the word its preset carries. 0 and any value outside 1 to 3
// give "autodetermine", so the result is never null.
const char* gilRunModeName(int mode) {
    switch (mode) {
    case 1:
        return "cpu";
    case 2:
        return "opengl";
    case 3:
        return "opencl";
    default:
        return "autodetermine";
    }
}

std::string TranscodeParameters::toString() const {
    // Only the first source is printed, and an empty list prints as nothing, because sources[0] on
    // an empty vector would be undefined.
    std::ostringstream out;
    out << "{\n\tHeight: " << Height << ",\n\tWidth: " << Width << ",\n\tBitrate: " << Bitrate
        << ",\n\tRotation: " << Rotation << ",\n\tTargetPath: " << TargetPath << ",\n\tMergePath: " << MergePath
        << ",\n\tTelemetryJSON: " << TelemetryJSON << ",\n\tFirst source: " << (sources.empty() ? "" : sources[0])
        << ",\n\tFramerateNumerator: " << FramerateNumerator << ",\n\tFramerateDenominator: "
        << FramerateDenominator << ",\n\tMultishot: " << Multishot << ",\n\tSourceMediaType: " << SourceMediaType
        << "\n}";
    return out.str();
}

std::string TranscodeResult::toString() const {
    return "{\n\tError: " + std::to_string(Error) + ",\n\tTargetFilepath: " + TargetFilepath +
           ",\n\tNativeTranscoderError: " + NativeTranscoderError + "\n}";
}

// Each job is built as a JSON document and its values set as members, so a
// path holding quotes or control characters stays one string value.
std::string HeadlessExportJobber::buildJobText() const {
    // A job needs at least one source and a destination. Checking first also makes the front()
    // call below valid.
    if (filePaths.empty() || exportPath.empty())
        return std::string();
    const std::string& first = filePaths.front();
    const bool jpegSource = lowerText(lastThree(first)) == "jpg";
    cJSON* document = cJSON_CreateObject();
    addNumber(document, "version", 1);
    // Only a still job with a JPEG source gets the image entry. A still taken from, say,
    // "clip.mp4" uses the video entry, and the JPEG preset then picks the frame.
    const bool stillOfJpeg = kind == kStill && jpegSource;
    cJSON_AddItemToObject(document, "playlist",
                          stillOfJpeg ? playlist(false, stillEntry(first, rotation))
                                      : playlist(true, videoEntry(first, rotation)));
    cJSON_AddStringToObject(document, "playlist_interpretation_method", "reinterpret");
    cJSON_AddStringToObject(document, "export_file_path", exportPath.c_str());
    cJSON_AddItemToObject(document, "export_preset", kind == kStill ? jpegPreset(*this) : mp4Preset(*this));

    // The track is looked up inside the finished document, so the edits below change the tree that
    // will be printed. The pointer is borrowed and must not be deleted separately.
    cJSON* track = cJSON_GetObjectItemCaseSensitive(
        cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(document, "playlist"), "video_tracks"),
        "0");
    if (attachTelemetry) {
        cJSON* entries = cJSON_GetObjectItemCaseSensitive(track, "entries");
        // cJSON_Parse returns null for invalid text, and the job is then built without telemetry.
        // A parsed tree has one owner: either the entry takes it or the else branch frees it, and
        // deleting null does nothing.
        cJSON* telemetry = cJSON_Parse(telemetryJSON.c_str());
        if (cJSON_IsArray(entries) && cJSON_GetArraySize(entries) > 0 && telemetry)
            cJSON_AddItemToObject(cJSON_GetArrayItem(entries, 0), "telemetry_entry", telemetry);
        else
            cJSON_Delete(telemetry);
    }
    // A multishot job starts out with the ordinary video entry, then swaps the audio flag and the
    // whole entries array. The replace calls free the old nodes, so pointers into the former
    // entries are invalid afterwards.
    if (kind == kMultishot) {
        cJSON_ReplaceItemInObjectCaseSensitive(track, "has_attached_audio_track", cJSON_CreateString("false"));
        cJSON* entry = cJSON_CreateObject();
        addNumber(entry, "version", 1);
        cJSON_AddStringToObject(entry, "type", "still_image_set");
        cJSON* paths = cJSON_AddArrayToObject(entry, "file_path_sequence_explicit");
        for (const std::string& path : filePaths)
            cJSON_AddItemToArray(paths, cJSON_CreateString(path.c_str()));
        addNumber(entry, "frame_scale_precise", 30000);
        // The file count selects the value set against 30000: 99 files give 15000, a ratio of 0.5,
        // while 100 files give 1001, a ratio of about 0.033.
        addNumber(entry, "frame_rate_precise", filePaths.size() < 100 ? 15000 : 1001);
        addNumber(entry, "point_in_seconds", 0);
        addNumber(entry, "playback_duration_seconds", 14400);
        cJSON_AddStringToObject(entry, "terminal_point_edge_behavior", "clip");
        cJSON_AddStringToObject(entry, "cardinal_rotation", rotation.c_str());
        cJSON* entries = cJSON_CreateArray();
        cJSON_AddItemToArray(entries, entry);
        cJSON_ReplaceItemInObjectCaseSensitive(track, "entries", entries);
    }
    const std::string text = printJson(document);
    cJSON_Delete(document);
    return text;
}

ShareTranscoderMsgBus::ShareTranscoderMsgBus(KXMsgBus* bus, std::string uploadFolder, int silenceLimitMs)
    : m_uploadFolder(std::move(uploadFolder)), m_silenceLimitMs(silenceLimitMs) {
    std::unique_ptr<KavexFileManager> files(newFileManager());
    if (m_uploadFolder.empty())
        m_uploadFolder = files->appDataDirectory()->getPath() + "/uploadtemp";
    // Leftovers of earlier runs are deleted here, before this object can start a job. Emptying the
    // folder later could remove an export that is still being written.
    emptyFolder(m_uploadFolder);
    m_workerManager = std::make_unique<KXMsgBusClientWorkerManager>(bus, "share");
    m_workerManager->attach(nullptr, std::string());
    files->createFolder(makeFileURI(m_uploadFolder));
    // The lambda holds its own copy of the folder path and creates a file manager for each query,
    // so it depends neither on this object nor on the local manager above.
    freeBytes = [folder = m_uploadFolder] {
        std::unique_ptr<KavexFileManager> manager(newFileManager());
        return manager->freeSpace(makeFileURI(folder));
    };
}

// The worker manager goes first, in the destructor body. The lock, the conditions and the job
// state are still alive then, should a report arrive while it shuts down.
ShareTranscoderMsgBus::~ShareTranscoderMsgBus() { m_workerManager.reset(); }

// Only the pointer is kept; the caller still owns the object. It must outlive any report in
// progress, because onJobProgress calls it after releasing the lock.
void ShareTranscoderMsgBus::setCallback(ShareTranscoderCallbackInterface* callback) { m_callback = callback; }

void ShareTranscoderMsgBus::clearCallback() { m_callback = nullptr; }

// Blocks the calling thread until the job ends. Error is 0 for a finished job, 1 for a cancelled
// one, 3 for a failed, unstarted or silent one, and 5 when the disk has too little room.
TranscodeResult ShareTranscoderMsgBus::Transcode(const TranscodeParameters& p) {
    static const char* name = "ShareTranscoderMsgBus::Transcode";
    KX_LOG_INFO("%s: params=\n%s", name, p.toString().c_str());
    TranscodeResult result;
    // The source size stands in for the unknown size of the export. Without a mediaFile only
    // kSpareBytes has to be free. The check comes before any job state or file is touched.
    const uint64_t size = p.mediaFile ? p.mediaFile->getFileSize() : 0;
    if (freeBytes() < size + kSpareBytes) {
        result.Error = 5;
        return result;
    }
    const std::string ext = lastThree(p.TargetPath);
    // Multishot wins over everything else. A nonzero SourceMediaType means video unless the target
    // is a JPEG: type 1 with "a.mp4" is a video job, type 1 with "a.jpg" a still.
    const int kind = p.Multishot != 0                                    ? HeadlessExportJobber::kMultishot
                     : p.SourceMediaType != 0 && ext != "jpg" && ext != "JPG" ? HeadlessExportJobber::kVideo
                                                                             : HeadlessExportJobber::kStill;
    HeadlessExportJobber job(kind);
    // Both names are relative to the upload folder. The worker writes target; merged comes into
    // being only if the metadata mux at the end runs.
    const std::string target = m_uploadFolder + "/" + p.TargetPath;
    const std::string merged = m_uploadFolder + "/" + p.MergePath;
    // The name was claimed with an empty file; an export never replaces a file, so it goes first.
    if (safePathComponent(p.TargetPath).value_or(std::string()) == p.TargetPath) ::unlink(target.c_str());
    job.exportPath = target;
    result.TargetFilepath = target;
    for (size_t i = 0; i < p.sources.size(); ++i) {
        job.filePaths.push_back(p.sources[i]);
        KX_LOG_INFO("%s: job.PushFilePath %d = %s", name, static_cast<int>(i), p.sources[i].c_str());
    }
    job.rotation = p.Rotation.empty() ? "none" : p.Rotation;
    // The two quarter turns are exchanged for each other, and width and height change places.
    // "ninety_degrees" at 1920 wide and 1080 high is sent as "two_hundred_seventy_degrees" with
    // width 1080 and height 1920. Other rotations pass unchanged.
    const bool quarter = job.rotation == "ninety_degrees" || job.rotation == "two_hundred_seventy_degrees";
    if (job.rotation == "ninety_degrees")
        job.rotation = "two_hundred_seventy_degrees";
    else if (job.rotation == "two_hundred_seventy_degrees")
        job.rotation = "ninety_degrees";
    job.height = quarter ? p.Width : p.Height;
    job.width = quarter ? p.Height : p.Width;
    if (kind == HeadlessExportJobber::kVideo) {
        KX_LOG_INFO("%s: Video job, force OpenGL", name);
        m_gilMode = 2;
    }
    job.gilMode = m_gilMode;
    job.bitrate = p.Bitrate;
    job.telemetryJSON = p.TelemetryJSON;

    // Held to the end, so one job runs at a time, as the members describe a single job. It must be
    // taken before m_statusLock: a second caller then waits here without blocking the reports and
    // the cancel of the first.
    gcore::AutoLock transcodeLock(m_transcodeLock);
    // Held across doWork as well, so a very quick status from another thread waits until
    // m_currentJobId is set. Otherwise it would not match the id and would be dropped.
    gcore::AutoLock lock(m_statusLock);
    m_jobStatus = 0;
    m_finalStatus = false;
    m_lastReportedPercent = 0;
    const std::string text = job.buildJobText();
    KX_LOG_INFO("%s: startJob = %s", name, text.c_str());
    // Registered for the job by doWork itself, before the job goes out: progress
    // is not retained, so a report the worker sends before the job's topics are
    // subscribed (addJobCallback after doWork) would be lost for good.
    m_currentJobId = m_workerManager->doWork("exporter_worker", text, "doWork", 100, this);
    // A job that never went out can never report: it fails now, and the log says
    // why, instead of the transcode waiting for a status that cannot come.
    if (m_currentJobId.empty()) {
        KX_LOG_ERROR("%s: the export job could not be started\n", name);
        // Status 3 is the same code a failing worker reports, and the final flag makes the wait
        // loop below end without a single pass.
        m_jobStatus = 3;
        m_finalStatus = true;
    }
    // A worker that died never reports: after a long silence the job is given up.
    m_lastHeard = std::chrono::steady_clock::now();
    while (!m_finalStatus) {
        // Reports move m_lastHeard without waking this thread, so the rest is worked out anew on
        // each pass. With a limit of 1000 ms and a report at 700 ms, the wake-up at 1000 ms finds
        // 700 ms left and waits on.
        const int left = msUntil(m_lastHeard + std::chrono::milliseconds(m_silenceLimitMs));
        if (left > 0) {
            // The wait releases m_statusLock, which is what lets onJobStatus, onJobProgress and
            // cancel run meanwhile. A wake-up proves nothing by itself, so the loop tests the flag
            // again.
            m_statusChanged.timedWait(m_statusLock, left);
            continue;
        }
        KX_LOG_ERROR("%s: job %s silent for %d ms; given up\n", name, m_currentJobId.c_str(), m_silenceLimitMs);
        m_workerManager->cancelWork(m_currentJobId);
        m_workerManager->removeJob(m_currentJobId);
        m_jobStatus = 3;
        m_finalStatus = true;
    }
    result.Error = m_jobStatus;

    if (!p.MergePath.empty() && !p.sources.empty() && hasCameraMetadataTrack(p.sources.front())) {
        // The time range runs from 0 to the largest double, so no end time limits the merge.
        const int rc = MP4MuxerCGIBin(target, p.sources.front(), merged, std::set<int>{1, 2, 3}, 0.0,
                                      std::numeric_limits<double>::max());
        if (rc == 0) {
            // On success the media file is given the bare MergePath name while the result carries
            // the full path. The plain export is deleted only now, since after a failed mux it is
            // still the file to upload.
            if (p.mediaFile)
                p.mediaFile->setUploadPath(p.MergePath);
            result.TargetFilepath = merged;
            unlink(target.c_str());
        } else {
            // Said so the un-merged upload is explained: the mux failed.
            KX_LOG_INFO("%s: no metadata track merged (%d)\n", name, rc);
        }
    }
    KX_LOG_INFO("%s: transcodeReturn = %s", name, result.toString().c_str());
    return result;
}

// Returns 3 if the request could not be sent and 0 otherwise, even when the worker has not
// confirmed. Transcode itself returns separately, once the final flag is set.
int ShareTranscoderMsgBus::cancel() {
    gcore::AutoLock lock(m_statusLock);
    const int sent = m_workerManager->cancelWork(m_currentJobId);
    m_jobStatus = 1;
    // No confirmation can follow a request that was not sent, so Transcode is released here with
    // status 1 instead of sitting out the silence limit.
    if (sent != 0) {
        m_finalStatus = true;
        m_statusChanged.broadcast();
        return 3;
    }
    // The deadline is fixed once, so early wake-ups cannot stretch the two seconds. Waiting
    // releases m_statusLock, without which onJobStatus could never deliver the end of the job.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    for (int left = msUntil(deadline); !m_finalStatus && left > 0; left = msUntil(deadline))
        m_jobEnded.timedWait(m_statusLock, left);
    // With no answer in time the request is sent once more, and the method returns without waiting
    // again.
    if (!m_finalStatus)
        m_workerManager->cancelWork(m_currentJobId);
    return 0;
}

// Any nonzero answer of the worker manager is folded into 3, the failure code cancel uses too;
// resume follows the same rule.
int ShareTranscoderMsgBus::pause() {
    gcore::AutoLock lock(m_statusLock);
    return m_workerManager->pauseWork(m_currentJobId) == 0 ? 0 : 3;
}

int ShareTranscoderMsgBus::resume() {
    gcore::AutoLock lock(m_statusLock);
    return m_workerManager->resumeWork(m_currentJobId) == 0 ? 0 : 3;
}

void ShareTranscoderMsgBus::onJobStatus(const std::string& jobId, int status) {
    gcore::AutoLock lock(m_statusLock);
    // A late status of an earlier job must not end the one now waiting.
    if (jobId != m_currentJobId)
        return;
    m_lastHeard = std::chrono::steady_clock::now();
    // Only 0, 1 and 3 end a job. Any other value, such as 2, merely proves that the worker is
    // alive, which the line above has already recorded.
    if (status != 0 && status != 1 && status != 3)
        return;
    m_jobStatus = status;
    m_finalStatus = true;
    m_workerManager->removeJob(m_currentJobId);
    // Two conditions are signalled because two threads may be waiting: Transcode on
    // m_statusChanged and cancel on m_jobEnded. Both need m_finalStatus set beforehand.
    m_statusChanged.broadcast();
    m_jobEnded.broadcast();
}

void ShareTranscoderMsgBus::onJobProgress(const std::string& jobId, double done, double total) {
    ShareTranscoderCallbackInterface* callback = nullptr;
    {
        // Each job throttles its own reports from 0, not from a process-wide
        // last percentage: one left by the previous job would swallow the
        // next job's first reports near it (an earlier issue asked for this;
        // ProgressIsThrottledPerJob pins it). A job that is no longer the
        // current one reports nothing, and a report without a total has no
        // percentage.
        gcore::AutoLock lock(m_statusLock);
        if (jobId != m_currentJobId)
            return;
        // Set before the total is checked, so even a report without a percentage keeps the job
        // from being given up.
        m_lastHeard = std::chrono::steady_clock::now();
        if (total <= 0)
            return;
        const double percent = std::round(done / total * 100.0);
        const double last = m_lastReportedPercent;
        callback = m_callback.load();
        // Rising progress passes on even percentages only: after 2, a 3 is dropped and a 4 goes
        // out. An odd value passes only when it falls by more than 1, as from 10 to 7. A first
        // report of 0 equals the starting value and is dropped.
        if (!callback || percent == last || (std::fmod(percent, 2.0) != 0.0 && last - percent <= 1))
            return;
        m_lastReportedPercent = percent;
    }
    // Called with the lock released, so a slow receiver does not hold up status reports, and the
    // receiver may itself call pause or resume, which take that lock.
    callback->onTranscodeProgress(done, total);
}

}  // namespace kxshare

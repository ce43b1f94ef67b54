#include "media_folder_indexer.h"

#include <algorithm>
#include <chrono>

#include "app-desktop/mediafolderservice/camera_files.h"
#include "app-desktop/mediafolderservice/media_folder.h"
#include "app-desktop/mediaservice/zemi/camera_names.h"
#include "app-desktop/mediaservice/zemi/zemi.h"
#include "app-desktop/shareservice/media/kx_media.h"
#include "plugin/analytics/analytics_interface.h"
#include "plugin/proxies/media_proxy.h"
#include "quicktime/jpeg_reader.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/msgbus/json.h"
#include "sdk-core/platform/file_manager.h"

using KXMessageBus::jsonReadableText;
using KXMessageBus::KXMsgAlertNewRequest;
using KXMessageBus::KXMsgReturnCode;
using KXMessageBus::KXSerializableCallToAction;
using KXMessageBus::KXSerializableCallToActionArray;
using KXMessageBus::MediaService::KXMsgAddMediaReq;
using KXMessageBus::MediaService::KXMsgFolderContentsReq;
using KXMessageBus::MediaService::KXMsgFolderContentsResponseInfo;
using KXMessageBus::MediaService::KXMsgMediaRemoveRequest;
using KXMessageBus::MediaService::kAddDiskFullCode;
using KXMessageBus::MediaService::kAddDiskFullText;

namespace {

const char* const kWorker = "MediaFolder_Win::IndexAddFolderDoWork";

std::string lowerText(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

bool beginsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A local absolute path strictly below folder, with no "." or ".." step that
// could lead out of it. Empty, "http..." and other non-local URLs are not.
bool liesUnder(const std::string& url, const std::string& folder) {
    if (url.empty() || url[0] != '/') return false;
    const std::string prefix = folder == "/" ? folder : folder + "/";
    if (url.size() <= prefix.size() || url.compare(0, prefix.size(), prefix) != 0) return false;
    size_t start = prefix.size();
    while (start <= url.size()) {
        const size_t end = std::min(url.find('/', start), url.size());
        const std::string step = url.substr(start, end - start);
        if (step == "." || step == "..") return false;
        start = end + 1;
    }
    return true;
}

// The media service's answer to an add, or -1 without a media service.
KXMsgReturnCode addAndWait(MediaServiceMsgBusProxy* media, KXMsgAddMediaReq& request) {
    if (media) return media->addMediaAndWait(request);
    KXMsgReturnCode none;
    none.setCode(-1);
    none.setDebugMessage("No media service");
    return none;
}

// The library refused the add because its disk is full: the file is not in it, and the run stops there.
bool libraryDiskFull(const KXMsgReturnCode& outcome) {
    return outcome.getCode() == kAddDiskFullCode && outcome.getDebugMessage() == kAddDiskFullText;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash ? slash : 1);
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

KXSerializableCallToActionArray cancelAction() {
    KXSerializableCallToAction cta;
    cta.setReplyTopic(MediaFolderIndexer::kCancelTopic);
    KXSerializableCallToActionArray actions;
    actions.append(cta);
    return actions;
}

}  // namespace

// The media service's reason, or what its silence means.
static std::string whyNotAdded(const KXMsgReturnCode& outcome) {
    // -1: no answer came (the wait's own text is for the log).
    if (outcome.getCode() == -1) return "the media library did not answer in time";
    return outcome.getDebugMessage().empty() ? "the media library refused it" : outcome.getDebugMessage();
}

// Counted per run; reported at its end.
struct MediaFolderIndexer::Counters {
    uint64_t sourceBytes = 0;
    int added = 0, errors = 0, nonCamera = 0, videos = 0, videoThumbs = 0, videoThumbErrors = 0, pictures = 0,
        pictureThumbErrors = 0, burstImages = 0, bursts = 0, burstThumbErrors = 0, timeLapseImages = 0,
        timeLapses = 0, timeLapseThumbErrors = 0, chapterVideos = 0, loopingVideos = 0, audioFiles = 0,
        rawPictures = 0, sessions = 0;
    bool diskFull = false;  // the library refused an add for a full disk
    // The files that could not be added, each with why, and the files left out as not the camera's: the
    // finish alert's detail, so that the user can act on them.
    std::vector<std::pair<std::string, std::string>> failures;
    std::vector<std::string> leftOutNames;
    // Names as the user reads them (bytes that are not UTF-8 as Latin-1): the alert only shows them.
    void failed(const std::string& path, const std::string& why) {
        ++errors;
        failures.emplace_back(jsonReadableText(makeFileURI(path)->getFileName()), why);
    }
    void leftOut(const std::string& path) {
        ++nonCamera;
        leftOutNames.push_back(jsonReadableText(makeFileURI(path)->getFileName()));
    }
    std::string detail() const {
        constexpr size_t kShown = 20, kNamed = 5;
        std::string text;
        for (size_t i = 0; i < failures.size() && i < kShown; ++i)
            text += (i ? "\n" : "") + failures[i].first + ": " + failures[i].second;
        if (failures.size() > kShown) text += "\n… and " + std::to_string(failures.size() - kShown) + " more";
        if (!leftOutNames.empty()) {
            const size_t n = leftOutNames.size();
            std::string names;
            for (size_t i = 0; i < n && i < kNamed; ++i) names += (i ? ", " : "") + leftOutNames[i];
            if (n > kNamed) names += " and " + std::to_string(n - kNamed) + " more";
            text += (text.empty() ? "" : "\n") + std::to_string(n) + (n == 1 ? " file was" : " files were") +
                    " left out, as not from a Kavex camera: " + names;
        }
        return text;
    }
};

// Which group the files being added belong to.
struct MediaFolderIndexer::Grouping {
    std::string currentFolder, groupFirst, groupSequence, groupFirstZemi;
    // The first chapter of the recording being added (KAVXnnnn.MP4) once it is in the library:
    // its later chapters (KXccnnnn.MP4) join it as members of its group.
    std::string recording, recordingZemi;
    bool chapterSeen = false;
    SequenceCounts sequenceCounts;
};

MediaFolderIndexer::MediaFolderIndexer(MediaServiceMsgBusProxy* media,
                                       Kavex::Analytics::Desktop::AnalyticsInterface* analytics, std::string recordPath)
    : m_media(media), m_analytics(analytics) {
    if (recordPath.empty()) return;
    m_libraryFolder = folderOf(recordPath);
    m_record = std::make_unique<IndexRunRecord>(std::move(recordPath));
}

MediaFolderIndexer::~MediaFolderIndexer() {
    stopRoomWatch();
    // A run the deadline gave up on still uses this object: it must end first.
    if (StopIndexing() != 0) {
        std::vector<std::shared_ptr<Starter>> busy;
        {
            std::lock_guard<std::mutex> lock(m_startersLock);
            busy.swap(m_abandoned);
        }
        for (const auto& s : busy) s->thread.join();
    }
}

int MediaFolderIndexer::IndexFolderWithCallback(const KavexFileURI& folder, MediaFolderCallback* callback) {
    // The folder logic's IndexFolderWithCallback has logged the request.
    return IndexFolder(folder, callback);
}

// Every queued run takes its own alert from the front of the alert queue.
void MediaFolderIndexer::queueStartAlert() {
    const uint64_t alertId = SendIndexStartAlert();
    std::lock_guard<std::mutex> lock(m_queueLock);
    alertIds.push_back(alertId);
}

MediaFolderIndexer::Run MediaFolderIndexer::newRun(const KavexFileURI& folder, MediaFolderCallback* callback) const {
    Run run;
    run.requested = folder;
    run.callback = callback;
    run.preventZeroAlert = callback && callback->preventZeroAlert();
    run.path = withoutTrailingSlash(folder ? folder->getPath() : std::string());
    run.folder = makeFileURI(run.path);
    return run;
}

int MediaFolderIndexer::IndexRemoveFilesNotInFolder(const KavexFileURI& folder) {
    // A run keeps its own library list, so the removal asks for the folder's records itself.
    Run run = newRun(folder, nullptr);
    run.indexSessionId = m_analytics->newUuidText();
    if (m_media && readLibrary(run.path, &run.libraryMedia)) IndexRemoveFilesNotInFolder(run);
    return 0;
}

int MediaFolderIndexer::IndexAddFolder(const KavexFileURI& folder, MediaFolderCallback* callback) {
    Run run = newRun(folder, callback);
    // A folder added on its own is a run of its own: without its session and
    // start alert it would take no alert from alertIds to report under.
    run.indexSessionId = m_analytics->newUuidText();
    queueStartAlert();
    return IndexAddFolder(std::move(run));
}

int MediaFolderIndexer::IndexFolder(const KavexFileURI& folder, MediaFolderCallback* callback) {
    Run run = newRun(folder, callback);
    KX_LOG_INFO("%s - folder %s\n", "MediaFolder_Win::IndexFolder", folder ? folder->getAbsolutePath().c_str() : "");
    if (callback && (callback->quitRequested() || callback->cancelRequested())) {
        callback->indexFinished(0, folder);
        return 0;
    }
    // A missing folder (its volume unmounted, say) ends like an empty one: what
    // the library holds there must not be taken for deleted files.
    KavexFileManager_Win files;
    bool isFolder = false;
    if (run.path.empty() || run.path[0] != '/' || !files.pathExists(run.folder, &isFolder) || !isFolder ||
        files.listFolder(run.folder).empty()) {
        // Logged: a missing folder ends here with no alert or analytics, so the log alone says why.
        KX_LOG_INFO("%s - nothing to index in %s\n", "MediaFolder_Win::IndexFolder", run.path.c_str());
        if (m_record) m_record->remove(run.path);
        if (callback) callback->indexFinished(0, folder);
        return 0;
    }
    if (m_record) {
        // Active before it is recorded: a resume (the media service ready again) while the run
        // still reads the library would otherwise take it for an import that did not end.
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            m_active.insert(run.path);
        }
        // Recorded before anything is asked of the library: a kill from here on resumes the import.
        IndexRunEntry entry = m_record->find(run.path).value_or(IndexRunEntry{});
        if (!entry.folder.empty())
            KX_LOG_INFO("%s - taking up the import of %s again\n", "MediaFolder_Win::IndexFolder", run.path.c_str());
        entry.folder = run.path;
        entry.preventZeroAlert = run.preventZeroAlert;
        entry.diskFull = false;
        entry.done = 0;
        run.addedBefore = entry.added;
        m_record->put(entry);
    }
    run.indexSessionId = m_analytics->newUuidText();
    m_analytics->reportIndexFolderStart(run.indexSessionId, files.volumeKind(run.folder));
    queueStartAlert();
    if (m_media) {
        m_analytics->reportIndexStartExistingList(run.indexSessionId);
        if (readLibrary(run.path, &run.libraryMedia)) {
            m_analytics->reportIndexEndExistingList(run.indexSessionId, run.libraryMedia.size());
            IndexRemoveFilesNotInFolder(run);
        } else {
            m_analytics->reportIndexEndExistingList(run.indexSessionId, 0);
        }
    }
    IndexAddFolder(std::move(run));
    return 0;
}

bool MediaFolderIndexer::readLibrary(const std::string& path, std::vector<KXMessageBus::KXSerializableMedia>* records) {
    auto ask = [&](const std::string& parentZemi, int waitMs, std::vector<KXMessageBus::KXSerializableMedia>* out) {
        KXMsgFolderContentsReq request;
        request.setFolderPath(path);
        if (!parentZemi.empty()) request.setParentZemi(parentZemi);
        std::unique_ptr<KXMsgBusMessage> answer(m_media->request(&request, waitMs));
        KXMsgFolderContentsResponseInfo reply;
        if (!answer || !KXServiceProxyClient::readMessage(answer.get(), reply)) return false;
        // A refused query says nothing about what the library holds.
        if (reply.getReturnCode().getCode() != 0) return false;
        *out = reply.getMedia();
        return true;
    };
    std::vector<KXMessageBus::KXSerializableMedia> media;
    if (!ask("", 60000, &media)) {
        // A media service that did not answer, or refused, is reported: the run's end with 0
        // existing records would hide it.
        KX_LOG_WARNING("%s - no folder contents for %s\n", "MediaFolder_Win::IndexFolder", path.c_str());
        return false;
    }
    records->clear();
    for (const auto& m : media) records->push_back(m);
    for (const auto& m : media) {
        if (m.getChildCount() <= 1) continue;
        std::vector<KXMessageBus::KXSerializableMedia> children;
        if (ask(m.getZemi(), 100000, &children))
            for (const auto& child : children) records->push_back(child);
    }
    return true;
}

void MediaFolderIndexer::IndexRemoveFilesNotInFolder(const Run& run) {
    KX_LOG_INFO("%s folder %s\n", "MediaFolder_Win::IndexRemoveFilesNotInFolder", run.path.c_str());
    KavexFileManager_Win files;
    uint64_t videos = 0, pictures = 0;
    for (const KXMessageBus::KXSerializableMedia& record : run.libraryMedia) {
        const std::string url = record.getUrl();
        // Only records under the folder: an empty or foreign "Url" in a reply must not remove media elsewhere.
        if (!liesUnder(url, run.path) || files.pathExists(makeFileURI(url))) continue;
        KXMsgMediaRemoveRequest remove;
        remove.setFilePath(url);
        remove.setZemi(record.getZemi());
        m_media->sendMessage(&remove);
        const std::string extension = lowerText(makeFileURI(url)->getExtension());
        if (extension == "mp4") ++videos;
        if (extension == "jpg") ++pictures;
    }
    m_analytics->reportIndexEndDelete(run.indexSessionId, videos, pictures);
}

int MediaFolderIndexer::IndexAddFolder(Run run) {
    KX_LOG_INFO("%s folder %s\n", "MediaFolder_Win::IndexAddFolder", run.path.c_str());
    m_analytics->reportIndexScanStart(run.indexSessionId);
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_active.insert(run.path);
        foldersToIndex.push_back(std::move(run));
    }
    auto starter = std::make_shared<Starter>();
    std::lock_guard<std::mutex> lock(m_startersLock);
    m_starters.push_back(starter);
    starter->thread = std::thread([this, starter] { IndexStarterThread(starter); });
    return m_lastAddedCount;
}

void MediaFolderIndexer::IndexStarterThread(const std::shared_ptr<Starter>& self) {
    {
        std::lock_guard<std::mutex> indexing(m_indexingLock);
        std::thread worker([this] { IndexAddFolderDoWork(); });
        worker.join();
    }
    std::lock_guard<std::mutex> lock(m_startersLock);
    self->done = true;
    m_startersChanged.notify_all();
}

void MediaFolderIndexer::CloseStarters(int waitMs) {
    std::vector<std::shared_ptr<Starter>> ended;
    {
        std::unique_lock<std::mutex> lock(m_startersLock);
        const std::vector<std::shared_ptr<Starter>> starters = m_starters;
        for (const auto& s : starters)
            m_startersChanged.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return s->done; });
        auto keep = std::stable_partition(m_starters.begin(), m_starters.end(), [](const auto& s) { return !s->done; });
        ended.assign(keep, m_starters.end());
        m_starters.erase(keep, m_starters.end());
    }
    for (const auto& s : ended) s->thread.join();
}

int MediaFolderIndexer::StopIndexing() {
    stopRoomWatch();
    std::vector<std::shared_ptr<Starter>> ended;
    bool allEnded = true;
    {
        // One deadline for all runs, those an earlier stop gave up on included;
        // a run that sees the stop ends after its current file.
        std::unique_lock<std::mutex> lock(m_startersLock);
        m_abandoned.insert(m_abandoned.end(), m_starters.begin(), m_starters.end());
        m_starters.clear();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_stopWaitMs);
        for (const auto& s : m_abandoned)
            if (!m_startersChanged.wait_until(lock, deadline, [&] { return s->done; })) {
                KX_LOG_WARNING("%s - a run is still busy after %d ms\n", "MediaFolder_Win::StopIndexing", m_stopWaitMs);
                allEnded = false;
                break;
            }
        auto busy = std::stable_partition(m_abandoned.begin(), m_abandoned.end(), [](const auto& s) { return !s->done; });
        ended.assign(busy, m_abandoned.end());
        m_abandoned.erase(busy, m_abandoned.end());
    }
    // A thread past the deadline is not waited for: it may hang in the file
    // system for good. It stays joinable for the destructor.
    for (const auto& s : ended) s->thread.join();
    return allEnded ? 0 : -1;
}

void MediaFolderIndexer::IndexAddFolderDoWork() {
    Run run;
    uint64_t alertId = 0;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (foldersToIndex.empty()) return;
        run = std::move(foldersToIndex.front());
        foldersToIndex.pop_front();
        if (!alertIds.empty()) {
            alertId = alertIds.front();
            alertIds.pop_front();
        }
    }
    KX_LOG_INFO("%s folder %s\n", kWorker, run.path.c_str());
    KavexFileManager_Win files;
    const uint64_t capacity = files.totalSpace(run.folder);
    Counters c;
    Grouping g;
    // Wall time, not the processor time of clock(): a run spends most of its time waiting for the
    // media service, and progress measured in processor time would hardly ever be sent.
    const auto start = std::chrono::steady_clock::now();
    m_lastAddedCount = 0;

    static const std::atomic<bool> kNeverStop{false};
    // After the quit no walk starts, whatever a later command did to the stop byte.
    std::vector<KavexFileURI> entries;
    if (run.callback && run.callback->quitRequested())
        KX_LOG_INFO("%s - App Quit Requested\n", kWorker);
    else
        entries = files.listFolderRecursive(run.folder, run.callback ? &run.callback->stopFlag : &kNeverStop);
    m_analytics->reportIndexScanFinish(run.indexSessionId, entries.size());
    SendIndexProgressAlert(alertId, 0, int(entries.size()));

    entries = MediaFolder_Win::RemoveNonMediaFiles(run.callback, entries);
    entries = MediaFolder_Win::RemoveDuplicateFiles(run.callback, run.libraryMedia, entries);
    std::sort(entries.begin(), entries.end(), MediaFolder_Win::IndexFileLess);
    const int total = int(entries.size());
    SendIndexProgressAlert(alertId, 0, total);
    m_analytics->reportIndexPruneFinish(run.indexSessionId, uint64_t(total));
    KX_LOG_INFO("%s - Found %d files\n", kWorker, total);

    double threshold = 0;
    int done = 0;
    for (const KavexFileURI& file : entries) {
        // Checked before each file rather than after it: a quit or cancel that came during the
        // walk or the pruning then stops the run before its first file, not after it.
        if (stopRequested(run.callback, kWorker)) break;
        const std::string path = file->getAbsolutePath();
        const std::string lower = lowerText(path);
        if (lower.find("/cloud media/") != std::string::npos || lower.find("\\cloud media\\") != std::string::npos)
            continue;
        KX_LOG_INFO("%s - processing file %s\n", kWorker, path.c_str());
        c.sourceBytes += files.fileSize(file);
        const std::string extension = cameraFileExtension(path);
        if (extension == "MP4") addVideo(run, path, c, g);
        else if (extension == "JPG") addPhoto(run, path, c, g);
        else if (extension == "WAV") ++c.audioFiles;
        else if (extension == "KXR") ++c.rawPictures;
        else if (extension == "SES") ++c.sessions;
        ++done;
        if (c.diskFull) {
            KX_LOG_WARNING("%s - the library disk is full: the run stops after %d files added\n", kWorker, c.added);
            break;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds >= threshold) {
            SendIndexProgressAlert(alertId, c.errors + c.added, total);
            recordProgress(run, done, total, c.added);
            threshold += 1;
        }
    }

    if (c.diskFull)
        SendDiskFullAlert(alertId, run.addedBefore + c.added, total);
    else
        SendIndexFinishAlert(alertId, run.addedBefore + c.added, total, c.errors,
                             run.preventZeroAlert, c.detail());
    recordEnd(run, c, total);
    m_lastAddedCount = c.added;
    const uint64_t free = files.freeSpace(run.folder);
    // Chapters count against single videos; a run of later chapters alone must not report a negative total.
    const auto n = [](int v) { return uint64_t(std::max(v, 0)); };
    m_analytics->reportIndexFolderFinish(
        run.indexSessionId, c.sourceBytes, capacity, free, n(c.nonCamera), 0, n(c.videos), n(c.videoThumbs),
        n(c.videoThumbErrors), n(c.pictures), n(c.pictureThumbErrors), n(c.burstImages), n(c.bursts),
        n(c.burstThumbErrors), n(c.timeLapseImages), n(c.timeLapses), n(c.timeLapseThumbErrors), n(c.chapterVideos),
        n(c.loopingVideos), n(c.audioFiles), n(c.rawPictures), n(c.sessions));
    if (run.callback) run.callback->indexFinished(total, run.requested);
}

void MediaFolderIndexer::addVideo(const Run& run, const std::string& path, Counters& c, Grouping& g) {
    {
        const std::unique_ptr<kxshare::KXMediaVideoSource> source = kxshare::createMediaVideoSource({path});
        if (!source) {
            c.failed(path, "it cannot be read as a video");
            ++c.videoThumbErrors;
            return;
        }
        if (!source->hasCameraMetadata()) {
            c.leftOut(path);
            return;
        }
    }
    const KavexFileURI uri = makeFileURI(path);
    const std::string name = uri->getFileName();
    const std::string parent = uri->getParent()->getAbsolutePath();
    if (parent != g.currentFolder) {
        g.chapterSeen = false;
        g.groupFirst.clear();
        g.recording.clear();
        g.currentFolder = parent;
    }
    if (beginsWith(name, "KAVX")) {
        g.chapterSeen = false;
        g.groupFirst = path;
        g.groupFirstZemi.clear();
        g.recording.clear();
    }
    KXMsgAddMediaReq request;
    request.setPath(path);
    request.setFolder(run.path);
    request.setType("video");
    request.setSubtype("video");
    const std::string first = g.recording.empty() ? std::string() : makeFileURI(g.recording)->getFileName();
    // KX010042.MP4 continues KAVX0042.MP4.
    if (!first.empty() && firstChapterName(name) == first) {
        if (g.recordingZemi.empty()) ZEMICalculator().Calculate(g.recording, &g.recordingZemi);
        request.setParentzemi(g.recordingZemi);
    }
    const KXMsgReturnCode outcome = addAndWait(m_media, request);
    if (libraryDiskFull(outcome)) {
        c.diskFull = true;
        return;
    }
    const bool held = outcome.getCode() == 0 || outcome.getDebugMessage() == kAlreadyInLibrary;
    if (beginsWith(name, "KAVX") && held) {
        g.recording = path;
        g.recordingZemi.clear();
    }
    if (outcome.getCode() != 0) {
        KX_LOG_ERROR("%s - Failed to add video media. Error:\n%s\n", kWorker,
                     ("ERROR CODE: " + std::to_string(outcome.getCode()) + "\nMESSAGE:" + outcome.getDebugMessage()).c_str());
        // A video the library holds already is not counted at all. Every other refusal is a real
        // error (issue w2-02b): it counts in videoThumbErrors and, through failed, in errors, so
        // the finish alert's detail names the file and why.
        if (outcome.getDebugMessage() == kAlreadyInLibrary) return;
        ++c.videoThumbErrors;
        c.failed(path, whyNotAdded(outcome));
        return;
    }
    if (beginsWith(name, "KAVX")) {
        ++c.videoThumbs;
        ++c.videos;
    } else if (beginsWith(name, "KX")) {
        if (!g.chapterSeen) {
            --c.videos;
            ++c.chapterVideos;
            g.chapterSeen = true;
            ++c.videoThumbs;
        }
    } else if (beginsWith(name, "K")) {
        const std::string sequence = MediaFolder_Win::GetSequenceNumber(path);
        if (sequence != g.groupSequence) {
            ++c.loopingVideos;
            g.groupSequence = sequence;
            g.groupFirst = path;
            g.groupFirstZemi.clear();
        }
        ++c.videoThumbs;
    }
    ++c.added;
}

void MediaFolderIndexer::addPhoto(const Run& run, const std::string& path, Counters& c, Grouping& g) {
    TessarinQuickTime64Atom::KXMediaFileReaderJPEG reader;
    if (reader.Open(path) != 0) {
        c.failed(path, "it cannot be read as a photo");
        return;
    }
    if (!reader.makerCamera) {
        c.leftOut(path);
        return;
    }
    const KavexFileURI uri = makeFileURI(path);
    const std::string parent = uri->getParent()->getAbsolutePath();
    if (parent != g.currentFolder) {
        g.groupFirst.clear();
        g.groupSequence.clear();
        g.currentFolder = parent;
    }
    KXMsgAddMediaReq request;
    request.setPath(path);
    request.setFolder(run.path);
    const std::string sequence = MediaFolder_Win::GetSequenceNumber(path);
    if (sequence != g.groupSequence || cameraFileExtension(g.groupFirst) == "MP4") {
        g.groupFirst.clear();
        g.groupSequence.clear();
    }
    if (!g.groupFirst.empty()) {
        // One identifier per group: every later member names the same first photo.
        if (g.groupFirstZemi.empty()) ZEMICalculator().Calculate(g.groupFirst, &g.groupFirstZemi);
        request.setParentzemi(g.groupFirstZemi);
    }
    KX_LOG_INFO("%s - Getting maker note for %s\n", kWorker, path.c_str());
    const int code = reader.getStillSubtype();
    request.setType("photo");
    std::string subtype = code == 2 || code == 4 ? "burst" : code == 3 || code == 6 ? "timelapse" : "still";
    if (subtype == "still" && code == 0 && reader.getCameraModelName().compare(0, 6, "VIRO3 ") == 0)
        subtype = MediaFolder_Win::GroupSubtypeFromSequence(uri, sequence, &g.sequenceCounts);
    request.setSubtype(subtype);
    KX_LOG_INFO("%s - Subtype found is %s\n", kWorker, subtype.c_str());
    if ((subtype == "timelapse" || subtype == "burst") && sequence != g.groupSequence) {
        g.groupFirst = path;
        g.groupSequence = sequence;
        g.groupFirstZemi.clear();
    }
    const KXMsgReturnCode outcome = addAndWait(m_media, request);
    if (libraryDiskFull(outcome)) {
        c.diskFull = true;
        return;
    }
    if (outcome.getCode() == 0) {
        if (code == 2) {
            ++c.burstImages;
            if (g.groupFirst == path) ++c.bursts;
        } else if (code == 3 || code == 6) {
            ++c.timeLapseImages;
            if (g.groupFirst == path) ++c.timeLapses;
        } else {
            ++c.pictures;
        }
        ++c.added;
    } else if (outcome.getDebugMessage() == kAlreadyInLibrary) {
        // The media service answers a file it holds already with code 1, so the outcome is
        // judged by its text. Any other refusal is a real error, as an earlier issue asked:
        // counting it as added would hide a file that never reached the library.
        ++c.added;
        ++c.pictures;
    } else {
        KX_LOG_ERROR("%s - Failed to add picture media. Error:\n%s\n", kWorker,
                     ("ERROR CODE: " + std::to_string(outcome.getCode()) + "\nMESSAGE:" + outcome.getDebugMessage()).c_str());
        c.failed(path, whyNotAdded(outcome));
        if (code == 2) ++c.burstThumbErrors;
        else if (code == 3 || code == 6) ++c.timeLapseThumbErrors;
        else ++c.pictureThumbErrors;
    }
}

uint64_t MediaFolderIndexer::SendIndexStartAlert() {
    if (!m_media) return 0;
    KXMsgAlertNewRequest request;
    const uint64_t id = request.alert().setUpStyle3Alert("MFS128", cancelAction());
    request.alert().setIntParameter("current_count", 0);
    request.alert().setIntParameter("total_count", 0);
    m_media->sendMessage(&request);
    return id;
}

void MediaFolderIndexer::SendIndexProgressAlert(uint64_t id, int current, int total) {
    if (!m_media) return;
    KXMsgAlertNewRequest request;
    request.alert().setUpStyle4Alert("MFS128", id, cancelAction());
    request.alert().setIntParameter("current_count", current);
    request.alert().setIntParameter("total_count", total);
    m_media->sendMessage(&request);
}

void MediaFolderIndexer::SendIndexFinishAlert(uint64_t id, int current, int total, int errors, bool preventZero,
                                              const std::string& detail) {
    if (!m_media) return;
    KXMsgAlertNewRequest request;
    request.alert().setUpStyle5Alert(errors > 0 ? "MFS127" : "MFS130", id);
    request.alert().setIntParameter("prevent_zero_index_alert", preventZero ? 1 : 0);
    request.alert().setIntParameter("current_count", current);
    if (errors > 0) {
        request.alert().setIntParameter("error_count", errors);
        request.alert().setIntParameter("total_count", total);
    }
    // Also a run without errors says which files it left out; the alert drawer shows the list
    // (asked for by issues wave4/w4-07-pages-usable.md and wave5/w5-01-pages-no-dead-ends.md).
    if (!detail.empty()) request.alert().setStringParameter("detail", detail);
    m_media->sendMessage(&request);
}

void MediaFolderIndexer::SendDiskFullAlert(uint64_t id, int current, int total) {
    if (!m_media) return;
    KXMsgAlertNewRequest request;
    request.alert().setUpStyle5Alert("MFS132", id);
    request.alert().setIntParameter("current_count", current);
    request.alert().setIntParameter("total_count", total);
    m_media->sendMessage(&request);
}

// ---- runs under way

void MediaFolderIndexer::recordProgress(const Run& run, int done, int total, int added) {
    if (!m_record) return;
    IndexRunEntry entry = m_record->find(run.path).value_or(IndexRunEntry{});
    entry.folder = run.path;
    entry.done = done;
    entry.total = total;
    entry.added = run.addedBefore + added;
    m_record->put(entry);
}

void MediaFolderIndexer::recordEnd(const Run& run, const Counters& c, int total) {
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_active.erase(run.path);
    }
    if (!m_record) return;
    const bool quit = run.callback && run.callback->quitRequested();
    const bool cancelled = run.callback && run.callback->cancelRequested();
    // A run that ended, or that the user stopped, is over; one cut short by the quit or a full disk is not.
    if (!c.diskFull && (!quit || cancelled)) {
        m_record->remove(run.path);
        return;
    }
    IndexRunEntry entry = m_record->find(run.path).value_or(IndexRunEntry{});
    entry.folder = run.path;
    entry.added = run.addedBefore + c.added;
    entry.total = total;
    entry.diskFull = c.diskFull;
    entry.freeAtStop = c.diskFull ? libraryFreeBytes() : 0;
    m_record->put(entry);
    if (c.diskFull) startRoomWatch();
}

void MediaFolderIndexer::setResume(Resume resume) { m_resume = std::move(resume); }

uint64_t MediaFolderIndexer::libraryFreeBytes() const {
    return m_libraryFolder.empty() ? 0 : KavexFileManager_Win().freeSpace(makeFileURI(m_libraryFolder));
}

bool MediaFolderIndexer::roomAgain(const IndexRunEntry& entry) const {
    return libraryFreeBytes() >= entry.freeAtStop + kRoomToResumeBytes;
}

void MediaFolderIndexer::ResumeRecorded() {
    if (!m_record || !m_resume) return;
    bool waiting = false;
    for (IndexRunEntry e : m_record->entries()) {
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            if (m_active.count(e.folder)) continue;
        }
        if (e.diskFull && !roomAgain(e)) {
            waiting = true;
            continue;
        }
        KX_LOG_INFO("%s - the import of %s did not end; it goes on\n", "MediaFolder_Win::ResumeRecorded", e.folder.c_str());
        if (e.diskFull) {
            e.diskFull = false;
            m_record->put(e);
        }
        m_resume(e.folder, e.preventZeroAlert);
    }
    if (waiting) startRoomWatch();
}

void MediaFolderIndexer::startRoomWatch() {
    std::lock_guard<std::mutex> lock(m_roomLock);
    if (m_roomWatchStop || m_roomWatchRunning) return;
    if (m_roomWatch.joinable()) m_roomWatch.join();  // one that ended: it no longer needs the lock
    m_roomWatchRunning = true;
    m_roomWatch = std::thread([this] { watchForRoom(); });
}

void MediaFolderIndexer::stopRoomWatch() {
    std::thread watch;
    {
        std::lock_guard<std::mutex> lock(m_roomLock);
        m_roomWatchStop = true;
        watch.swap(m_roomWatch);
    }
    m_roomChanged.notify_all();
    if (watch.joinable()) watch.join();
}

// Looks at the library disk every second while a run waits for room on it,
// resumes each run once there is, and ends when none waits.
void MediaFolderIndexer::watchForRoom() {
    constexpr auto kLook = std::chrono::seconds(1);
    auto anyWaiting = [this] {
        for (const IndexRunEntry& e : m_record->entries())
            if (e.diskFull) return true;
        return false;
    };
    std::unique_lock<std::mutex> lock(m_roomLock);
    while (!m_roomWatchStop) {
        if (m_roomChanged.wait_for(lock, kLook, [this] { return m_roomWatchStop; })) break;
        lock.unlock();
        for (IndexRunEntry e : m_record->entries()) {
            if (!e.diskFull || !roomAgain(e)) continue;
            KX_LOG_INFO("%s - the library disk has room again: the import of %s goes on\n",
                        "MediaFolder_Win::watchForRoom", e.folder.c_str());
            e.diskFull = false;
            m_record->put(e);
            if (m_resume) m_resume(e.folder, e.preventZeroAlert);
        }
        lock.lock();
        // Decided under the lock: a run that stops on a full disk meanwhile finds this watch still running.
        if (!anyWaiting()) break;
    }
    m_roomWatchRunning = false;
}

// The download queue: requested cloud media are checked against the free
// space, queued and fetched one after the other on the download thread, with
// progress reported per medium and overall, and the files handed to the
// media service.
#include <algorithm>
#include <cctype>
#include <memory>

#include "app-desktop/mediaservice/sync/cloud_sync.h"
#include "app-desktop/mediaservice/sync/sync_service.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/messages/sync.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/user_settings.h"

namespace {

constexpr int32_t kNoSpaceError = -47;
constexpr uint64_t kVideoGuessBytes = 2000000000ull;
constexpr uint64_t kOtherGuessBytes = 2500000ull;

enum : int32_t { kMediaFailed = 0, kMediaDownloading = 1, kMediaDownloaded = 2, kMediaQueued = 3, kMediaPaused = 5 };

}  // namespace

KavexFileURI SyncService::cloudMediaFolder() {
    KXUserSettings settings = newUserSettings();
    std::string folder = settings->ValueExistsForKey("OffloadDirectoryURI") ? settings->ValueForKeyString("OffloadDirectoryURI")
                                                                              : std::string();
    if (folder.rfind("file://", 0) == 0)
        folder = folder.substr(7);
    if (!folder.empty())
        return makeFileURI(folder);
    std::unique_ptr<KavexFileManager> files(newFileManager());
    return files->picturesDirectory()->withChild("Kavex");
}

float SyncService::downloadFractionLocked() const {
    uint64_t expected = 0, done = 0;
    for (const auto& entry : downloadProgress) {
        expected += entry.second.first;
        done += entry.second.second;
    }
    return expected == 0 ? 0.f : static_cast<float>(static_cast<double>(done) / static_cast<double>(expected));
}

float SyncService::downloadFraction() {
    std::lock_guard<std::mutex> lock(m_progressLock);
    return downloadFractionLocked();
}

void SyncService::sendMediaSyncUpdate(const std::string& zemi, int32_t status, int32_t error, bool withError) {
    KXMessageBus::SyncMsgs::KXMsgMediaSyncUpdate update;
    update.setZemi(zemi);
    update.setSyncStatus(status);
    if (withError)
        update.setErrorNumber(error);
    m_callback->sendDownloadState(update);
}

void SyncService::downloadMedia(const std::vector<std::string>& zemis) {
    size_t queued;
    {
        std::lock_guard<std::mutex> queue(m_queueLock);
        queued = downloadQueue.size();
    }
    {
        std::unique_lock<std::mutex> run(downloadLock, std::try_to_lock);
        if (run.owns_lock()) {
            SyncProgress progress;
            {
                std::lock_guard<std::mutex> lock(m_progressLock);
                progressRecord = SyncProgress{0, 0, static_cast<int32_t>(zemis.size() + queued), 0.f};
                progress = progressRecord;
            }
            m_callback->showSyncProgress(progress);
        }
    }

    const KavexFileURI folder = cloudMediaFolder();
    uint64_t freeBytes = 0;
    if (m_options.freeSpace) {
        freeBytes = m_options.freeSpace(folder->getAbsolutePath());
    } else {
        std::unique_ptr<KavexFileManager> files(newFileManager());
        // The folder may not exist yet: ask for the nearest one that does.
        std::string probe = folder->getAbsolutePath();
        while (!probe.empty() && !files->pathExists(makeFileURI(probe))) {
            const size_t slash = probe.rfind('/');
            probe = slash == std::string::npos || slash == 0 ? std::string("/") : probe.substr(0, slash);
            if (probe == "/")
                break;
        }
        freeBytes = files->freeSpace(makeFileURI(probe.empty() ? "/" : probe));
    }

    struct Accepted {
        std::string zemi;
        uint64_t size;
        bool video;
    };
    std::vector<Accepted> accepted;
    uint64_t needed = 0;
    for (const std::string& zemi : zemis) {
        // Asked for twice in one request: downloaded once.
        if (zemi.empty() || std::any_of(accepted.begin(), accepted.end(), [&](const Accepted& a) { return a.zemi == zemi; }))
            continue;
        {
            std::lock_guard<std::mutex> queue(m_queueLock);
            if (std::find(downloadQueue.begin(), downloadQueue.end(), zemi) != downloadQueue.end())
                continue;
        }
        std::string recordZemi;
        bool video = false;
        {
            std::lock_guard<std::mutex> table(mediaTableLock);
            auto it = mediaTable.find(zemi);
            if (it == mediaTable.end())
                continue;
            recordZemi = it->second.media.getZemi();
            video = it->second.media.getMediaType() == "video";
        }
        uint64_t size = 0;
        m_cloud->mediaSize(recordZemi, &size);
        needed += size;
        accepted.push_back({zemi, size, video});
    }

    if (needed < freeBytes) {
        for (const Accepted& a : accepted) {
            {
                std::lock_guard<std::mutex> queue(m_queueLock);
                downloadQueue.push_back(a.zemi);
            }
            {
                std::lock_guard<std::mutex> lock(m_progressLock);
                ++queuedCount;
                downloadProgress[a.zemi].first = a.size ? a.size : (a.video ? kVideoGuessBytes : kOtherGuessBytes);
            }
            sendMediaSyncUpdate(a.zemi, kMediaQueued);
        }
        std::lock_guard<std::mutex> lock(m_downloadThreadLock);
        // No run starts once destruction has begun: it would run past the join.
        if (shuttingDown)
            return;
        if (!m_downloadRunning) {
            // Runs are joined here or by the destructor, not detached, so none
            // outlives the service; a finished run only has to return.
            if (downloadThread.joinable())
                downloadThread.join();
            m_downloadRunning = true;
            downloadThread = std::thread([this] { runDownloads(); });
        } else {
            onDownloadProgress("", 0, 0, 0, 0);
        }
        return;
    }

    // Reported also while a run goes on, so that every requested media gets its
    // answer (the page would otherwise wait for it for good); only an idle queue
    // resets its totals.
    for (const std::string& zemi : zemis)
        sendMediaSyncUpdate(zemi, kMediaFailed, kNoSpaceError, true);
    std::unique_lock<std::mutex> run(downloadLock, std::try_to_lock);
    if (!run.owns_lock())
        return;
    SyncProgress progress;
    {
        std::lock_guard<std::mutex> queue(m_queueLock);
        queued = downloadQueue.size();
    }
    {
        std::lock_guard<std::mutex> lock(m_progressLock);
        progressRecord = SyncProgress{2, 0, static_cast<int32_t>(queued + zemis.size()), 0.f};
        progress = progressRecord;
        downloadProgress.clear();
        queuedCount = 0;
    }
    m_callback->showSyncProgress(progress);
}

void SyncService::runDownloads() {
    std::lock_guard<std::mutex> run(downloadLock);
    int32_t count = 0;
    SyncProgress finished;
    // The run's end, also when the service shuts down; called under the queue
    // lock, so a medium queued from then on starts a new run.
    const auto endRun = [&] {
        currentDownload.clear();
        std::lock_guard<std::mutex> lock(m_progressLock);
        progressRecord.state = 2;
        progressRecord.current = count;
        finished = progressRecord;
        downloadProgress.clear();
        queuedCount = 0;
        m_downloadRunning = false;
    };
    for (;;) {
        std::string zemi;
        {
            std::lock_guard<std::mutex> queue(m_queueLock);
            if (downloadQueue.empty() || shuttingDown) {
                endRun();
                break;
            }
            zemi = downloadQueue.front();
            downloadQueue.erase(downloadQueue.begin());
            currentDownload = zemi;
        }
        std::string z;
        {
            std::lock_guard<std::mutex> table(mediaTableLock);
            auto it = mediaTable.find(zemi);
            if (it != mediaTable.end())
                z = it->second.media.getZemi();
        }
        if (!z.empty()) {
            SyncProgress progress;
            {
                std::lock_guard<std::mutex> lock(m_progressLock);
                progressRecord.state = 1;
                progressRecord.current = count;
                progressRecord.percent = 100.f * downloadFractionLocked();
                progress = progressRecord;
                progressRecord.total = queuedCount;
            }
            m_callback->showSyncProgress(progress);
            sendMediaSyncUpdate(z, kMediaDownloading);
            CloudMediaRecord record;
            std::vector<std::string> files;
            const int rc = m_cloud->download(z, cloudMediaFolder()->getAbsolutePath(), &files, record);
            // Only the interrupted medium goes without a further message.
            if (shuttingDown) {
                std::lock_guard<std::mutex> queue(m_queueLock);
                endRun();
                break;
            }
            if (rc != 0 || files.empty()) {
                KX_LOG_INFO("Failed to download media with error %d\n", rc);
                sendMediaSyncUpdate(z, kMediaFailed, rc, true);
            } else {
                reportDownloaded(z, files, record);
                ++count;
            }
        }
        std::lock_guard<std::mutex> queue(m_queueLock);
        currentDownload.clear();
    }
    m_callback->showSyncProgress(finished);
}

void SyncService::reportDownloaded(const std::string& zemi, const std::vector<std::string>& files,
                                   const CloudMediaRecord& record) {
    KXMessageBus::SyncMsgs::KXMsgMediaSyncUpdate done;
    done.setZemi(zemi);
    done.setSyncStatus(kMediaDownloaded);
    done.setPath(files.front());
    done.setCount(static_cast<int32_t>(files.size()));
    m_callback->sendDownloadState(done);

    KXMessageBus::MediaService::KXMsgUpdateCloudMediaReq update;
    update.setZemi(zemi);
    update.setPath(files.front());
    update.setType(record.type);
    update.setSubtype(record.subtype);
    m_callback->sendUpdateCloudMedia(update);
    if (files.size() < 2)
        return;

    std::string tail = files.front().size() >= 3 ? files.front().substr(files.front().size() - 3) : "";
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string type = "video", subtype = "video";
    if (tail == "jpg") {
        const size_t n = files.size();
        type = "photo";
        subtype = n == 3 || n == 5 || n == 10 || n == 30 ? "burst" : "timelapse";
    }
    for (size_t i = 1; i < files.size(); ++i) {
        KXMessageBus::MediaService::KXMsgAddMediaReq add;
        add.setPath(files[i]);
        add.setType(type);
        add.setSubtype(subtype);
        add.setSiblingzemi(zemi);
        if (type != "video")
            add.setParentzemi(zemi);
        // The callback interface has no plain publish of its own; its first spare
        // slot publishes whatever message it is given and serves as one.
        m_callback->sendSpare1(add);
    }
}

void SyncService::onDownloadProgress(const std::string& zemi, uint64_t done, uint64_t expected, int32_t fileIndex,
                                     int32_t fileCount) {
    const bool paused = m_cloud->isPaused();
    SyncProgress progress;
    {
        std::lock_guard<std::mutex> lock(m_progressLock);
        if (!zemi.empty()) {
            auto& entry = downloadProgress[zemi];
            entry.second = done;
            if (expected != 0)
                entry.first = expected;
        }
        progressRecord.state = paused ? 3 : 1;
        progressRecord.percent = 100.f * downloadFractionLocked();
        progressRecord.total = queuedCount;
        const int32_t percent = static_cast<int32_t>(progressRecord.percent);
        if (percent == lastPublishedPercent && !zemi.empty())
            return;
        lastPublishedPercent = percent;
        progress = progressRecord;
    }
    m_callback->showSyncProgress(progress);
    KXMessageBus::SyncMsgs::KXMsgMediaSyncUpdate update;
    update.setZemi(zemi);
    update.setSyncStatus(kMediaDownloading);
    // 0 for nothing expected (the refresh with an empty zemi): NaN has no JSON form.
    update.setProgress(expected ? static_cast<double>(done) / static_cast<double>(expected) : 0.0);
    update.setFilecount(fileIndex);
    update.setFiletotal(fileCount);
    m_callback->sendDownloadState(update);
}

void SyncService::onDownloadPaused(const std::string& zemi) {
    SyncProgress progress;
    {
        std::lock_guard<std::mutex> lock(m_progressLock);
        progressRecord.state = 3;
        progressRecord.percent = 100.f * downloadFractionLocked();
        progress = progressRecord;
    }
    m_callback->showSyncProgress(progress);
    if (!zemi.empty())
        sendMediaSyncUpdate(zemi, kMediaPaused);
}

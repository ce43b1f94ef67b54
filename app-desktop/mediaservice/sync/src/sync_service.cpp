#include "app-desktop/mediaservice/sync/sync_service.h"

#include <algorithm>
#include <chrono>

#include "app-desktop/mediaservice/sync/cloud_sync.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/messages/push_notification.h"
#include "sdk-core/messages/share.h"
#include "sdk-core/messages/sync.h"
#include "sdk-core/platform/user_settings.h"

using namespace KXMessageBus;

namespace {
bool hasFlag(int32_t status, int32_t flags) { return (status & flags) != 0; }
bool isGroupSubtype(const std::string& subtype) { return subtype == "burst" || subtype == "timelapse"; }
}  // namespace

SyncService::SyncService(SyncServiceCallbackInterface* callback, SyncServiceOptions options)
    : m_callback(callback), m_options(std::move(options)), m_retryController(m_options.retryClock) {
    applyAutoUploadSetting();
    m_cloud = m_options.makeCloud ? m_options.makeCloud(this) : std::make_unique<CloudSync>(this);
}

// The threads are joined, not waited for through their locks: a thread that has
// released its lock may still be running on this object. The cloud component is
// stopped before the joins, so a download or a pass blocked in it returns and
// shutting down cannot hang.
SyncService::~SyncService() {
    {
        std::lock_guard<std::mutex> lock(workerLock);
        stopRequested = true;
        workerWakePending = true;
        shuttingDown = true;
        workerCondition.notify_all();
    }
    m_cloud->cancelDownload();
    m_cloud->stop();
    {
        std::lock_guard<std::mutex> lock(m_fullSyncThreadLock);
        if (fullSyncThread.joinable())
            fullSyncThread.join();
    }
    {
        std::lock_guard<std::mutex> lock(m_downloadThreadLock);
        if (downloadThread.joinable())
            downloadThread.join();
    }
    if (workerThread.joinable())
        workerThread.join();

    std::vector<std::unique_ptr<SyncThreadObj>> timers;
    {
        std::lock_guard<std::mutex> map(m_timerMapLock);
        for (auto& entry : shareDebounceMap) {
            {
                std::lock_guard<std::mutex> lock(entry.second->lock);
                entry.second->cancelled = true;
                entry.second->condition.notify_all();
            }
            timers.push_back(std::move(entry.second));
        }
        shareDebounceMap.clear();
        for (auto& t : m_finishedTimers)
            timers.push_back(std::move(t));
        m_finishedTimers.clear();
    }
    for (auto& t : timers)
        if (t->thread.joinable())
            t->thread.join();

    m_retryController.shutdown();
    m_cloud->stop();
    {
        std::lock_guard<std::mutex> lock(batchLock);
        batchCondition.notify_all();
    }
    if (batchThread.joinable())
        batchThread.join();
    m_cloud.reset();
}

int32_t SyncService::entryStateFor(int32_t syncStatus) {
    if (hasFlag(syncStatus, kSyncFlagInCloud | kSyncFlag4 | kSyncFlagFromCloud))
        return kSyncInCloud;
    if (hasFlag(syncStatus, kSyncFlagRefused))
        return kSyncNotUploaded;
    return kSyncLocalOnly;
}

std::string SyncService::userId() const {
    std::lock_guard<std::mutex> lock(m_userLock);
    return m_userId;
}

SyncMediaTable SyncService::tableSnapshot() {
    std::lock_guard<std::mutex> lock(mediaTableLock);
    return mediaTable;
}

void SyncService::setCloudSettings(const CloudSettingsRecord& r) {
    if (!r.clientId.empty())
        m_cloud->setAuthentication(r.serverUrl, r.clientId, r.clientSecret, r.accessToken, r.refreshToken, r.settings);
    std::lock_guard<std::mutex> lock(m_userLock);
    m_userId = r.userId;
}

void SyncService::setLocalMedia(const std::vector<KXSerializableMedia>& media) {
    {
        std::lock_guard<std::mutex> lock(mediaTableLock);
        for (const KXSerializableMedia& m : media) {
            const std::string zemi = m.getZemi();
            auto it = mediaTable.find(zemi);
            if (it == mediaTable.end()) {
                SyncMediaObj entry(m);
                entry.state = entryStateFor(m.getSyncStatus());
                mediaTable.emplace(zemi, std::move(entry));
            } else {
                it->second.media = m;
            }
        }
        resolveChapterGroups(mediaTable);
    }
    KX_LOG_INFO("Starting sync service worker thread\n");
    wakeUploadWorker(true);
    stopRequested = false;
    startFullSync();
}

void SyncService::onMediaAdded(const MediaService::KXMsgMediaAdded& added) {
    if (added.getReturnCode().getCode() != 0)
        return;
    const KXSerializableMedia media = added.getMedia();
    const std::string zemi = media.getZemi();
    const int32_t status = media.getSyncStatus();
    const bool inCloud = hasFlag(status, kSyncFlagFromCloud | kSyncFlagInCloud);
    const bool qualifies = m_uploadsEnabled && !uploadHold && !inCloud && !m_batchRunning;

    if (qualifies && isGroupSubtype(media.getSubtype())) {
        if (!media.getParentZemi().empty())
            return;
        std::lock_guard<std::mutex> map(m_timerMapLock);
        joinFinishedTimers();
        auto it = shareDebounceMap.find(zemi);
        if (it == shareDebounceMap.end()) {
            {
                std::lock_guard<std::mutex> lock(mediaTableLock);
                SyncMediaObj entry(media);
                entry.state = kSyncQuietTimer;
                mediaTable[zemi] = std::move(entry);
            }
            auto timer = std::make_unique<SyncThreadObj>();
            timer->zemi = zemi;
            timer->owner = this;
            SyncThreadObj* raw = timer.get();
            shareDebounceMap.emplace(zemi, std::move(timer));
            raw->thread = std::thread([raw] { raw->owner->runShareDebounce(raw); });
        } else {
            std::lock_guard<std::mutex> lock(it->second->lock);
            it->second->quiet = false;
        }
        return;
    }
    if (qualifies) {
        std::lock_guard<std::mutex> lock(mediaTableLock);
        SyncMediaObj& entry = mediaTable[zemi] = SyncMediaObj(media);
        if (entry.groupFileName.empty() && media.getParentZemi().empty())
            shareAlone(entry, {media.getUrl()});
        return;
    }
    if (media.getParentZemi().empty()) {
        std::lock_guard<std::mutex> lock(mediaTableLock);
        SyncMediaObj entry(media);
        entry.state = entryStateFor(status & (kSyncFlagFromCloud | kSyncFlagInCloud | kSyncFlagRefused));
        mediaTable[zemi] = std::move(entry);
    }
    if (!inCloud)
        startBatchTimer();
}

void SyncService::onMediaUpdated(const MediaService::KXMsgMediaUpdated& updated) {
    const std::string reason = updated.getUpdateReason();
    for (const KXSerializableMedia& media : updated.getMedia()) {
        const std::string zemi = media.getZemi();
        if (zemi.empty())
            continue;
        bool inCloud;
        SyncMediaObj local;
        {
            std::lock_guard<std::mutex> lock(mediaTableLock);
            auto it = mediaTable.find(zemi);
            if (it == mediaTable.end())
                continue;
            it->second.media = media;
            inCloud = it->second.state == kSyncInCloud;
            local = it->second;
        }
        if (inCloud && reason != "status") {
            CloudMediaRecord record;
            record.zemi = zemi;
            bool ready = false;
            if (m_cloud->findMedium(zemi, &ready, &record.mediumId) == CloudLookup::Found && ready) {
                m_cloud->fetchDetails(record);
                if (record.readyToView == "ready")
                    reconcile(local, record);
            }
        }
        std::lock_guard<std::mutex> map(m_timerMapLock);
        auto timer = shareDebounceMap.find(zemi);
        if (timer != shareDebounceMap.end()) {
            std::lock_guard<std::mutex> lock(timer->second->lock);
            timer->second->quiet = false;
        }
    }
}

void SyncService::onMediaDeleted(const MediaService::KXMsgMediaDeleted& deleted) {
    const std::string zemi = deleted.getMedia().getZemi();
    if (zemi.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(mediaTableLock);
        auto it = mediaTable.find(zemi);
        if (it == mediaTable.end())
            return;
        if (!it->second.jobId.empty())
            sendCancel(it->second.jobId);
        mediaTable.erase(it);
    }
    if (deleted.getForceWebDelete())
        m_cloud->deleteCloudMedia(zemi);
    bool downloading;
    {
        // A deleted media also leaves the download queue: downloading it later
        // would bring back what the user has just deleted.
        std::lock_guard<std::mutex> queue(m_queueLock);
        downloading = zemi == currentDownload;
        downloadQueue.erase(std::remove(downloadQueue.begin(), downloadQueue.end(), zemi), downloadQueue.end());
    }
    if (downloading)
        m_cloud->cancelDownload();
}

void SyncService::updateCloudMediaUrl(const std::string& zemi) {
    CloudMediaRecord record;
    record.zemi = zemi;
    bool ready = false;
    switch (m_cloud->findMedium(zemi, &ready, &record.mediumId)) {
    case CloudLookup::Found: {
        m_cloud->fetchDetails(record);
        m_cloud->fetchCloudUrl(record);
        if (record.cloudUrl.empty())
            return;
        MediaService::KXMsgUpdateCloudMediaReq request;
        request.setZemi(zemi);
        request.setPath(record.cloudUrl);
        m_callback->sendUpdateCloudMedia(request);
        return;
    }
    case CloudLookup::NotFound: {
        MediaService::KXMsgMediaRemoveRequest remove;
        remove.setZemi(zemi);
        m_callback->sendRemoveMedia(remove);
        return;
    }
    case CloudLookup::Failed:
        // A failed look-up (logged by the cloud call) says nothing about the
        // media: the local record stays.
        return;
    }
}

void SyncService::requestDownloadUrl(const std::string& zemi) {
    CloudMediaRecord record;
    record.zemi = zemi;
    bool ready = false;
    if (m_cloud->findMedium(zemi, &ready, &record.mediumId) != CloudLookup::Found)
        return;
    m_cloud->fetchDetails(record);
    m_cloud->fetchDownloadUrl(record);
    if (record.cloudUrl.empty())
        return;
    SyncMsgs::KXMsgMediaDownloadURLReq answer;
    answer.setZemi(zemi);
    answer.setUrl(record.cloudUrl);
    m_callback->sendDownloadUrl(answer);
}

void SyncService::clearMedia() {
    cancelAllUploads();
    stopRequested = true;
    std::lock_guard<std::mutex> lock(mediaTableLock);
    mediaTable.clear();
}

void SyncService::applyAutoUploadSetting() {
    const bool on = newUserSettings()->ValueForKeyBool("AutoUploadToCloud");
    if (on)
        resumeUploads(kPauseAutoUploadOff);
    else
        pauseUploads(kPauseAutoUploadOff);
}

bool SyncService::pauseUploads(uint32_t reasons) {
    const bool wasEnabled = m_uploadsEnabled;
    m_pauseReasons |= reasons;
    m_uploadsEnabled = false;
    if (wasEnabled)
        cancelAllUploads();
    return m_uploadsEnabled;
}

bool SyncService::resumeUploads(uint32_t reasons) {
    const bool wasEnabled = m_uploadsEnabled;
    m_pauseReasons &= ~reasons;
    if (m_pauseReasons == 0)
        m_uploadsEnabled = true;
    if (!wasEnabled && m_uploadsEnabled)
        wakeUploadWorker(true);
    return m_uploadsEnabled;
}

void SyncService::holdUploads() {
    std::lock_guard<std::mutex> lock(holdLock);
    uploadHold = true;
}

void SyncService::releaseUploads() {
    const bool wasHeld = uploadHold;
    {
        std::lock_guard<std::mutex> hold(holdLock);
        uploadHold = false;
        std::lock_guard<std::mutex> lock(mediaTableLock);
        resolveChapterGroups(mediaTable);
    }
    if (uploadHold)
        return;
    if (wasHeld)
        startBatchTimer(true);
    wakeUploadWorker(false);
}

void SyncService::checkCloudMedia() {
    stopRequested = false;
    startFullSync();
}

void SyncService::pauseDownloads() { m_cloud->pauseDownloads(); }
void SyncService::resumeDownloads() { m_cloud->resumeDownloads(); }



void SyncService::wakeUploadWorker(bool start) {
    if (start && !m_workerStarted.exchange(true)) {
        workerThread = std::thread([this] { runUploadWorker(); });
        return;
    }
    nudgeWorker();
}

void SyncService::nudgeWorker() {
    KX_LOG_INFO("Waking up sync service worker thread\n");
    // The worker holds its lock only between passes, so this never waits for a pass; a busy
    // worker runs once more instead. Setting the flag under the lock keeps the wake-up from
    // falling between the worker's check and its wait.
    {
        std::lock_guard<std::mutex> lock(workerLock);
        workerWakePending = true;
    }
    workerCondition.notify_all();
}

void SyncService::startBatchTimer(bool waitAfterStart) {
    std::lock_guard<std::mutex> lock(batchLock);
    batchRestart = true;
    // None starts once destruction has begun: it would run past the join.
    if (m_batchRunning || shuttingDown)
        return;
    // The batch thread is joined here or by the destructor, not detached, so
    // that none runs on after the service is gone. A finished one only has to
    // return; it no longer needs the lock.
    if (batchThread.joinable())
        batchThread.join();
    m_batchRunning = true;
    batchThread = std::thread([this] { runUploadBatch(); });
    if (waitAfterStart)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_options.timings.releaseBatchWaitMs));
}

void SyncService::runUploadBatch() {
    std::unique_lock<std::mutex> lock(batchLock);
    while (batchRestart && !shuttingDown) {
        batchRestart = false;
        batchCondition.wait_for(lock, std::chrono::milliseconds(m_options.timings.batchMs),
                                  [this] { return shuttingDown.load(); });
    }
    if (shuttingDown) {
        m_batchRunning = false;
        return;
    }
    {
        std::lock_guard<std::mutex> table(mediaTableLock);
        resolveChapterGroups(mediaTable);
    }
    m_batchRunning = false;
    nudgeWorker();
}

size_t SyncService::quietTimersRunning() {
    std::lock_guard<std::mutex> map(m_timerMapLock);
    return shareDebounceMap.size();
}

void SyncService::joinFinishedTimers() {
    for (auto& t : m_finishedTimers)
        if (t->thread.joinable())
            t->thread.join();
    m_finishedTimers.clear();
}

void SyncService::runShareDebounce(SyncThreadObj* timer) {
    std::unique_lock<std::mutex> lock(timer->lock);
    for (;;) {
        timer->quiet = true;
        timer->condition.wait_for(lock, std::chrono::milliseconds(m_options.timings.quietMs),
                                  [timer] { return timer->cancelled; });
        if (!timer->cancelled && m_options.quietPeriodEnded) {
            lock.unlock();
            m_options.quietPeriodEnded(timer->zemi);
            lock.lock();
        }
        if (timer->cancelled || timer->quiet)
            break;
    }
    const bool cancelled = timer->cancelled;
    lock.unlock();
    if (cancelled)
        return;
    {
        // A media deleted while its timer ran has no entry any more: nothing goes out.
        std::lock_guard<std::mutex> table(mediaTableLock);
        auto it = mediaTable.find(timer->zemi);
        if (it != mediaTable.end()) {
            const KXSerializableMedia& media = it->second.media;
            std::vector<std::string> files{media.getUrl()};
            for (std::string& f : groupSiblingFiles(media.getUrl(), media.getChildCount()))
                files.push_back(std::move(f));
            shareAlone(it->second, files);
        }
    }
    // The record moves to the finished list, where the next report or the
    // destructor joins its thread and deletes it, in place of a detached thread
    // and a deleter thread that could outlive the service. The record's lock is
    // released before the map's lock is taken.
    std::lock_guard<std::mutex> map(m_timerMapLock);
    auto it = shareDebounceMap.find(timer->zemi);
    if (it != shareDebounceMap.end() && it->second.get() == timer) {
        m_finishedTimers.push_back(std::move(it->second));
        shareDebounceMap.erase(it);
    }
}

void SyncService::shareAlone(SyncMediaObj& entry, const std::vector<std::string>& files) {
    ShareService::KXMsgShareFile request;
    fillShareRequest(request, entry.media, files,
                     shareMediaTypeCode(entry.media.getMediaType(), entry.media.getSubtype()));
    m_callback->shareFile(request);
    entry.state = kSyncShareRequested;
}

void SyncService::cancelAllUploads() {
    ShareService::KXMsgControlUploads control;
    control.setControl(3);
    m_callback->sendControlUploads(control);
}

void SyncService::sendCancel(const std::string& jobId) {
    ShareService::KXMsgCancelJob cancel;
    cancel.setJobId(jobId);
    m_callback->sendCancelJob(cancel);
}

void SyncService::sendRetry(const std::string& jobId) {
    ShareService::KXMsgRetryJob retry;
    retry.setJobId(jobId);
    m_callback->sendRetryJob(retry);
}

void SyncService::sendInCloudUpdate(const SyncMediaObj& entry, int32_t flag) {
    MediaService::KXMsgUpdateMediaReq update;
    update.setSyncstatus(entry.media.getSyncStatus() | flag);
    update.setPath(entry.media.getUrl());
    update.setZemi(entry.media.getZemi());
    m_callback->sendUpdateMedia(update);
}

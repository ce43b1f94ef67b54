// The upload half of SyncService: the worker that offers local media to the
// share service, and the share service's upload status.
#include <algorithm>
#include <chrono>

#include "app-desktop/mediaservice/sync/sync_service.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/share.h"

using KXMessageBus::ShareService::KXMsgShareFile;
using KXMessageBus::ShareService::KXMsgUploadStatus;

void SyncService::runUploadWorker() {
    std::unique_lock<std::mutex> lock(workerLock);
    workerCondition.wait_for(lock, std::chrono::milliseconds(m_options.timings.workerStartMs),
                               [this] { return shuttingDown.load(); });
    KX_LOG_INFO("Sync service worker thread started\n");
    while (!shuttingDown) {
        workerWakePending = false;
        if (canUpload() && !m_batchRunning) {
            // The pass runs unlocked and wakers set the flag under the lock, so a
            // wake-up that comes between the flag's check and the wait is never lost
            // (with the lock held across the pass, a waker could only set the flag
            // unseen while the worker went to sleep).
            lock.unlock();
            uploadPass();
            lock.lock();
        }
        workerCondition.wait(lock, [this] { return workerWakePending || shuttingDown; });
    }
    KX_LOG_INFO("Sync service worker thread quit\n");
}

void SyncService::uploadPass() {
    std::vector<SyncMediaObj> list;
    {
        std::lock_guard<std::mutex> lock(mediaTableLock);
        list.reserve(mediaTable.size());
        for (const auto& row : mediaTable)
            list.push_back(row.second);
    }
    // Newest first.
    std::stable_sort(list.begin(), list.end(),
                     [](const SyncMediaObj& a, const SyncMediaObj& b) { return olderCreationDate(b, a); });
    KX_LOG_INFO("Sync service media sorted\n");

    const auto stopped = [this] { return uploadHold || shuttingDown || !m_uploadsEnabled; };
    for (const bool stillsOnly : {true, false}) {
        for (SyncMediaObj& entry : list) {
            if (stopped())
                break;
            if (entry.state != kSyncLocalOnly || (stillsOnly && entry.media.getSubtype() != "still"))
                continue;
            const std::string zemi = entry.media.getZemi();
            bool ready = false;
            std::string mediumId;
            m_cloud->findMedium(zemi, &ready, &mediumId);
            if (stopped())
                break;
            if (!ready) {
                if (!canUpload() || entry.media.getState() != 0)
                    continue;
                const bool carriedByOther = (!entry.groupFileName.empty() && !entry.groupParentZemi.empty()) ||
                                            !entry.media.getParentZemi().empty();
                if (carriedByOther)
                    continue;
                std::lock_guard<std::mutex> lock(mediaTableLock);
                auto it = mediaTable.find(zemi);
                if (it == mediaTable.end())
                    continue;
                enqueueUpload(it->second);
                entry.state = kSyncShareRequested;
            } else if (entry.state != kSyncInCloud) {
                sendInCloudUpdate(entry, kSyncFlagInCloud);
                entry.state = kSyncInCloud;
                std::lock_guard<std::mutex> lock(mediaTableLock);
                auto it = mediaTable.find(zemi);
                if (it != mediaTable.end())
                    it->second.state = kSyncInCloud;
            }
        }
    }
    KX_LOG_INFO("Upload loop complete\n");
}

void SyncService::enqueueUpload(SyncMediaObj& entry) {
    const KXMessageBus::KXSerializableMedia& media = entry.media;
    std::vector<std::string> files{media.getUrl()};
    const std::vector<std::string> siblings = groupSiblingFiles(media.getUrl(), media.getChildCount());
    KX_LOG_INFO("number of children %d\n", media.getChildCount());
    KX_LOG_INFO("filenames added %d\n", static_cast<int>(siblings.size()));
    files.insert(files.end(), siblings.begin(), siblings.end());
    std::sort(entry.groupMemberPaths.begin(), entry.groupMemberPaths.end());
    KX_LOG_INFO("number of video children %d\n", static_cast<int>(entry.groupMemberPaths.size()));
    files.insert(files.end(), entry.groupMemberPaths.begin(), entry.groupMemberPaths.end());

    KXMsgShareFile request;
    // A looped recording goes out as its own kind.
    const int32_t type = entry.walkBack ? 5 : shareMediaTypeCode(media.getMediaType(), media.getSubtype());
    fillShareRequest(request, media, files, type);
    m_callback->shareFile(request);
    entry.state = kSyncShareRequested;
    KX_LOG_INFO("Sync service enqueuing file for upload: %s\n", media.getUrl().c_str());
}

void SyncService::onUploadStatus(const KXMsgUploadStatus& status) {
    const auto items = status.getShareItemList();
    if (status.getShareService() != 0 || items.empty())
        return;
    const std::string zemi = items.front().getZemi();
    const std::string job = status.getJobId();
    const int32_t upload = status.getUploadStatus();
    const int32_t code = status.getErrorState();
    const int32_t priority = status.getJobPriority();

    std::unique_lock<std::mutex> lock(mediaTableLock);
    auto it = zemi.empty() ? mediaTable.end() : mediaTable.find(zemi);
    if (it == mediaTable.end()) {
        lock.unlock();
        // The share service works on media the sync no longer knows.
        if (upload == 0 || upload == 1 || upload == 4)
            sendCancel(job);
        return;
    }
    SyncMediaObj& entry = it->second;
    if (!entry.jobId.empty() && entry.jobId != job) {
        // A media never has two jobs.
        if (upload != 3)
            sendCancel(job);
        return;
    }
    const auto keepsState = [&entry] {
        return entry.state == kSyncNotUploaded || entry.state == kSyncRetryWaiting;
    };
    switch (upload) {
    case 0:
    case 1:
        entry.state = upload == 0 ? kSyncShareRequested : kSyncUploading;
        if (upload == 0)
            entry.jobId = job;
        if (!m_uploadsEnabled && priority <= 50) {
            // The job reported, which is the entry's own or the one it has none
            // for yet: a cancel naming an empty job id would stop nothing.
            sendCancel(job);
            entry.jobId.clear();
        }
        return;
    case 2: {
        entry.state = kSyncInCloud;
        sendInCloudUpdate(entry, kSyncFlagInCloud);
        entry.jobId.clear();
        const KXMessageBus::KXSerializableMedia media = entry.media;
        lock.unlock();
        pushToCloud(media, nullptr);
        return;
    }
    case 3:
        if (!keepsState())
            entry.state = kSyncLocalOnly;
        entry.jobId.clear();
        return;
    case 4:
        break;
    default:
        if (!keepsState())
            entry.state = kSyncLocalOnly;
        return;
    }

    entry.failureCodes.push_back(code);
    switch (retryDecision(code, entry.failureCodes)) {
    case 0:
        sendRetry(job);
        entry.state = kSyncShareRequested;
        return;
    case 1: {
        sendCancel(job);
        entry.jobId.clear();
        entry.state = kSyncRetryWaiting;
        SyncMediaObj copy = entry;
        const int32_t delay = retryDelayMs(entry.failureCodes.size());
        // The controller's lock comes before the table's.
        lock.unlock();
        m_retryController.scheduleRetry(this, std::move(copy), delay);
        return;
    }
    case 2:
        sendCancel(job);
        entry.jobId.clear();
        entry.state = kSyncNotUploaded;
        return;
    case 3:
        m_callback->pauseShare();
        if (code == 31)
            m_callback->raiseStorageFullAlert();
        sendRetry(job);
        entry.state = kSyncShareRequested;
        return;
    case 4:
        sendCancel(job);
        entry.jobId.clear();
        sendInCloudUpdate(entry, kSyncFlagInCloud);
        entry.state = kSyncInCloud;
        return;
    case 5:
        sendCancel(job);
        entry.jobId.clear();
        sendInCloudUpdate(entry, kSyncFlagRefused);
        entry.state = kSyncNotUploaded;
        return;
    default:
        return;
    }
}

void SyncService::retryMedia(const SyncMediaObj& object) {
    std::lock_guard<std::mutex> lock(mediaTableLock);
    auto it = mediaTable.find(object.media.getZemi());
    if (it == mediaTable.end())
        return;
    if (canUpload())
        enqueueUpload(it->second);
    else
        it->second.state = kSyncLocalOnly;
}

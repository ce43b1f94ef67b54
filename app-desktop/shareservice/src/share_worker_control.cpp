// The share worker's control operations: cancel, cancel-all, retry, pause,
// resume and stop, configuration, state reports, job status and the item log.
#include <algorithm>

#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_plugin_interface.h"
#include "app-desktop/shareservice/share_service_impl.h"
#include "app-desktop/shareservice/share_transcoder_control.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/share.h"

namespace kxshare {

namespace {

class UnavailableTranscoderControl : public ShareTranscoderControl {
public:
    void enqueueTranscode(const std::shared_ptr<MediaFile>& file) override {
        KX_LOG_ERROR("No transcoder available for [%s]\n", file->getUploadPath().c_str());
        file->setState(kMediaFileState_Error, kUploadError_TranscodeError);
    }
    bool cancelTranscode(const std::shared_ptr<MediaFile>&) override { return true; }
    void deleteTranscode(const std::shared_ptr<MediaFile>&) override {}
    void pauseTranscodes() override {}
    void resumeTranscodes() override {}
    std::string currentTranscodeZemi() override { return {}; }
    void terminate() override {}
};

bool isDestinationNumber(int destination) {
    return destination >= kShareKavex && destination <= kShareFacebook;
}

}  // namespace

std::unique_ptr<ShareTranscoderControl> createUnavailableTranscoderControl() {
    return std::make_unique<UnavailableTranscoderControl>();
}

void ShareServiceImpl::abortItem(const std::shared_ptr<UploadItem>& item, bool alreadyLocked) {
    KX_TRACE_SCOPE("ShareServiceImpl::abortItem");
    if (!item)
        return;
    gcore::AutoLock lock(alreadyLocked ? nullptr : &shareItemLock());
    KXSharePluginInterface* destination = destinationInterface(item->getDestination());
    MediaFileList files = item->getMediaFiles();
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        const std::shared_ptr<MediaFile>& file = *it;
        switch (file->getState()) {
        case kMediaFileState_Queued:
            file->setState(kMediaFileState_Cancelled, kUploadError_None);
            break;
        case kMediaFileState_QueuedForTranscode:
        case kMediaFileState_Transcoding:
            m_transcoder->cancelTranscode(file);
            break;
        case kMediaFileState_Transcoded:
        case kMediaFileState_QueuedForUpload:
        case kMediaFileState_Uploading:
            if (destination)
                destination->abortItem(file, alreadyLocked);
            break;
        default:
            break;
        }
    }
}

bool ShareServiceImpl::cancelUpload(const std::string& jobId) {
    KX_TRACE_SCOPE("ShareServiceImpl::cancelUpload");
    KX_LOG_INFO("Cancelling upload [%s]\n", jobId.c_str());
    // Taken here too: the destination threads and file callbacks use the same
    // items.
    gcore::AutoLock lock(shareItemLock());
    if (std::shared_ptr<UploadItem> item = m_uploadQueue.findByJobId(jobId)) {
        abortItem(item, false);
        for (const auto& file : item->getMediaFiles())
            if (file->needsTranscode())
                deleteTranscode(file);
        destroyCollection(item);
        item->setState(kUploadStatus_Cancelled, kUploadError_None);
        deleteAndRemoveItem(item);
        return true;
    }
    ShareServiceItem* found = nullptr;
    {
        gcore::AutoLock listLock(mutex());
        found = normalList().findFirst([&](const ShareServiceItem* r) { return r->getJobId() == jobId; });
        if (found)
            normalList().remove(found);
    }
    delete found;
    return found != nullptr;
}

bool ShareServiceImpl::cancelAllUploads(int destination) {
    KX_TRACE_SCOPE("ShareServiceImpl::cancelAllUploads");
    const bool all = destination == kShareAllDestinations;
    if (!all && !isDestinationNumber(destination))
        return true;
    const bool wasPaused = isPaused();
    if (!wasPaused)
        pause(false);
    {
        gcore::AutoLock listLock(mutex());
        while (ShareServiceItem* r = normalList().findFirst(
                   [&](const ShareServiceItem* q) { return all || q->getDestination() == destination; })) {
            normalList().remove(r);
            delete r;
        }
    }
    std::vector<std::pair<KXSharePluginInterface*, int>> handled;
    for (int d = kShareKavex; d <= kShareFacebook; ++d) {
        if (!all && d != destination)
            continue;
        KXSharePluginInterface* target = destinationInterface(d);
        const int state = target->workerState();
        if (state != kSharePluginWorker_Paused)
            target->pauseUploads();
        handled.emplace_back(target, state);
    }
    {
        gcore::AutoLock lock(shareItemLock());
        std::shared_ptr<UploadItem> item = m_uploadQueue.items().empty() ? nullptr : m_uploadQueue.items().front();
        while (item) {
            std::shared_ptr<UploadItem> next = m_uploadQueue.next(item.get());
            if (all || item->getDestination() == destination)
                cancelUpload(item->getJobId());
            item = next;
        }
        for (const auto& h : handled)
            if (h.second != kSharePluginWorker_Paused)
                h.first->resumeUploads();
        if (!wasPaused)
            resume();
    }
    return true;
}

bool ShareServiceImpl::completeUploadIfDone(const std::shared_ptr<UploadItem>& item, bool* completedNow) {
    *completedNow = false;
    if (!item->isUploadComplete())
        return false;
    return setUploadCompleteLogged(item, completedNow);
}

// Confirms completion with the destination and sets the item's state by the
// answer; true either way (the files are all up).
bool ShareServiceImpl::setUploadCompleteLogged(const std::shared_ptr<UploadItem>& item, bool* completedNow) {
    auto single = std::dynamic_pointer_cast<SingleUploadItem>(item);
    const std::string path0 = single ? single->getFilePath(0) : std::string();
    const int code = setUploadComplete(item);
    if (code != kUploadError_None) {
        KX_LOG_ERROR("Failed to set Upload Complete for Item [%s], err = [%s]\n", path0.c_str(),
                     uploadErrorName(code));
        item->setState(kUploadStatus_Error, code);
        return true;
    }
    KX_LOG_INFO("Setting Upload Complete for Item [%s]\n", path0.c_str());
    item->setState(kUploadStatus_Uploaded, kUploadError_None);
    *completedNow = true;
    return true;
}

bool ShareServiceImpl::retryUpload(const std::string& jobId) {
    KX_TRACE_SCOPE("ShareServiceImpl::retryUpload");
    KX_LOG_INFO("Retrying jobId [%s]\n", jobId.c_str());
    // Taken as cancelUpload takes it: the destination threads and file
    // callbacks use the same items while the retry re-queues them.
    gcore::AutoLock lock(shareItemLock());
    std::shared_ptr<UploadItem> item = m_uploadQueue.findByJobId(jobId);
    if (!item) {
        KX_LOG_ERROR("Could not find JOBID [%s] for retry\n", jobId.c_str());
        return false;
    }
    if (item->isFilenameMissing()) {
        KX_LOG_WARNING("Rejecting Share request, one or more filenames are missing\n");
        item->setState(kUploadStatus_Error, kUploadError_MissingFilename);
        deleteAndRemoveItem(item);
        return false;
    }
    // A job whose collection creation, media check or preparation failed has
    // no media files: with none, every file counts as uploaded, so it would be
    // confirmed complete without a byte sent. Prepare it again instead.
    if (item->getMediaFiles().empty()) {
        auto collection = std::dynamic_pointer_cast<MediaUploadCollection>(item);
        if (collection && !collection->getShareCollection() && createCollection(item) != kUploadError_None) {
            item->setState(kUploadStatus_Error, kUploadError_CollectionCreateError);
            return false;
        }
        processUploadItem(item, {});
        return true;
    }
    if (auto collection = std::dynamic_pointer_cast<MediaUploadCollection>(item)) {
        bool completedNow = false;
        bool allDone = true;
        for (size_t i = 0; i < collection->getItemCount() && allDone; ++i)
            if (std::shared_ptr<SingleUploadItem> member = collection->getItem(i))
                allDone = completeUploadIfDone(member, &completedNow);
        if (allDone) {
            if (collection->isUploadComplete())
                deleteAndRemoveItem(item);
            return true;
        }
    } else if (std::dynamic_pointer_cast<SingleUploadItem>(item)) {
        bool completedNow = false;
        if (completeUploadIfDone(item, &completedNow)) {
            if (completedNow)
                deleteAndRemoveItem(item);
            return true;
        }
    }
    std::string equipment;
    if (auto cloud = std::dynamic_pointer_cast<KavexUploadItem>(item))
        equipment = cloud->getEquipment();
    for (const auto& file : item->getMediaFiles()) {
        const int state = file->getState();
        if (state != kMediaFileState_Error && state != kMediaFileState_Cancelled)
            continue;
        const int error = file->getError();
        if (error == kUploadError_MissingFilename)
            return false;
        if (error == kUploadError_TranscodeError) {
            m_transcoder->enqueueTranscode(file);
        } else if (error == kUploadError_CollectionCreateError ||
                   error == kUploadError_CollectionCreateErrorAuthentication) {
            if (createCollection(item) != kUploadError_None) {
                item->setState(kUploadStatus_Error, kUploadError_CollectionCreateError);
                return false;
            }
            processUploadItem(item, {});
        } else if (!file->needsTranscode() || file->isTranscodeOutput()) {
            if (std::shared_ptr<SingleUploadItem> parent = file->getParentItem())
                enqueueUpload(parent->getDestination(), file, parent->getTitle(), parent->getDescription(),
                              parent->getLocation(), parent->getActivities(), equipment, parent->getShareLevel());
        } else {
            m_transcoder->enqueueTranscode(file);
        }
    }
    return true;
}

void ShareServiceImpl::pauseUploads() {
    KX_TRACE_SCOPE("ShareServiceImpl::pauseUploads");
    m_transcoder->pauseTranscodes();
    for (auto& d : m_destinations)
        d.second->pauseUploads();
    pause(false);
    reportShareStates();
}

void ShareServiceImpl::resumeUploads() {
    KX_TRACE_SCOPE("ShareServiceImpl::resumeUploads");
    m_transcoder->resumeTranscodes();
    for (auto& d : m_destinations)
        d.second->resumeUploads();
    resume();
    reportShareStates();
}

void ShareServiceImpl::stop() {
    KX_TRACE_SCOPE("ShareServiceImpl::stop");
    for (auto& d : m_destinations)
        d.second->pauseUploads();
    cancelAllUploads(kShareAllDestinations);
    EventThreadBase::stop();
}

void ShareServiceImpl::setCredentials(int destination, const std::string& userId, const std::string& accessToken,
                                      const std::string& refreshToken, bool flag) {
    KX_TRACE_SCOPE("ShareServiceImpl::setCredentials");
    if (!isDestinationNumber(destination))
        return;
    {
        gcore::AutoLock lock(m_configLock);
        m_userIds[destination] = userId;
    }
    destinationInterface(destination)->setCredentials(accessToken, refreshToken, flag);
}

void ShareServiceImpl::setClientInfo(int destination, const std::string& baseUrl, const std::string& clientId,
                                     const std::string& clientSecret, const std::string& deviceId,
                                     const std::string& clientName) {
    KX_TRACE_SCOPE("ShareServiceImpl::setClientInfo");
    if (isDestinationNumber(destination))
        destinationInterface(destination)->setClientInfo(baseUrl, clientId, clientSecret, deviceId, clientName);
}

void ShareServiceImpl::setClientOpaqueSettings(int destination, kxsdk_morvane_settings* settings) {
    KX_TRACE_SCOPE("ShareServiceImpl::setClientOpaqueSettings");
    if (isDestinationNumber(destination))
        destinationInterface(destination)->setClientOpaqueSettings(settings);
}

void ShareServiceImpl::setShareStateCallback(const GlobalCallerCallType_uint32_uint32* callback) {
    KX_TRACE_SCOPE("ShareServiceImpl::setShareStateCallback");
    {
        gcore::AutoLock lock(m_configLock);
        m_shareStateCallback.reset(callback ? callback->clone() : nullptr);
    }
    reportShareStates();
}

void ShareServiceImpl::reportShareStates() {
    gcore::AutoLock lock(m_configLock);
    if (!m_shareStateCallback)
        return;
    for (int d = kShareKavex; d <= kShareFacebook; ++d)
        (*m_shareStateCallback)(static_cast<uint32_t>(d),
                                static_cast<uint32_t>(destinationInterface(d)->workerState()));
}

void ShareServiceImpl::setTranscoder(ShareTranscoderMsgBus* transcoder) {
    m_transcoderBus = transcoder;
    m_transcoder->setTranscoder(transcoder);
}

void ShareServiceImpl::logItem(const std::shared_ptr<UploadItem>& item) {
    const int kind = item->getUploadType();
    if (kind == kUploadType_Simple || kind == kUploadType_Cloud) {
        auto single = std::dynamic_pointer_cast<SingleUploadItem>(item);
        if (!single) {
            KX_LOG_ERROR("Dynmic Cast to SingleUploadItem* failed!\n");
            return;
        }
        int state = 0, error = 0;
        single->getStateAndError(&state, &error);
        const std::vector<std::string> paths = single->getFilePaths();
        KX_LOG_INFO("Upload item of MediaType [%s] with %u files in state [%s]\n",
                    mediaTypeName(single->getMediaType()), static_cast<unsigned>(paths.size()),
                    uploadStatusName(state));
        if (state == kUploadStatus_Error)
            KX_LOG_INFO("    LastError = [%s]\n", uploadErrorName(error));
        KX_LOG_INFO("  Files in Media:\n");
        for (const auto& path : paths)
            KX_LOG_INFO("    [%s]\n", path.c_str());
        KX_LOG_INFO("  Derivatives in Media:\n");
        for (const auto& file : single->getMediaFiles()) {
            KX_LOG_INFO("    file = [%s], medium_format = [%s]\n", file->getUploadPath().c_str(),
                        file->getMediumFormat().c_str());
            KX_LOG_INFO("         type = [%s], width = %u, height = %u, state = [%s]\n",
                        derivativeTypeName(file->getDerivativeType()), static_cast<unsigned>(file->getWidth()),
                        static_cast<unsigned>(file->getHeight()), mediaFileStateName(file->getState()));
        }
        KX_LOG_INFO("\n");
    } else if (kind == kUploadType_Collection) {
        auto collection = std::dynamic_pointer_cast<MediaUploadCollection>(item);
        if (!collection) {
            KX_LOG_ERROR("Dynmic Cast to MediaUploadCollection* failed!\n");
            return;
        }
        KX_LOG_INFO("Collection with title [%s] with %u items in the collection\n", collection->getTitle().c_str(),
                    static_cast<unsigned>(collection->getItemCount()));
        for (size_t i = 0; i < collection->getItemCount(); ++i)
            if (std::shared_ptr<SingleUploadItem> member = collection->getItem(i))
                logItem(member);
    }
}

void ShareServiceImpl::logItems() {
    gcore::AutoLock lock(shareItemLock());
    KX_LOG_INFO("=================== ShareService Log of All UploadItems =================\n");
    std::vector<std::shared_ptr<UploadItem>> items = m_uploadQueue.items();
    std::shared_ptr<UploadItem> item = items.empty() ? nullptr : items.front();
    while (item) {
        logItem(item);
        item = m_uploadQueue.next(item.get());
    }
    KX_LOG_INFO("================ End of ShareService Log of All UploadItems ==============\n");
}

}  // namespace kxshare

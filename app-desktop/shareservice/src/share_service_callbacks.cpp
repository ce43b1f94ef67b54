// The item callbacks: per-file state changes become the next step of the job,
// progress reaches the requester, and upload speed is measured per destination.
#include "app-desktop/shareservice/share_service_callbacks.h"

#include <cmath>

#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_service_impl.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "engine/gil/gil_timer.h"
#include "sdk-core/gcore/logger.h"

namespace kxshare {
namespace ShareServiceCallbacks {

namespace {

constexpr double kSpeedSampleBytes = 2097152.0;

std::string pathOfFile(const MediaFile& file, const SingleUploadItem& item) {
    return item.getFilePath(static_cast<size_t>(file.getSourceFileIndex()));
}

// The item's collection when it is a member, else the item.
std::shared_ptr<UploadItem> targetOf(const std::shared_ptr<SingleUploadItem>& item) {
    if (std::shared_ptr<MediaUploadCollection> collection = item->getParentCollection())
        return collection;
    return item;
}

void logFileLine(const char* what, const MediaFile& file, const SingleUploadItem& item) {
    KX_LOG_INFO("%s file [%s] label = [%s]\n", what, pathOfFile(file, item).c_str(), file.getMediumFormat().c_str());
}

}  // namespace

void ItemStatusCallback::invoke(uint32_t state, uint32_t error, const std::string&) const {
    std::shared_ptr<MediaFile> file = m_file.lock();
    if (!file)
        return;
    if (state == kMediaFileState_Error)
        KX_LOG_ERROR("Status Callback for item [%s] (error = %s)\n", file->getUploadPath().c_str(),
                     uploadErrorName(static_cast<int>(error)));
    else if (state == kMediaFileState_Uploaded)
        KX_LOG_NOTICE("UPLOAD Complete for item [%s] label = [%s]\n", file->getUploadPath().c_str(),
                      file->getMediumFormat().c_str());
    reportStatus(static_cast<int>(state), static_cast<int>(error));
}

void ItemStatusCallback::reportStatus(int state, int error) const {
    KX_TRACE_SCOPE("ShareServiceCallbacks::ItemStatusCallback::reportStatus");
    std::shared_ptr<MediaFile> file = m_file.lock();
    // The shares taken here keep the file and its item alive while the
    // handlers take a finished job out of the queue.
    std::shared_ptr<SingleUploadItem> item = file ? file->getParentItem() : nullptr;
    if (!item)
        return;
    switch (state) {
    case kMediaFileState_Queued:
        logFileLine("Queued", *file, *item);
        break;
    case kMediaFileState_QueuedForTranscode:
        logFileLine("Queued for Transcode", *file, *item);
        break;
    case kMediaFileState_Transcoding:
        logFileLine("Transcoding", *file, *item);
        break;
    case kMediaFileState_Transcoded:
        handleTranscodedState(file, item);
        break;
    case kMediaFileState_QueuedForUpload:
        logFileLine("Queued for Upload", *file, *item);
        break;
    case kMediaFileState_Uploading:
        handleUploadingState(file, item);
        break;
    case kMediaFileState_Uploaded:
        handleUploadedState(file, item);
        break;
    case kMediaFileState_Cancelled:
        logFileLine("Cancelled", *file, *item);
        if (file->needsTranscode())
            m_worker->deleteTranscode(file);
        break;
    case kMediaFileState_Error:
        handleErrorState(file, item, error);
        break;
    default:
        break;
    }
}

void ItemStatusCallback::handleTranscodedState(const std::shared_ptr<MediaFile>& file,
                                               const std::shared_ptr<SingleUploadItem>& item) const {
    KX_TRACE_SCOPE("ShareServiceCallbacks::ItemStatusCallback::handleTranscodedState");
    KX_LOG_INFO("Done Transcoding and queuing for upload [%s] label = [%s]\n", pathOfFile(*file, *item).c_str(),
                file->getMediumFormat().c_str());
    if (std::shared_ptr<MediaUploadCollection> collection = item->getParentCollection())
        m_worker->enqueueUpload(item->getDestination(), collection->getShareCollection(), file);
    else
        m_worker->enqueueUpload(item->getDestination(), file, item->getTitle(), item->getDescription(),
                                item->getLocation(), item->getActivities(), "", item->getShareLevel());
}

void ItemStatusCallback::handleUploadingState(const std::shared_ptr<MediaFile>& file,
                                              const std::shared_ptr<SingleUploadItem>& item) const {
    KX_TRACE_SCOPE("ShareServiceCallbacks::ItemStatusCallback::handleUploadingState");
    KX_LOG_INFO("Uploading file [%s] label = [%s]\n", pathOfFile(*file, *item).c_str(),
                file->getMediumFormat().c_str());
    item->setState(kUploadStatus_Uploading, kUploadError_None);
}

void ItemStatusCallback::handleUploadedState(const std::shared_ptr<MediaFile>& file,
                                             const std::shared_ptr<SingleUploadItem>& item) const {
    KX_TRACE_SCOPE("ShareServiceCallbacks::ItemStatusCallback::handleUploadedState");
    if (file->needsTranscode())
        m_worker->deleteTranscode(file);
    KX_LOG_INFO("Done Uploading [%s] label = [%s]\n", pathOfFile(*file, *item).c_str(),
                file->getMediumFormat().c_str());
    std::shared_ptr<MediaUploadCollection> collection = item->getParentCollection();
    if (item->isUploadComplete()) {
        const std::string path0 = item->getFilePath(0);
        KX_LOG_INFO("Setting Upload Complete for Item [%s]\n", path0.c_str());
        const int code = m_worker->setUploadComplete(item);
        if (code != kUploadError_None) {
            KX_LOG_ERROR("Failed to set Upload Complete for Item [%s], err = [%s]\n", path0.c_str(),
                         uploadErrorName(code));
            item->setState(kUploadStatus_Error, code);
            return;
        }
        item->setState(kUploadStatus_Uploaded, kUploadError_None);
        if (!collection) {
            m_worker->deleteAndRemoveItem(item);
            return;
        }
    }
    if (collection && collection->isUploadComplete())
        m_worker->deleteAndRemoveItem(collection);
}

void ItemStatusCallback::handleErrorState(const std::shared_ptr<MediaFile>& file,
                                          const std::shared_ptr<SingleUploadItem>& item, int error) const {
    KX_TRACE_SCOPE("ShareServiceCallbacks::ItemStatusCallback::handleErrorState");
    if (error == kUploadError_Canceled)
        return;
    KX_LOG_ERROR("Error on file [%s], error = [%s] \n", pathOfFile(*file, *item).c_str(), uploadErrorName(error));
    m_worker->abortItem(item, true);
    item->setState(kUploadStatus_Error, error);
}

void ItemProgressCallback::invoke(double bytesDone, double bytesTotal, const std::string&) const {
    // A total not known yet (0) counts as 0%: the quotient's NaN would be kept
    // as the last percent, and the fall test against it never holds.
    const double percent = bytesTotal > 0 ? std::round(bytesDone / bytesTotal * 100.0) : 0.0;
    const bool complete = bytesDone == bytesTotal && m_lastReportedBytes != bytesDone;
    const bool step = percent != m_lastPercent &&
                      (std::fmod(percent, 2.0) == 0.0 || m_lastPercent - percent > 1.0);
    if (!complete && !step)
        return;
    reportProgress(bytesDone, bytesTotal);
    m_lastPercent = percent;
    m_lastReportedBytes = bytesDone;
}

void ItemProgressCallback::reportProgress(double done, double total) const {
    std::shared_ptr<MediaFile> file = m_file.lock();
    std::shared_ptr<SingleUploadItem> item = file ? file->getParentItem() : nullptr;
    if (!item)
        return;
    gil_timer* stopwatch = m_worker->stopwatch(item->getDestination());
    bool sampled = false;
    if (m_speedStarted || done == 0) {
        if (stopwatch && (done - m_speedSampleBytes > kSpeedSampleBytes || done == total)) {
            const double seconds = gil_timer_sample(stopwatch, GIL_TIMER_STOP);
            // A stopwatch that reads 0 s would make the logged speed "inf".
            const double speed = seconds > 0 ? (done - m_speedSampleBytes) / seconds / 131072.0 : 0.0;
            const std::string path0 = item->getFilePath(0);
            // Paths here use "/"; a "\\" still ends a name that came with one.
            const size_t slash = path0.find_last_of("/\\");
            const std::string base = slash == std::string::npos ? path0 : path0.substr(slash + 1);
            KX_LOG_INFO("%s Upload speed = %0.2lf Mbps, file = [%s] label = [%s]\n",
                        destinationLogName(item->getDestination()), speed, base.c_str(),
                        file->getMediumFormat().c_str());
            m_speedSampleBytes = done;
            sampled = true;
        }
    } else if (stopwatch) {
        gil_timer_sample(stopwatch, GIL_TIMER_RESET | GIL_TIMER_START);
        m_speedStarted = true;
        m_speedSampleBytes = done;
    }
    std::shared_ptr<UploadItem> target = targetOf(item);
    uint64_t uploaded = 0, size = 0;
    target->getByteCounts(&uploaded, &size);
    if (uploaded != m_lastForwardedBytes) {
        target->reportUploadProgress(uploaded, size);
        m_lastForwardedBytes = uploaded;
    }
    if (sampled && total > done + 1)
        gil_timer_sample(stopwatch, GIL_TIMER_RESET | GIL_TIMER_START);
}

void ItemTranscodeProgressCallback::invoke(double, const std::string&) const {
    std::shared_ptr<MediaFile> file = m_file.lock();
    std::shared_ptr<SingleUploadItem> item = file ? file->getParentItem() : nullptr;
    if (!item)
        return;
    std::shared_ptr<UploadItem> target = targetOf(item);
    target->reportTranscodeProgress(target->getTranscodeProgress());
}

void installItemCallbacks(const std::shared_ptr<MediaFile>& file, ShareServiceImpl* worker) {
    ItemStatusCallback status(file, worker);
    ItemProgressCallback progress(file, worker);
    ItemTranscodeProgressCallback transcode(file, worker);
    UploadCallbacks record;
    record.status = &status;
    record.progress = &progress;
    record.transcodeProgress = &transcode;
    file->setCallbacks(record);
}

}  // namespace ShareServiceCallbacks
}  // namespace kxshare

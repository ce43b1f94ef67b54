// The share facade and its delayed-resume timer.
#include "app-desktop/shareservice/share_service.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/share.h"

namespace kxshare {

namespace {

using KXMessageBus::ShareService::ShareItemStatus;

template <typename Progress>
void fillProgress(Progress& progress, double numerator, double denominator) {
    progress.setNumerator(numerator);
    progress.setDenominator(denominator);
}

// Bytes uploaded of all bytes, and the transcode progress in percent.
template <typename Record>
void fillItemProgress(Record& record, const UploadItem& item) {
    uint64_t done = 0, total = 0;
    item.getByteCounts(&done, &total);
    fillProgress(record.fieldProgress(), static_cast<double>(done), static_cast<double>(total));
    fillProgress(record.fieldTranscodeProgress(), item.getTranscodeProgress(), 100);
}

ShareItemStatus statusOfSingle(const SingleUploadItem& item) {
    ShareItemStatus status;
    fillItemProgress(status, item);
    int state = 0, error = 0;
    item.getStateAndError(&state, &error);
    status.setUploadStatus(state);
    status.setErrorState(error);
    status.setFilename(item.getFilePath(0));
    status.setZemi(item.getSourceZemi());
    status.setMediaType(item.getMediaType());
    status.setMediaSubtype(item.getMediaSubtype());
    status.setHasTelemetry(item.hasTelemetry());
    status.setUrl(item.getShareUrl());
    return status;
}

}  // namespace

KavexTimer::KavexTimer(Clock clock) : m_clock(std::move(clock)) {
    m_thread = std::thread([this] { run(); });
}

KavexTimer::~KavexTimer() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_condition.notify_all();
    }
    m_thread.join();
}

std::chrono::steady_clock::time_point KavexTimer::now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void KavexTimer::start(int32_t timeoutMs, Callback callback, void* userData) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = false;
    m_timeoutMs = timeoutMs;
    m_startedAt = now();
    m_callback = callback;
    m_userData = userData;
    m_condition.notify_all();
}

void KavexTimer::cancel() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = true;
    m_timeoutMs = -1;
    m_condition.notify_all();
}

bool KavexTimer::armed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timeoutMs > 0;
}

void KavexTimer::poke() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t ticket = ++m_pokesAsked;
    m_condition.notify_all();
    m_poked.wait(lock, [&] { return m_pokesDone >= ticket || m_stopping; });
}

void KavexTimer::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        const uint64_t pokes = m_pokesAsked;
        if (m_timeoutMs > 0) {
            const auto deadline = m_startedAt + std::chrono::milliseconds(m_timeoutMs);
            if (now() >= deadline) {
                if (!m_cancelled && m_callback) {
                    try {
                        m_callback(m_userData);
                    } catch (...) {
                    }
                }
                m_timeoutMs = -1;
                continue;
            }
        }
        m_pokesDone = pokes;
        m_poked.notify_all();
        if (m_timeoutMs > 0 && !m_clock)
            m_condition.wait_until(lock, m_startedAt + std::chrono::milliseconds(m_timeoutMs));
        else
            m_condition.wait(lock);
    }
    m_pokesDone = m_pokesAsked;
    m_poked.notify_all();
}

ShareService::ShareService() : ShareService(ShareServiceImpl::Options(), {}) {}

ShareService::ShareService(ShareServiceImpl::Options options, KavexTimer::Clock clock)
    : m_resumeTimer(std::move(clock)),
      m_nextJobNumber(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(std::time(nullptr))))),
      m_worker(std::make_unique<ShareServiceImpl>(std::move(options))) {
    m_worker->start(nullptr);
}

ShareService::~ShareService() {
    KX_TRACE_SCOPE("ShareService::~ShareService");
    m_resumeTimer.cancel();
    m_worker->stop();
    m_worker.reset();
}

std::string ShareService::peekJobId() const {
    // The address in sixteen hexadecimal digits whatever the C library's "%p" prints.
    char text[96];
    std::snprintf(text, sizeof text, "ShareRequest_%016" PRIXPTR "_%llu", reinterpret_cast<uintptr_t>(this),
                  static_cast<unsigned long long>(m_nextJobNumber));
    return text;
}

std::string ShareService::makeJobId() {
    std::string id = peekJobId();
    ++m_nextJobNumber;
    return id;
}

void ShareService::setCredentials(int destination, const std::string& userId, const std::string& accessToken,
                                  const std::string& refreshToken, bool flag) {
    KX_TRACE_SCOPE("ShareService::setCredentials");
    m_worker->setCredentials(destination, userId, accessToken, refreshToken, flag);
}

void ShareService::setClientInfo(int destination, const std::string& baseUrl, const std::string& clientId,
                                 const std::string& clientSecret, const std::string& deviceId,
                                 const std::string& clientName) {
    KX_TRACE_SCOPE("ShareService::setClientInfo");
    m_worker->setClientInfo(destination, baseUrl, clientId, clientSecret, deviceId, clientName);
}

void ShareService::enqueueFileForShare(int destination, const ShareMediaRecord& record, const std::string& title,
                                       const std::string& description, const std::string& activities,
                                       const std::string& location, const std::string& equipment, int shareLevel,
                                       const UploadCallbacks& callbacks, int priority,
                                       const std::string& collectionId) {
    KX_TRACE_SCOPE("ShareService::enqueueFileForShare");
    const std::string jobId = makeJobId();
    KX_LOG_INFO("Enqueued Share Request, jobId = [%s]\n", jobId.c_str());
    ShareMediaRecord media = record;
    if (destination != kShareYouTube && isMultiShotMediaType(media.mediaType) && media.fileNames.size() == 1)
        media.mediaType = kMediaType_Photo;
    m_worker->postEvent(new SingleItemShareRequest(destination, media, title, description, activities, location,
                                                   equipment, shareLevel, priority, jobId, callbacks,
                                                   collectionId));
}

void ShareService::enqueueCollectionForShare(int destination, const std::vector<ShareMediaRecord>& records,
                                             const std::string& title, const std::string& description,
                                             const std::string& activities, int shareLevel,
                                             const UploadCallbacks& callbacks) {
    KX_TRACE_SCOPE("ShareService::enqueueCollectionForShare");
    m_worker->postEvent(new CollectionShareRequest(destination, records, title, shareLevel, makeJobId(), callbacks,
                                                   description, activities, ""));
}

int ShareService::createCollection(int destination, const std::vector<ShareMediaRecord>& records,
                                   const std::string& title, std::string* url) {
    return m_worker->createCollection(destination, records, title, url);
}

bool ShareService::cancelUpload(const std::string& jobId) {
    KX_TRACE_SCOPE("ShareService::cancelUpload");
    return m_worker->cancelUpload(jobId);
}

void ShareService::cancelAllUploads(int destination) {
    KX_TRACE_SCOPE("ShareService::cancelAllUploads");
    m_worker->cancelAllUploads(destination);
}

bool ShareService::retryUpload(const std::string& jobId) {
    KX_TRACE_SCOPE("ShareService::retryUpload");
    return m_worker->retryUpload(jobId);
}

void ShareService::pauseUploads() {
    KX_TRACE_SCOPE("ShareService::pauseUploads");
    m_resumeTimer.cancel();
    m_worker->pauseUploads();
}

void ShareService::resumeUploads(bool immediate) {
    KX_TRACE_SCOPE("ShareService::resumeUploads");
    if (immediate)
        m_worker->resumeUploads();
    else
        m_resumeTimer.start(kResumeDelayMs, &ShareService::ResumeUploadsTimeout, this);
}

void ShareService::ResumeUploadsTimeout(void* self) {
    KX_TRACE_SCOPE("ShareService::ResumeUploadsTimeout");
    static_cast<ShareService*>(self)->m_worker->resumeUploads();
}

void ShareService::stop() {
    KX_TRACE_SCOPE("ShareService::stop");
    m_worker->stop();
}

void ShareService::setShareStateCallback(const GlobalCallerCallType_uint32_uint32* callback) {
    KX_TRACE_SCOPE("ShareService::setShareStateCallback");
    m_worker->setShareStateCallback(callback);
}

void ShareService::setClientOpaqueSettings(int destination, kxsdk_morvane_settings* settings) {
    KX_TRACE_SCOPE("ShareService::setClientOpaqueSettings");
    m_worker->setClientOpaqueSettings(destination, settings);
}

void ShareService::setTranscoder(ShareTranscoderMsgBus* transcoder) {
    m_worker->setTranscoder(transcoder);
}

bool ShareService::getUploadStatus(const std::string& jobId, KXMessageBus::ShareService::KXMsgUploadStatus* status) {
    std::shared_ptr<UploadItem> item = m_worker->findUploadItem(jobId);
    if (!item || !status)
        return false;
    status->setJobId(jobId);
    status->setShareService(item->getDestination());
    int state = 0, error = 0;
    item->getStateAndError(&state, &error);
    status->setUploadStatus(state);
    status->setErrorState(error);
    const int kind = item->getUploadType();
    if (kind == kUploadType_Simple || kind == kUploadType_Cloud) {
        auto single = std::dynamic_pointer_cast<SingleUploadItem>(item);
        if (!single) {
            KX_LOG_ERROR("Dynmic Cast to SingleUploadItem* failed!\n");
            return false;
        }
        fillItemProgress(*status, *single);
        status->addShareItem(statusOfSingle(*single));
        status->setJobPriority(single->getPriority());
    } else if (kind == kUploadType_Collection) {
        auto collection = std::dynamic_pointer_cast<MediaUploadCollection>(item);
        if (!collection) {
            KX_LOG_ERROR("Dynmic Cast to MediaUploadCollection* failed!\n");
            return false;
        }
        fillItemProgress(*status, *collection);
        collection->getStateAndError(&state, &error);
        status->setUploadStatus(state);
        status->setErrorState(error);
        status->setIsACollection(true);
        if (std::shared_ptr<ShareCollection> shared = collection->getShareCollection())
            status->setCollectionURL(shared->getUrl());
        for (size_t i = 0; i < collection->getItemCount(); ++i)
            if (std::shared_ptr<SingleUploadItem> member = collection->getItem(i))
                status->addShareItem(statusOfSingle(*member));
    }
    return true;
}

void ShareService::logItems() {
    m_worker->logItems();
}

size_t ShareService::getQueuedItemCount() {
    return m_worker->queuedItemCount();
}

}  // namespace kxshare

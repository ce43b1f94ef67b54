/*
 * Runs the uploads of one destination on a worker of its own. The enqueue methods post requests,
 * handleEvent takes them one at a time, and runRequest calls the destination plug-in and repeats
 * failures that may pass. Abort, pause and shutdown come from other threads; they set flags under
 * the worker's mutex and wake the retry wait. File states are set outside that mutex, because
 * their callbacks may call back in.
 */
#include "app-desktop/shareservice/share_plugin_interface.h"

#include <chrono>

#include "app-desktop/shareservice/media/file_io_factory.h"
#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "file_checks.h"
#include "sdk-core/gcore/logger.h"

namespace kxshare {

using gcore::AutoLock;
using Request = SharePluginItemUploadRequest;

const UploadTarget& destinationTarget(int kind) {
    static const UploadTarget destinationTargets[] = {
        {1920, 1080, 15000000, "high_res_proxy_mp4"},
        {1920, 1080, 20000000, "source"},
        {1920, 1080, 20000000, "source"},
    };
    // The two video sites use their own number as the row, so the rows must follow the destination
    // constants; any other kind gets the first row.
    return kind == kShareYouTube || kind == kShareFacebook ? destinationTargets[kind] : destinationTargets[0];
}

// Without a factory there is no destination: setters then do nothing, collection calls return an
// error and handleEvent drops its requests.
SharePluginInterface::SharePluginInterface(int kind, const SharePluginFactory& factory)
    : m_kind(kind), m_fileIOFactory(defaultFileIOFactory()) {
    if (factory)
        m_destination = factory(kind);
}

SharePluginInterface::~SharePluginInterface() { shutdown(); }

// Flags, transfer pause and wake-up come before stop(), so that a running upload or retry wait is
// told to end before the worker is stopped. The destination is released last, because the worker
// uses it without holding the lock.
void SharePluginInterface::shutdown() {
    {
        AutoLock lock(mutex());
        // Both this class's destructor and the derived one call shutdown, so a second call has to
        // be harmless.
        if (m_shutDown)
            return;
        m_shutDown = m_stopping = true;
        if (m_destination)
            m_destination->pauseTransfer();
        m_wake.broadcast();
    }
    stop();
    m_destination.reset();
}

// Gives the number of repeats after the first attempt. A code that is not listed gets 0, so its
// first failure is final.
int SharePluginInterface::retryLimit(int kind, int code) {
    switch (code) {
        case kUploadError_Unknown:
        case kUploadError_FileIO:
        case kUploadError_Registration:
        case kUploadError_Create:
        case kUploadError_Complete:
        case kUploadError_InternalServerError:
        case kUploadError_Network:
        case kUploadError_ProcessUploadError:
            return kind == kShareYouTube || kind == kShareFacebook ? 2 : 5;
        default:
            return 0;
    }
}

void SharePluginInterface::setCredentials(const std::string& accessToken, const std::string& refreshToken,
                                          bool flag) {
    if (m_destination)
        m_destination->setCredentials(accessToken, refreshToken, flag);
}

void SharePluginInterface::setClientInfo(const std::string& baseUrl, const std::string& clientId,
                                         const std::string& clientSecret, const std::string& deviceId,
                                         const std::string& clientName) {
    if (m_destination)
        m_destination->setClientInfo(baseUrl, clientId, clientSecret, deviceId, clientName);
}

void SharePluginInterface::setClientOpaqueSettings(kxsdk_morvane_settings* settings) {
    if (m_destination)
        m_destination->setClientOpaqueSettings(settings);
}

int SharePluginInterface::createCollection(const std::string& name, const std::string& description,
                                           const std::string& tags, int privacy,
                                           std::shared_ptr<ShareCollection>* collection) {
    if (!m_destination)
        return kUploadError_InvalidParam;
    return m_destination->createCollection(name, description, tags, privacy, collection);
}

int SharePluginInterface::createCollectionWithMedia(const std::string& name,
                                                    const std::shared_ptr<MediaUploadCollection>& item,
                                                    std::shared_ptr<ShareCollection>* collection) {
    if (!m_destination)
        return kUploadError_InvalidParam;
    return m_destination->createCollectionWithMedia(name, item, collection);
}

int SharePluginInterface::destroyCollection(const std::string& collectionId) {
    if (!m_destination)
        return kUploadError_InvalidParam;
    return m_destination->destroyCollection(collectionId);
}

int SharePluginInterface::setUploadComplete(const std::shared_ptr<UploadItem>& item) {
    // Unlike the collection calls, a missing destination is reported here as an unknown error, not
    // as an invalid parameter.
    if (!m_destination)
        return kUploadError_Unknown;
    return m_destination->setUploadComplete(item);
}

int SharePluginInterface::setUploadCompleteByZemi(const std::string& sourceZemi, int sourceFileCount) {
    if (!m_destination)
        return kUploadError_Unknown;
    return m_destination->setUploadCompleteByZemi(sourceZemi, sourceFileCount);
}

void SharePluginInterface::setFileIOFactory(std::shared_ptr<FileIOFactory> factory) {
    {
        AutoLock lock(mutex());
        // The worker keeps the factory for getFileIOFactory, and the destination is handed the
        // same one after the lock is released.
        m_fileIOFactory = factory;
    }
    if (m_destination)
        m_destination->setFileIOFactory(factory);
}

std::shared_ptr<FileIOFactory> SharePluginInterface::getFileIOFactory() {
    AutoLock lock(mutex());
    return m_fileIOFactory;
}

void SharePluginInterface::setRetrySleeper(RetrySleeper sleeper) {
    AutoLock lock(mutex());
    m_sleeper = std::move(sleeper);
}

namespace {

std::unique_ptr<Request> requestFor(int kind, const std::shared_ptr<MediaFile>& file) {
    auto request = std::make_unique<Request>();
    request->kind = kind;
    request->file = file;
    return request;
}

}  // namespace

void SharePluginInterface::enqueueUpload(const std::shared_ptr<MediaFile>& file, const std::string& title,
                                         const std::string& description, const std::string& location,
                                         const std::string& activities, const std::string& equipment,
                                         int shareLevel, const std::string& musicTrackName,
                                         const std::string& musicTrackArtist) {
    if (!file)
        return;
    // The state must be set before the request is posted: the worker may take it at once and set
    // Uploading, which a later Queued would overwrite.
    file->setState(kMediaFileState_QueuedForUpload, kUploadError_None);
    std::unique_ptr<Request> request = requestFor(kShareRequest_Upload, file);
    request->title = title;
    request->description = description;
    request->location = location;
    request->activities = activities;
    request->equipment = equipment;
    request->shareLevel = shareLevel;
    request->musicTrackName = musicTrackName;
    request->musicTrackArtist = musicTrackArtist;
    // The queue takes over the bare pointer. It is freed by the unique_ptr in handleEvent, or by
    // takeQueued when the file is cancelled before its turn.
    postEvent(request.release());
}

void SharePluginInterface::enqueueUploadToCollection(const std::shared_ptr<ShareCollection>& collection,
                                                     const std::shared_ptr<MediaFile>& file) {
    if (!file)
        return;
    file->setState(kMediaFileState_QueuedForUpload, kUploadError_None);
    std::unique_ptr<Request> request = requestFor(kShareRequest_UploadToCollection, file);
    request->collection = collection;
    postEvent(request.release());
}

void SharePluginInterface::startWorker() { start(nullptr); }

int SharePluginInterface::workerState() {
    switch (state()) {
        case gcore::kEventThreadRunning:
            return kSharePluginWorker_Running;
        case gcore::kEventThreadPaused:
            return kSharePluginWorker_Paused;
        default:
            return kSharePluginWorker_Other;
    }
}

// Looks only at waiting requests, not at the one being uploaded, and answers false for every
// destination but Kavex.
bool SharePluginInterface::isSourceQueued(const std::string& sourceZemi) {
    if (m_kind != kShareKavex)
        return false;
    AutoLock lock(mutex());
    return normalList().findFirst([&](const Request* r) {
        std::shared_ptr<SingleUploadItem> item = r->file ? r->file->getParentItem() : nullptr;
        return item && item->getSourceZemi() == sourceZemi;
    }) != nullptr;
}

void SharePluginInterface::handleEvent(Request* raw) {
    std::unique_ptr<Request> request(raw);
    // Kept separately, because the request may be handed back to the queue below while the file is
    // still needed.
    const std::shared_ptr<MediaFile> file = request->file;
    {
        AutoLock lock(mutex());
        // Requests taken while stopping are dropped like those still queued.
        if (!m_destination || !file || m_stopping)
            return;
        // currentFile tells abortItem which file is running. Clearing the abort flag here keeps an
        // abort of the previous file from cancelling this one.
        currentFile = file;
        m_abortCurrent = false;
    }
    // File states are set outside the worker lock: a state change runs the
    // share service's item callbacks, which take its item lock and may call
    // back into this worker from another thread holding that lock.
    file->setState(kMediaFileState_Uploading, kUploadError_None);
    // A file marked to skip its upload counts as uploaded without the destination being asked.
    const int result = file->isSkipUpload() ? kUploadError_None : runRequest(*request);

    bool stopping = false, pausing = false;
    {
        // Both flags are read once under the lock, so that requeueing, the file's state and the
        // final pause rest on the same answer even if pauseUploads clears m_pausing meanwhile.
        AutoLock lock(mutex());
        stopping = m_stopping;
        pausing = m_pausing;
        // A paused transfer runs again first after the resume.
        if (!stopping && pausing)
            postEventFront(request.release());
    }
    // An interrupted file gets no final state here. A cancelled one is recorded without an error
    // code, and any other failure keeps its own.
    if (!stopping && !pausing) {
        if (result == kUploadError_None)
            file->setState(kMediaFileState_Uploaded, kUploadError_None);
        else if (result == kUploadError_Canceled)
            file->setState(kMediaFileState_Cancelled, kUploadError_None);
        else
            file->setState(kMediaFileState_Error, result);
    }
    AutoLock lock(mutex());
    // Cleared only after the final state is set, so a thread waiting in abortItem continues with
    // the file already in that state.
    currentFile.reset();
    if (pausing && !stopping)
        pause(true);
    if (waitingForAbort > 0)
        abortDone.broadcast();
}

int SharePluginInterface::runRequest(const Request& r) {
    int result = kUploadError_None;
    for (int attempt = 1;; ++attempt) {
        {
            // An abort or pause may come between attempts (or before the
            // first): the destination is not asked again.
            AutoLock lock(mutex());
            if (m_abortCurrent)
                return kUploadError_Canceled;
            if (m_stopping || m_pausing)
                return result;
        }
        // The upload itself runs without the lock; otherwise abort, pause and shutdown could not
        // get in while a transfer is going on.
        if (r.kind == kShareRequest_Upload) {
            result = m_destination->uploadFile(r.file, r.title, r.description, r.location, r.activities, r.equipment,
                                               r.shareLevel, r.musicTrackName, r.musicTrackArtist);
        } else if (r.kind == kShareRequest_UploadToCollection) {
            result = m_destination->uploadFileToCollection(r.collection, r.file);
        } else {
            KX_LOG_ERROR("Invalid Request type = [%u]\n", static_cast<unsigned>(r.kind));
            result = kUploadError_InvalidParam;
        }
        {
            AutoLock lock(mutex());
            if (m_stopping || m_pausing || m_abortCurrent || result == kUploadError_None)
                return result;
        }
        // With a limit of 2, attempts 1 and 2 are followed by another and attempt 3 returns its
        // error: three uploads in all. With a limit of 0 the first error is returned.
        if (attempt > retryLimit(m_kind, result))
            return result;
        sleepBeforeRetry();
    }
}

void SharePluginInterface::sleepBeforeRetry() {
    RetrySleeper sleeper;
    {
        AutoLock lock(mutex());
        // Copied under the lock and called outside it, so a replaced sleeper may call back into
        // this object.
        sleeper = m_sleeper;
    }
    if (sleeper) {
        sleeper(kRetryPauseMs);
        return;
    }
    // Stop, pause and abort end the wait early.
    AutoLock lock(mutex());
    // The deadline is fixed once and the remainder worked out on each round, so a wake-up for
    // another reason does not lengthen the wait. The steady clock keeps changes of the system time
    // out of it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryPauseMs);
    while (!m_stopping && !m_pausing && !m_abortCurrent) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        m_wake.timedWait(mutex(), static_cast<int>(left));
    }
}

// The caller must hold the worker's mutex. The file is collected and not marked cancelled here,
// because its state may be set only after that mutex is released.
bool SharePluginInterface::takeQueued(const std::shared_ptr<MediaFile>& file,
                                      std::vector<std::shared_ptr<MediaFile>>* cancelled) {
    Request* queued = normalList().findFirst([&](const Request* r) { return r->file == file; });
    if (!queued)
        return false;
    normalList().remove(queued);
    cancelled->push_back(queued->file);
    delete queued;
    return true;
}

// Returns true when the file was still waiting or the destination agreed to abort it, and false
// when it is neither queued nor running here. A waiting request is simply removed; a running one
// is waited for.
bool SharePluginInterface::abortItem(const std::shared_ptr<MediaFile>& file, bool alreadyPaused) {
    if (!m_destination || !file)
        return false;
    std::vector<std::shared_ptr<MediaFile>> cancelled;
    bool result = false;
    {
        AutoLock lock(mutex());
        // The worker is held still while the queue is searched. It is resumed at the end only if
        // this call paused it, so a worker that was already paused stays so.
        const bool resumeAfter = !alreadyPaused && state() == gcore::kEventThreadRunning;
        if (resumeAfter)
            pause(true);
        result = takeQueued(file, &cancelled);
        if (!result && currentFile == file) {
            result = m_destination->abortUpload(file, normalList());
            if (result) {
                m_abortCurrent = true;
                m_wake.broadcast();
                // On the worker's own thread (a callback of the running file)
                // the transfer cannot end while we wait.
                if (!isCurrentThread()) {
                    // The wait gives up the mutex, which handleEvent needs to clear currentFile.
                    // The count tells handleEvent that someone is waiting, and several threads may
                    // wait at once.
                    ++waitingForAbort;
                    while (currentFile == file)
                        abortDone.wait(mutex());
                    --waitingForAbort;
                    // A pause meanwhile puts the request back: it goes too.
                    takeQueued(file, &cancelled);
                }
            }
        }
        // A pause asked for by the user meanwhile stays.
        if (resumeAfter && !m_pausedByUser)
            resume();
    }
    // Outside the worker lock, as in handleEvent.
    for (const auto& f : cancelled)
        f->setState(kMediaFileState_Cancelled, kUploadError_None);
    return result;
}

void SharePluginInterface::pauseUploads() {
    {
        AutoLock lock(mutex());
        // m_pausing covers only the change to the paused state and interrupts the running request;
        // m_pausedByUser lasts until resumeUploads and keeps abortItem from resuming the worker.
        m_pausing = m_pausedByUser = true;
        if (m_destination)
            m_destination->pauseTransfer();
        m_wake.broadcast();
    }
    pause(false);
    AutoLock lock(mutex());
    m_pausing = false;
}

void SharePluginInterface::resumeUploads() {
    {
        AutoLock lock(mutex());
        m_pausedByUser = false;
    }
    resume();
}

KXSharePluginInterface::KXSharePluginInterface(int kind, const SharePluginFactory& factory)
    : SharePluginInterface(kind, factory) {}

// The worker has to stop while this part of the object still exists: once this destructor is over,
// a virtual call to handleEvent would no longer reach the override below.
KXSharePluginInterface::~KXSharePluginInterface() { shutdown(); }

void KXSharePluginInterface::handleEvent(Request* raw) {
    std::unique_ptr<Request> request(raw);
    if (!request->file)
        return;
    // A regular file, not merely an existing path: a folder under the upload
    // name can never be read, and failing it here with 5 spares the
    // destination its retries of an upload that cannot start.
    if (!isRegularFile(request->file->getUploadPath())) {
        request->file->setState(kMediaFileState_Error, kUploadError_FileNotFound);
        return;
    }
    // Ownership passes to the base method, which wraps the pointer again; on the early returns
    // above, the request is freed here.
    SharePluginInterface::handleEvent(request.release());
}

}  // namespace kxshare

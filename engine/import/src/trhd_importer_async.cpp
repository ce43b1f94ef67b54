/*
 * Runs a two-thread import stage in which a fetcher fills sample buffers and a decode thread turns
 * them into images for the renderer. Requests pass through submit to the fetcher; threadMain takes
 * the filled buffers, decodes up to two views of each and hands the images on. The stage lock
 * guards the fetcher pointer and the thread data, while a separate lock guards the cancelled keys
 * that callers share with the decode thread. Operations are refused until start has succeeded, and
 * stop takes the stage down in the reverse order.
 */
#include "engine/import/engine_utilities.h"
#include "engine/import/sample_fetcher.h"
#include "engine/import/trhd_importer.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"

using AsyncTRHDData = TRMediaPlayerImporterAsyncTRHDMainThreadData;

// The initializer reads cancelledLock, so that lock must be constructed before the flag.
AsyncTRHDData::TRMediaPlayerImporterAsyncTRHDMainThreadData() : initialized(cancelledLock.native() != nullptr) {
    valid = valid && initialized;
}

// When either base failed to set up, usable stays false for good: the operations return
// kTRNotValid and hasPendingRequests returns false.
TRMediaPlayerImporterTRHDAsync::TRMediaPlayerImporterTRHDAsync(TRMediaPlayerRendererVisualInterface* owner,
                                                               const std::string& key, const std::string& file)
    : TRMediaPlayerImporterAsync(owner, key, file), usable(TRMediaPlayerImporter::initialized && m_initialized) {}

TRMediaPlayerImporterTRHDAsync::TRMediaPlayerImporterTRHDAsync(TRMediaPlayerImageManager* images,
                                                               TRMediaPlayerSampleBufferManager* sampleBuffers,
                                                               const std::string& key, const std::string& file)
    : TRMediaPlayerImporterAsync(images, sampleBuffers, key, file),
      usable(TRMediaPlayerImporter::initialized && m_initialized) {}

// The threads must end before the members they work with are destroyed.
TRMediaPlayerImporterTRHDAsync::~TRMediaPlayerImporterTRHDAsync() { stop(1); }

// Null when there is no stage or its data has another type. Call it with stageLock held, because
// stop deletes the object under that lock.
AsyncTRHDData* TRMediaPlayerImporterTRHDAsync::data() { return dynamic_cast<AsyncTRHDData*>(threadData); }

TRStatus TRMediaPlayerImporterTRHDAsync::start() {
    if (!usable) return kTRNotValid;
    // Outside a renderer both pools are needed: without the image pool the
    // stage would run and fail every frame in its thread (4, seen by no
    // caller), and without the sample-buffer pool its fetcher cannot start.
    if (!renderer && (!imageManager || !sampleBufferManager)) return kTRNotValid;
    // Held until start returns, so two callers cannot both find threadData empty and build two
    // stages. A wakeDecoder call from another thread waits here until the stage is complete.
    gcore::AutoLock hold(stageLock);
    if (threadData) return kTRAlreadyRunning;
    // A renderer takes precedence; the two pools are used only without one.
    auto* fetcher = renderer ? new (std::nothrow) TRMediaPlayerAsyncSampleFetcherVideo(renderer, this)
                             : new (std::nothrow) TRMediaPlayerAsyncSampleFetcherVideo(imageManager,
                                                                                       sampleBufferManager, this);
    if (!fetcher) return kTROutOfMemory;
    if (!fetcher->isInitialized()) {
        delete fetcher;
        return kTRFailed;
    }
    fetcher->readerIdleLimit = 5;
    // The fetcher starts before the decode thread, whose data carries the pointer to it.
    if (fetcher->start() != kTROk) {
        delete fetcher;
        return kTRFailed;
    }
    const TRStatus s = startStage(
        [&]() -> TRMediaPlayerAsyncManagerMainThreadData* {
            auto* d = new (std::nothrow) AsyncTRHDData();
            if (!d) return nullptr;
            // These pointers are borrowed. The fetcher in particular is deleted by stop,
            // separately from this data.
            d->renderer = renderer;
            d->imageManager = imageManager;
            d->sampleBufferManager = sampleBufferManager;
            d->fetcher = fetcher;
            return d;
        },
        &TRMediaPlayerImporterTRHDAsync::threadMain);
    // The fetcher is already running and m_fetcher is not set yet, so stop would not find it; it
    // has to be ended and deleted here.
    if (s != kTROk) {
        fetcher->stop(1);
        delete fetcher;
        return s;
    }
    m_fetcher = fetcher;
    return kTROk;
}

// The argument is ignored. The returned status is that of stopping the decode thread, not of the
// fetcher.
TRStatus TRMediaPlayerImporterTRHDAsync::stop(int32_t) {
    if (!usable) return kTRNotValid;
    // The decode thread goes first (it takes from the fetcher), and always
    // joined: its data is deleted below.
    const TRStatus s = TRMediaPlayerAsyncManager::stop(true);
    TRMediaPlayerAsyncSampleFetcherVideo* fetcher = nullptr;
    {
        // Whoever was inside an operation held the stage lock; after this
        // every operation finds the stage stopped.
        gcore::AutoLock hold(stageLock);
        // Taking the pointer out under the lock leaves one owner: a later submit, wake or cancel
        // sees null and returns kTRNotRunning.
        fetcher = m_fetcher;
        m_fetcher = nullptr;
    }
    // Without the stage lock: the fetcher's thread may be waking us.
    if (fetcher) {
        fetcher->stop(1);
        delete fetcher;
    }
    gcore::AutoLock hold(stageLock);
    // Clearing the pointer is what allows another start, which refuses with kTRAlreadyRunning
    // while it is set.
    delete threadData;
    threadData = nullptr;
    return s;
}

// The request is handed over only after the checks, so it is still intact when one of them fails.
TRStatus TRMediaPlayerImporterTRHDAsync::submit(TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties&& request) {
    if (!usable) return kTRNotValid;
    gcore::AutoLock hold(stageLock);
    if (!isRunning() || !m_fetcher) return kTRNotRunning;
    if (!data()) return kTRNotValid;
    return m_fetcher->submit(std::move(request));
}

// Wakes the fetcher; wakeDecoder is the counterpart for the decode thread.
TRStatus TRMediaPlayerImporterTRHDAsync::wake(int32_t count) {
    if (!usable) return kTRNotValid;
    gcore::AutoLock hold(stageLock);
    if (!isRunning() || !m_fetcher) return kTRNotRunning;
    if (!data()) return kTRNotValid;
    return m_fetcher->wake(count);
}

// A key may belong to a request still with the fetcher or to a sample already being decoded, so
// both places are told. The locks nest in the order stageLock, then cancelledLock; keep that order
// in new code.
TRStatus TRMediaPlayerImporterTRHDAsync::cancel(const std::set<std::string>& keys) {
    if (!usable) return kTRNotValid;
    gcore::AutoLock hold(stageLock);
    if (!isRunning() || !m_fetcher) return kTRNotRunning;
    AsyncTRHDData* d = data();
    if (!d) return kTRNotValid;
    m_fetcher->cancel(keys);
    gcore::AutoLock cancelled(d->cancelledLock);
    d->cancelledKeys.insert(keys.begin(), keys.end());
    return kTROk;
}

// False also covers an unusable or stopped importer and a count that could not be read, so it does
// not prove that the stage is idle.
bool TRMediaPlayerImporterTRHDAsync::hasPendingRequests() {
    if (!usable) return false;
    gcore::AutoLock hold(stageLock);
    if (!isRunning() || !m_fetcher || !data()) return false;
    uint32_t pending = 0;
    return m_fetcher->pendingCount(&pending) == kTROk && pending > 0;
}

// This takes stageLock, so whoever waits for a thread that calls it must not hold that lock; stop
// lets go of it before stopping the fetcher.
TRStatus TRMediaPlayerImporterTRHDAsync::wakeDecoder(int32_t count) {
    if (!usable) return kTRNotValid;
    gcore::AutoLock hold(stageLock);
    return TRMediaPlayerAsyncManager::wake(count);
}

// Works on the thread data alone, so the decode thread can call it without stageLock. A renderer
// that does not implement the import targets gives kTRNotAllowed.
TRStatus TRMediaPlayerImporterTRHDAsync::postFrameCancel(AsyncTRHDData* d, uint32_t frame) {
    if (!d->renderer) return kTRNotAllowed;
    if (!d->renderer->isSetUp()) return kTRNotValid;
    auto* targets = dynamic_cast<TRMediaPlayerRendererVisualImportTargets*>(d->renderer);
    if (!targets) return kTRNotAllowed;
    return targets->postFrameCancel({frame});
}

namespace {

// Success guarantees a pool that is not null. The renderer is asked again for each buffer and must
// be set up at that moment.
TRStatus trhdAsyncImagePool(AsyncTRHDData* d, TRMediaPlayerImageManager** pool) {
    *pool = nullptr;
    if (d->renderer) {
        if (!d->renderer->isSetUp()) return kTRNotValid;
        *pool = d->renderer->getImageManager();
    } else {
        *pool = d->imageManager;
    }
    return *pool ? kTROk : kTRNotAllowed;
}

// Only kTROk passes the image on; with any other status the caller still owns it and must release
// it.
TRStatus handTrhdImageOn(AsyncTRHDData* d, TRMediaPlayerImageAsyncPipeline* image) {
    if (!d->renderer) return kTRNotAllowed;
    if (!d->renderer->isSetUp()) return kTRNotValid;
    auto* targets = dynamic_cast<TRMediaPlayerRendererVisualImportTargets*>(d->renderer);
    if (!targets) return kTRNotAllowed;
    return targets->submitImageToOriginator(image);
}

// Takes over the buffer and returns it to its pool whatever happens. A slot in images that is not
// null is an image still owned here, so each handover or release must clear its slot.
void decodeTrhdBuffer(AsyncTRHDData* d, TRMediaPlayerImporterTRHDWorkerPair& workers,
                  TRMediaPlayerSampleBufferAsyncPipeline* buffer) {
    TRMediaPlayerImageAsyncPipeline* images[2] = {nullptr, nullptr};
    TRMediaPlayerImageManager* pool = nullptr;
    TRStatus status = kTROk;
    if (workers.failed()) {
        // With failed workers each buffer is bound to fail, and the pause keeps the thread from
        // racing through them.
        sleepMilliseconds(100);
        status = kTRNotRunning;
    } else if (buffer->viewKeys.empty()) {
        status = kTRFailed;
    } else {
        status = trhdAsyncImagePool(d, &pool);
        // Key 8 fills the first slot and key 16 the second; a view without a key leaves its slot
        // null, and the workers receive that null.
        const int32_t views[2] = {8, 16};
        for (int i = 0; i < 2 && status == kTROk; ++i) {
            auto request = buffer->viewKeys.find(views[i]);
            if (request == buffer->viewKeys.end()) continue;
            status = pool->acquireImageChecked(&images[i], 0, 0);
            // If view 8 got its image and view 16 did not, the first one is still in its slot and
            // goes back in the final loop.
            if (status != kTROk) break;
            TRMediaPlayerUUID key;
            key.guid = request->second.guid;
            key.isSet = request->second.valid;
            images[i]->setIdentifier(key);
            images[i]->frameNumber = buffer->frameNumber;
        }
        if (status == kTROk) {
            status = workers.decode(buffer, images[0], images[1]);
            if (status != kTROk) {
                // The renderer is told that the frame will not come. Clearing the slots afterwards
                // keeps the final loop from releasing the images twice.
                TRMediaPlayerImporterTRHDAsync::postFrameCancel(d, buffer->frameNumber);
                for (auto*& image : images) {
                    if (image) pool->releaseImage(image);
                    image = nullptr;
                }
            } else {
                {
                    // Catches cancels that arrived while the sample was being decoded. The lock is
                    // dropped before the images are handed on, so cancel need not wait for the
                    // renderer.
                    gcore::AutoLock hold(d->cancelledLock);
                    if (!d->cancelledKeys.empty()) {
                        for (auto*& image : images) {
                            if (image && d->cancelledKeys.count(image->getKey())) {
                                pool->releaseImage(image);
                                image = nullptr;
                            }
                        }
                        d->cancelledKeys.clear();
                    }
                }
                for (auto*& image : images) {
                    if (!image) continue;
                    // The views are handed on independently: if the first is accepted and the
                    // second refused, only the second remains for the final loop.
                    const TRStatus s = handTrhdImageOn(d, image);
                    if (s == kTROk) image = nullptr;
                    else status = s;
                }
            }
        }
    }
    // The view keys and frame number are read from the buffer up to this point, so it must not go
    // back earlier.
    returnSampleBuffer(d->renderer, d->sampleBufferManager, buffer);
    for (auto* image : images)
        if (image && pool) pool->releaseImage(image);
}

}  // namespace

uint32_t TRMediaPlayerImporterTRHDAsync::threadMain(void* argument) {
    auto* d = static_cast<AsyncTRHDData*>(argument);
    // The workers belong to this thread and live as long as its loop, so they are reused from
    // buffer to buffer.
    TRMediaPlayerImporterTRHDWorkerPair workers;
    while (d->waitForWork()) {
        TRMediaPlayerSampleBufferAsyncPipeline* buffer = nullptr;
        // A wake does not promise a buffer; without one the thread simply waits again.
        if (!d->fetcher || d->fetcher->takeFilledSampleBuffer(&buffer) != kTROk || !buffer) continue;
        decodeTrhdBuffer(d, workers, buffer);
    }
    return 0;
}

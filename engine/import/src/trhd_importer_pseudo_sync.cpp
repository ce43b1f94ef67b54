/*
 * Decodes single frames on a private thread, while the caller asks with requestFrame and collects
 * the status with waitForFrame. Both sides share one context: the caller fills in the request and
 * signals, the thread puts images into the node, stores a result and signals back. Only one
 * request can be open, and it stays open until it has been waited for, so the two calls must
 * alternate. The node must outlive the wait, because the thread works on it through a plain
 * pointer. The reader has its own lock, so the file can be closed between frames.
 */
#include "engine/entries/importer_user_data.h"
#include "engine/import/avi_file_reader.h"
#include "engine/import/engine_utilities.h"
#include "engine/import/media_probe.h"
#include "engine/import/mov_file_reader.h"
#include "engine/import/trhd_importer.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "sdk-core/platform/media_file_type.h"

using PseudoSyncContext = TRMediaPlayerImporterTRHDPseudoSyncContext;

// The flags record which locks and events could be created, for startThread to check. Their
// initializers read those objects, which must therefore be constructed first. Opening the file
// here reveals an unsuitable one before a thread exists.
PseudoSyncContext::TRMediaPlayerImporterTRHDPseudoSyncContext(const std::string& file,
                                                              TRMediaPlayerRendererVisualInterface* owner,
                                                              TRMediaPlayerImageManager* images,
                                                              TRMediaPlayerSampleBufferManager* sampleBuffers)
    : path(file),
      readerLockMade(readerLock.native() != nullptr),
      requestLockMade(requestLock.native() != nullptr),
      requestEventMade(requestEvent.isInitialised()),
      doneEventMade(doneEvent.isInitialised()),
      renderer(owner),
      imagePool(images),
      sampleBufferPool(sampleBuffers) {
    // openReader changes the reader and takes no lock itself, so callers must hold this one.
    gcore::AutoLock hold(readerLock);
    opened = openReader() == kTROk;
}

PseudoSyncContext::~TRMediaPlayerImporterTRHDPseudoSyncContext() = default;

// Does nothing when a reader is present, and opens the file anew after shutdown has dropped it.
TRStatus PseudoSyncContext::openReader() {
    if (reader) return kTROk;
    if (path.empty()) return kTRNotValid;
    uint32_t type = 0;
    getMediaFileType(path, &type);
    std::unique_ptr<TRMediaPlayerFileReader> made;
    if (type == kMediaFileMov) made.reset(new (std::nothrow) TRMediaPlayerMOVFileReader());
    else if (type == kMediaFileAvi) made.reset(new (std::nothrow) TRMediaPlayerAVIFileReader());
    else return kTRBadArgument;
    if (!made) return kTROutOfMemory;
    uint32_t codec = 0;
    if (made->open(path) != kTROk || made->getCodec(&codec) != kTROk || !isTRHDCodec(codec)) return kTRBadArgument;
    // Stored only after the codec check, so a reader that is set is open and holds this codec.
    reader = std::move(made);
    return kTROk;
}

TRMediaPlayerImporterTRHDPseudoSync::TRMediaPlayerImporterTRHDPseudoSync(TRMediaPlayerRendererVisualInterface* owner,
                                                                         const std::string& key,
                                                                         const std::string& file)
    : TRMediaPlayerImporterPseudoSync(owner, key, file, 1, 0) {
    startThread();
}

TRMediaPlayerImporterTRHDPseudoSync::TRMediaPlayerImporterTRHDPseudoSync(TRMediaPlayerImageManager* images,
                                                                         TRMediaPlayerSampleBufferManager* sampleBuffers,
                                                                         const std::string& key,
                                                                         const std::string& file)
    : TRMediaPlayerImporterPseudoSync(images, sampleBuffers, key, file, 1, 0) {
    startThread();
}

// The constructors cannot report a failure, so it shows in started staying false. The context is
// null in that case, which is why the other methods test started before they touch it.
void TRMediaPlayerImporterTRHDPseudoSync::startThread() {
    if (!TRMediaPlayerImporter::initialized) return;
    context = std::make_unique<PseudoSyncContext>(fileName, renderer, imageManager, sampleBufferManager);
    if (!context->opened || !context->readerLockMade || !context->requestLockMade || !context->requestEventMade ||
        !context->doneEventMade) {
        context.reset();
        return;
    }
    // Must be set before the thread is created, since its loop tests the flag first and would end
    // at once.
    context->running = true;
    if (thread.create(&TRMediaPlayerImporterTRHDPseudoSync::threadMain, context.get(), "trhd_import") != 0) {
        context.reset();
        return;
    }
    started = true;
}

TRMediaPlayerImporterTRHDPseudoSync::~TRMediaPlayerImporterTRHDPseudoSync() {
    if (started) {
        // The flag is cleared before the signal, so the woken thread sees it and leaves. The join
        // has to come before the context is freed, as the thread uses it until it returns.
        context->running = false;
        context->requestEvent.signal();
        thread.join();
    }
    context.reset();
}

// Closes the file but leaves the thread running; the next request opens it again. The lock makes
// this wait for a read in progress.
TRStatus TRMediaPlayerImporterTRHDPseudoSync::shutdown() {
    if (!started) return kTRNotValid;
    gcore::AutoLock hold(context->readerLock);
    context->reader.reset();
    return kTROk;
}

// Returns as soon as the request is stored. The third argument is ignored.
TRStatus TRMediaPlayerImporterTRHDPseudoSync::requestFrame(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node,
                                                           uint32_t pixelFormat, uint32_t, uint32_t bitDepth,
                                                           uint32_t decodeResolution, bool bothViews) {
    if (!started) return kTRNotValid;
    gcore::AutoLock hold(context->requestLock);
    // Stays set after decoding has finished, until waitForFrame clears it; a second request before
    // that is refused and leaves the first untouched.
    if (context->busy) return kTRFailed;
    context->request = node;
    context->pixelFormat = int32_t(pixelFormat);
    context->bitDepth = int32_t(bitDepth);
    context->resolution = int32_t(decodeResolution);
    context->decodeRightView = bothViews ? 1 : 0;
    context->busy = true;
    // The thread reads the request fields without requestLock, so they must all be in place before
    // this signal.
    context->requestEvent.signal();
    return kTROk;
}

TRStatus TRMediaPlayerImporterTRHDPseudoSync::waitForFrame() {
    if (!started) return kTRNotValid;
    {
        gcore::AutoLock hold(context->requestLock);
        // Nothing asked: the done event would never come.
        if (!context->busy) return kTRBadArgument;
    }
    // The lock is not held during the wait, so a requestFrame from elsewhere fails at once instead
    // of blocking.
    context->doneEvent.wait();
    gcore::AutoLock hold(context->requestLock);
    // Only now may the next request overwrite the shared fields.
    context->busy = false;
    return context->result;
}

namespace {

TRStatus trhdPseudoSyncImagePool(PseudoSyncContext* c, TRMediaPlayerImageManager** pool) {
    *pool = nullptr;
    if (c->renderer) {
        if (!c->renderer->isSetUp()) return kTRNotValid;
        *pool = c->renderer->getImageManager();
    } else {
        *pool = c->imagePool;
    }
    return *pool ? kTROk : kTRNotAllowed;
}

// Reads, decodes and delivers one request. The node receives its images only after everything has
// succeeded, so a failure leaves its image slots empty or as they were.
TRStatus serveTrhdRequest(PseudoSyncContext* c, TRMediaPlayerImporterTRHDWorkerPair& workers,
                      TRMediaPlayerSampleBufferAsyncPipeline* buffer) {
    // The cast also turns away a null request. The right slot matters only if the right view was
    // asked for, so an image there does not block a request for the left view alone.
    auto* node = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(c->request);
    // An image already in a slot stays the node's: the slot is refused, not overwritten.
    if (!node || node->leftEyeImage || (c->decodeRightView && node->rightEyeImage)) return kTRBadArgument;
    {
        // Covers only the work with the reader; decoding runs without it, so shutdown does not
        // have to wait for that.
        gcore::AutoLock hold(c->readerLock);
        if (c->openReader() != kTROk) return kTRFailed;
        // A local copy, so stepping back over empty frames does not alter the index stored in the
        // node.
        uint32_t frame = node->sourceFrameIndex;
        TRStatus s = c->reader->readVideoSample(frame, buffer);
        while (s == kTREmptySample && frame > 0) s = c->reader->readVideoSample(--frame, buffer);
        if (s != kTROk) return s;
        // The result of the call is not checked; 1:1 remains if it writes nothing.
        uint32_t horizontal = 1, vertical = 1;
        c->reader->getPixelAspect(&horizontal, &vertical);
        // Has to come before the fields below are filled in, and must leave the sample just read
        // in place, because the workers still decode it.
        buffer->resetForNextSample();
        buffer->pixelAspectHorizontal = horizontal;
        buffer->pixelAspectVertical = vertical;
        buffer->hasPixelAspect = true;
        // The user data leaves the node even if a later step fails, so repeating a request with
        // the same node means setting it again.
        buffer->userData = std::move(node->codecUserData);
    }
    buffer->decodeResolution = uint32_t(c->resolution);
    buffer->pixelFormat = uint32_t(c->pixelFormat);
    buffer->bitDepth = uint32_t(c->bitDepth);
    buffer->swapViews = node->swapChannels != 0;
    // The workers take their views from these keys' presence only.
    buffer->viewKeys[8] = {8, node->leftEyeGuid.guid, node->leftEyeGuid.isSet};
    if (c->decodeRightView) buffer->viewKeys[16] = {16, node->rightEyeGuid.guid, node->rightEyeGuid.isSet};

    TRMediaPlayerImageManager* pool = nullptr;
    if (TRStatus s = trhdPseudoSyncImagePool(c, &pool); s != kTROk) return s;
    TRMediaPlayerImageAsyncPipeline* images[2] = {nullptr, nullptr};
    TRStatus s = pool->acquireImageChecked(&images[0], 0, 0);
    // The second image is acquired only if the first succeeded, and decoding runs only with all
    // the images asked for. A null second image stands for a left view alone.
    if (s == kTROk && c->decodeRightView) s = pool->acquireImageChecked(&images[1], 0, 0);
    if (s == kTROk) s = workers.decode(buffer, images[0], images[1]);
    if (s != kTROk) {
        for (auto* image : images)
            if (image) pool->releaseImage(image);
        return s;
    }
    // From here the node owns the images. Its slots were found empty at the start, so reset
    // replaces nothing.
    images[0]->setIdentifier(node->leftEyeGuid);
    node->leftEyeImage.reset(images[0]);
    if (images[1]) {
        images[1]->setIdentifier(node->rightEyeGuid);
        node->rightEyeImage.reset(images[1]);
    }
    return kTROk;
}

}  // namespace

uint32_t TRMediaPlayerImporterTRHDPseudoSync::threadMain(void* argument) {
    auto* c = static_cast<PseudoSyncContext*>(argument);
    TRMediaPlayerImporterTRHDWorkerPair workers;
    TRMediaPlayerSampleBufferManager* bufferPool = nullptr;
    // Asked once, at thread start, unlike the image pool: a renderer that is not set up by then
    // makes every request of this importer fail.
    if (c->renderer) bufferPool = c->renderer->isSetUp() ? c->renderer->getSampleBufferManager() : nullptr;
    else bufferPool = c->sampleBufferPool;
    TRMediaPlayerSampleBufferAsyncPipeline* buffer = nullptr;
    // The failure is remembered rather than ending the thread, because a caller in waitForFrame
    // would otherwise never get its signal. One buffer serves all requests.
    const bool failed = workers.failed() || !bufferPool || bufferPool->acquireSampleBuffer(&buffer) != kTROk;
    while (c->running.load()) {
        c->requestEvent.wait();
        // The destructor wakes the thread with the same event as a request, so the flag must be
        // tested again before the request is used.
        if (!c->running.load()) break;
        TRStatus result;
        if (failed) {
            sleepMilliseconds(100);
            result = kTRNotRunning;
        } else {
            result = serveTrhdRequest(c, workers, buffer);
            buffer->resetForNextSample();
        }
        // Stored before the signal, since waitForFrame reads it once the event has arrived.
        c->result = result;
        c->doneEvent.signal();
    }
    // Null if the buffer could not be acquired, in which case there is nothing to return.
    if (buffer) returnSampleBuffer(c->renderer, c->sampleBufferPool, buffer);
    return 0;
}

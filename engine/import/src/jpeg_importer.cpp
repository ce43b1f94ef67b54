#include "engine/import/jpeg_importer.h"

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "engine/entries/media_services.h"
#include "engine/import/engine_utilities.h"
#include "engine/render/image/image.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "engine/render/stage/keyed_queue.h"
#include "quicktime/jpeg_reader.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/gcore/sync.h"
#include "sdk-core/gcore/thread.h"

namespace {

constexpr uint64_t kJpegMaxPixels = uint64_t(1) << 28;
constexpr uint64_t kJpegMaxFileBytes = uint64_t(512) << 20;
std::atomic<uint64_t> g_jpegDecodes{0};

}  // namespace

namespace trjpeg {
struct JpegSizes {
    uint32_t width = 0, height = 0, screennailWidth = 0, screennailHeight = 0;
};
}  // namespace trjpeg
using trjpeg::JpegSizes;

namespace {

TRStatus readJpegSizes(const std::string& path, JpegSizes* sizes) {
    TessarinQuickTime64Atom::KXMediaFileReaderJPEG reader;
    int32_t width = -1, height = -1;
    if (reader.Open(path) != 0 || reader.GetDimensions(&width, &height) != 0 || width <= 0 || height <= 0)
        return kTRCannotOpen;
    sizes->width = uint32_t(width);
    sizes->height = uint32_t(height);
    int32_t previewWidth = 0, previewHeight = 0;
    if (reader.GetScreennailDimensions(&previewWidth, &previewHeight) == 0 && previewWidth > 0 && previewHeight > 0) {
        sizes->screennailWidth = uint32_t(previewWidth);
        sizes->screennailHeight = uint32_t(previewHeight);
    }
    return kTROk;
}

TRStatus readJpegSource(const std::string& path, int32_t resolution, std::vector<uint8_t>* bytes) {
    if (resolution == 6) {
        TessarinQuickTime64Atom::KXMediaFileReaderJPEG reader;
        if (reader.Open(path) != 0) return kTRCannotOpen;
        const TessarinQuickTime64Atom::ScreennailBuffer* preview = reader.GetScreennail();
        if (!preview || preview->bytes.empty()) return kTRFailed;
        *bytes = preview->bytes;
        return kTROk;
    }
    uint64_t size = 0;
    if (getPathSize(path, &size) != kTROk || size == 0 || size > kJpegMaxFileBytes) return kTRCannotOpen;
    try {
        bytes->resize(size_t(size));
    } catch (...) {
        return kTROutOfMemory;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return kTRCannotOpen;
    const size_t read = std::fread(bytes->data(), 1, bytes->size(), file);
    std::fclose(file);
    return read == bytes->size() ? kTROk : kTRCannotOpen;
}

struct TurboJpegHandle {
    TurboJpegHandle() : handle(tjInitDecompress()) {}
    ~TurboJpegHandle() {
        if (handle) tjDestroy(handle);
    }
    tjhandle handle;
};

TRStatus decodeJpegInto(const std::string& path, int32_t pixelFormat, int32_t bitDepth, int32_t resolution,
                        TRMediaPlayerImage* image) {
    const bool bgra = bitDepth == 8 && (pixelFormat == 6 || pixelFormat == 8 || (pixelFormat >= 11 && pixelFormat <= 15));
    const bool rgb16 = bitDepth == 16 && pixelFormat == 2;
    if (!bgra && !rgb16) return kTRBadArgument;
    std::vector<uint8_t> source;
    if (TRStatus s = readJpegSource(path, resolution, &source); s != kTROk) return s;
    TurboJpegHandle tj;
    if (!tj.handle) return kTROutOfMemory;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    // The header read fails only where the library raises a fatal error (7);
    // a header without a picture (a tables-only stream) reads as size 0 (5).
    if (tjDecompressHeader3(tj.handle, source.data(), static_cast<unsigned long>(source.size()), &width, &height,
                            &subsampling, &colourspace) != 0) {
        KX_LOG_ERROR("JPEG header of %s: %s\n", path.c_str(), tjGetErrorStr2(tj.handle));
        return kTRCannotOpen;
    }
    if (width <= 0 || height <= 0) return kTRFailed;
    // Refused before anything of that size is allocated.
    if (uint64_t(width) * uint64_t(height) > kJpegMaxPixels) {
        KX_LOG_ERROR("JPEG %s: %dx%d is too large to decode\n", path.c_str(), width, height);
        return kTRCannotOpen;
    }
    g_jpegDecodes.fetch_add(1);
    std::vector<uint8_t> rgb;
    uint8_t* target = nullptr;
    int pitch = 0;
    if (bgra) {
        if (image->allocate(uint32_t(width), uint32_t(height), 6, 8, 1, 1.0, 1.0) != kTROk) return kTRFailed;
        void* pixels = nullptr;
        int32_t rowBytes = 0;
        if (image->getPixelsForWriting(&pixels, nullptr) != kTROk || !pixels) return kTRFailed;
        image->getRowBytes(&rowBytes);
        target = static_cast<uint8_t*>(pixels);
        pitch = rowBytes;
    } else {
        try {
            rgb.resize(size_t(width) * size_t(height) * 3);
        } catch (...) {
            return kTRFailed;
        }
        target = rgb.data();
        pitch = width * 3;
    }
    if (tjDecompress2(tj.handle, source.data(), static_cast<unsigned long>(source.size()), target, width, pitch, height,
                      bgra ? TJPF_BGRA : TJPF_RGB, 0) != 0) {
        KX_LOG_ERROR("JPEG %s: %s\n", path.c_str(), tjGetErrorStr2(tj.handle));
        return kTRCannotOpen;
    }
    if (bgra) return kTROk;
    if (image->allocate(uint32_t(width), uint32_t(height), 2, 16, 0, 1.0, 1.0) != kTROk) return kTRFailed;
    void* pixels = nullptr;
    if (image->getPixelsForWriting(&pixels, nullptr) != kTROk || !pixels) return kTRFailed;
    return convertToRGB16(static_cast<uint16_t*>(pixels), rgb.data(), 2, 2, uint32_t(size_t(width) * height));
}

}  // namespace

TRStatus probeJPEG(const std::string& path, VideoFileProperties* p) {
    if (!p) return kTRBadArgument;
    JpegSizes sizes;
    if (TRStatus s = readJpegSizes(path, &sizes); s != kTROk) return s;
    p->frameCount = 1;
    p->timeScale = 0;
    p->frameDuration = 0;
    p->width = sizes.width;
    p->height = sizes.height;
    p->reducedWidth = sizes.screennailWidth;
    p->reducedHeight = sizes.screennailHeight;
    p->hasReducedImage = sizes.screennailWidth && sizes.screennailHeight;
    p->channelCount = 1;
    p->hasChannelCount = true;
    return kTROk;
}

TRStatus decodeJPEG(const std::string& path, int32_t pixelFormat, int32_t bitDepth, int32_t decodeResolution,
                     TRMediaPlayerImage* image) {
    if (!image || (decodeResolution != 1 && decodeResolution != 6)) return kTRBadArgument;
    const TRStatus s = decodeJpegInto(path, pixelFormat, bitDepth, decodeResolution, image);
    if (s != kTROk) image->clear();
    return s;
}

uint64_t jpegDecodeCount() { return g_jpegDecodes.load(); }

using DecodeJob = TRMediaPlayerImporterJPEGTurboJPEGAsync::DecodeJob;

uint32_t TRMediaPlayerImporterJPEGTurboJPEGAsync::decodeWorkerMain(void* argument) {
    auto* job = static_cast<DecodeJob*>(argument);
    TRMediaPlayerImage cache;
    std::string cachedPath;
    int32_t cachedFormat = 0, cachedDepth = 0, cachedResolution = 0;
    bool haveCache = false;
    while (job->jobRunning.load()) {
        if (job->jobRequestEvent.wait() != 0 || !job->jobRunning.load()) break;
        if (job->flush) {
            job->flush = false;
            job->jobDoneEvent.signal();
            continue;
        }
        TRStatus s = kTRBadArgument;
        if (job->image) {
            const bool same = haveCache && cachedPath == job->path && cachedFormat == job->pixelFormat &&
                              cachedDepth == job->bitDepth && cachedResolution == job->decodeResolution;
            if (same && job->image->copyPixelsFrom(&cache) == kTROk) {
                s = kTROk;
            } else {
                s = decodeJPEG(job->path, job->pixelFormat, job->bitDepth, job->decodeResolution, job->image);
                haveCache = false;
                if (s == kTROk) s = cache.copyPixelsFrom(job->image);
                if (s == kTROk) {
                    cachedPath = job->path;
                    cachedFormat = job->pixelFormat;
                    cachedDepth = job->bitDepth;
                    cachedResolution = job->decodeResolution;
                    haveCache = true;
                }
            }
        }
        job->result = s;
        job->jobDoneEvent.signal();
    }
    return 0;
}

namespace {

// The decode thread of a request or stage thread; false when its events or
// its thread could not be made.
bool startDecodeThread(DecodeJob* job, TRMediaPlayerThread* thread) {
    if (!job->jobRequestEvent.isInitialised() || !job->jobDoneEvent.isInitialised()) return false;
    return thread->create(&TRMediaPlayerImporterJPEGTurboJPEGAsync::decodeWorkerMain, job, "trmp_jpeg") == 0;
}

void stopDecodeThread(DecodeJob* job, TRMediaPlayerThread* thread) {
    job->jobRunning = false;
    job->jobRequestEvent.signal();
    if (thread->hasHandle()) thread->join();
}

// Runs one decode on the decode thread and waits for it.
TRStatus runDecodeJob(DecodeJob* job, const std::string& path, int32_t pixelFormat, int32_t bitDepth,
                      int32_t decodeResolution, TRMediaPlayerImage* image) {
    job->path = path;
    job->pixelFormat = pixelFormat;
    job->bitDepth = bitDepth;
    job->decodeResolution = decodeResolution;
    job->image = image;
    job->result = kTROk;
    job->jobRequestEvent.signal();
    if (job->jobDoneEvent.wait() != 0) return kTRNotRunning;
    return job->result;
}

}  // namespace

// The pseudo-synchronous importer's request thread and what it shares with the caller.
// The caller signals requestEvent for a request or a flush and the thread
// answers each with doneEvent; busy (under stateLock) marks the one request
// that may be pending.
struct JPEGRequestState {
    JpegSizes sizes;
    gcore::Mutex stateLock;
    gcore::AutoResetEvent requestEvent;
    gcore::AutoResetEvent doneEvent;
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node = nullptr;
    int32_t pixelFormat = 6, bitDepth = 8, resolution = 1;
    bool bothViews = false;
    bool busy = false;
    bool flushRequested = false;
    bool running = true;
    TRStatus status = kTROk;
    TRMediaPlayerImporter* importer = nullptr;
    bool made() const { return stateLock.native() && requestEvent.isInitialised() && doneEvent.isInitialised(); }
};

namespace {

// The second (right-eye) image: a copy of the first with the node's key.
TRStatus jpegSecondView(TRMediaPlayerImageManager* pool, TRMediaPlayerImageAsyncPipeline* first,
                        const TRMediaPlayerUUID& key, uint32_t frame, TRMediaPlayerImageAsyncPipeline** out) {
    TRStatus s = pool->acquireImageChecked(out, 0, 0);
    if (s == kTROk) s = (*out)->copyPixelsFrom(first);
    if (s == kTROk) s = (*out)->setIdentifier(key);
    if (s == kTROk) (*out)->frameNumber = frame;
    if (s != kTROk && *out) {
        pool->releaseImage(*out);
        *out = nullptr;
    }
    return s;
}

TRStatus serveJpegRequest(JPEGRequestState* st, DecodeJob* job) {
    auto* node = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(st->node);
    if (!node || node->leftEyeImage || node->rightEyeImage) return kTRBadArgument;
    TRMediaPlayerImageManager* pool = nullptr;
    if (TRStatus s = st->importer->imagePool(&pool); s != kTROk) return s;
    TRMediaPlayerImageAsyncPipeline* first = nullptr;
    TRMediaPlayerImageAsyncPipeline* second = nullptr;
    TRStatus s = pool->acquireImageChecked(&first, uint32_t(std::max(0, node->sourceWidth)),
                                           uint32_t(std::max(0, node->sourceHeight)));
    if (s == kTROk) s = runDecodeJob(job, node->fileName.empty() ? st->importer->fileName : node->fileName,
                                     st->pixelFormat, st->bitDepth, st->resolution, first);
    if (s == kTROk) s = first->setIdentifier(node->leftEyeGuid);
    if (s == kTROk && st->bothViews) s = jpegSecondView(pool, first, node->rightEyeGuid, node->sourceFrameIndex, &second);
    if (s != kTROk) {
        if (first) pool->releaseImage(first);
        return s;
    }
    node->leftEyeImage.reset(first);
    node->rightEyeImage.reset(second);
    return kTROk;
}

TRStatus jpegReducedScale(const JpegSizes& sizes, uint32_t resolution, double scaleY, double scaleX,
                          double* outScaleY, double* outScaleX) {
    if (!outScaleY || !outScaleX) return kTRBadArgument;
    *outScaleY = scaleY;
    *outScaleX = scaleX;
    if (sizes.screennailWidth && sizes.screennailHeight && resolution == 6) {
        *outScaleY = double(sizes.height) / double(sizes.screennailHeight) * scaleY;
        *outScaleX = double(sizes.width) / double(sizes.screennailWidth) * scaleX;
    }
    return kTROk;
}

}  // namespace

uint32_t TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::threadMain(void* argument) {
    auto* st = static_cast<JPEGRequestState*>(argument);
    DecodeJob job;
    TRMediaPlayerThread decodeThread;
    const bool decoding = startDecodeThread(&job, &decodeThread);
    for (;;) {
        st->requestEvent.wait();
        bool flush = false;
        {
            gcore::AutoLock hold(st->stateLock);
            if (!st->running) break;
            flush = st->flushRequested;
            st->flushRequested = false;
        }
        if (flush) {
            if (decoding) {
                job.flush = true;
                job.jobRequestEvent.signal();
                job.jobDoneEvent.wait();
            }
            st->doneEvent.signal();
            continue;
        }
        TRStatus s;
        if (!decoding) {
            sleepMilliseconds(100);
            s = kTRNotRunning;
        } else {
            s = serveJpegRequest(st, &job);
        }
        {
            gcore::AutoLock hold(st->stateLock);
            st->status = s;
        }
        st->doneEvent.signal();
    }
    stopDecodeThread(&job, &decodeThread);
    return 0;
}

TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::TRMediaPlayerImporterJPEGTurboJPEGPseudoSync(
    TRMediaPlayerRendererVisualInterface* owner, const std::string& key, const std::string& file)
    : TRMediaPlayerImporterPseudoSync(owner, key, file, 1, 0) {
    open();
}

TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::TRMediaPlayerImporterJPEGTurboJPEGPseudoSync(
    TRMediaPlayerImageManager* images, TRMediaPlayerSampleBufferManager* buffers, const std::string& key,
    const std::string& file)
    : TRMediaPlayerImporterPseudoSync(images, buffers, key, file, 1, 0) {
    open();
}

void TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::open() {
    if (!TRMediaPlayerImporter::initialized) return;
    auto made = std::make_unique<JPEGRequestState>();
    if (!made->made() || readJpegSizes(fileName, &made->sizes) != kTROk) return;
    made->importer = this;
    if (thread.create(&threadMain, made.get(), "trmp_jpeg_request") != 0) return;
    state = std::move(made);
    ready = true;
}

TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::~TRMediaPlayerImporterJPEGTurboJPEGPseudoSync() {
    if (!state) return;
    {
        gcore::AutoLock hold(state->stateLock);
        state->running = false;
    }
    state->requestEvent.signal();
    thread.join();
}

TRStatus TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::shutdown() {
    if (!ready) return kTRNotValid;
    {
        gcore::AutoLock hold(state->stateLock);
        // A request pending keeps its answer for waitForFrame.
        if (state->busy) return kTROk;
        state->busy = true;
        state->flushRequested = true;
    }
    // The flush is answered once any decode in flight is over; busy keeps
    // requests out meanwhile, so the lock need not be held while waiting.
    state->requestEvent.signal();
    state->doneEvent.wait();
    gcore::AutoLock hold(state->stateLock);
    state->busy = false;
    return kTROk;
}

bool TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::supportsReducedDecode() const {
    return ready && state->sizes.screennailWidth && state->sizes.screennailHeight;
}

TRStatus TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::requestFrame(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node,
                                                                    uint32_t pixelFormat, uint32_t, uint32_t bitDepth,
                                                                    uint32_t decodeResolution, bool bothViews) {
    if (!ready) return kTRNotValid;
    gcore::AutoLock hold(state->stateLock);
    if (state->busy) return kTRFailed;
    state->node = node;
    state->pixelFormat = int32_t(pixelFormat);
    state->bitDepth = int32_t(bitDepth);
    state->resolution = int32_t(decodeResolution);
    state->bothViews = bothViews;
    state->requestEvent.signal();
    state->busy = true;
    return kTROk;
}

TRStatus TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::waitForFrame() {
    if (!ready) return kTRNotValid;
    {
        // Without a request nothing would ever answer.
        gcore::AutoLock hold(state->stateLock);
        if (!state->busy) return kTRBadArgument;
    }
    state->doneEvent.wait();
    gcore::AutoLock hold(state->stateLock);
    state->busy = false;
    return state->status;
}

TRStatus TRMediaPlayerImporterJPEGTurboJPEGPseudoSync::reducedSourceScale(uint32_t resolution, double scaleY,
                                                                          double scaleX, double* outScaleY,
                                                                          double* outScaleX) {
    if (!ready) return kTRNotValid;
    return jpegReducedScale(state->sizes, resolution, scaleY, scaleX, outScaleY, outScaleX);
}

// ---- asynchronous importer ----

namespace {

class TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData : public TRMediaPlayerAsyncManagerMainThreadData,
                            public TRMediaPlayerAsyncManagerMainThreadDataRendererVisualExtension,
                            public TRMediaPlayerAsyncManagerMainThreadDataImageAndSampleBufferManagerExtension {
public:
    TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData() { valid = valid && requests.isInitialised() && cancelledLock.native() != nullptr; }
    ~TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData() override {
        TRMediaPlayerImportProperties* request = nullptr;
        while (requests.takeFirst(&request) == kTROk) {
            delete request;
            request = nullptr;
        }
    }
    TRMediaPlayerKeyedQueue<TRMediaPlayerImportProperties> requests;
    std::set<std::string> cancelledKeys;
    gcore::Mutex cancelledLock;
};

TRStatus jpegAsyncPool(TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData* d, TRMediaPlayerImageManager** pool) {
    *pool = nullptr;
    if (d->renderer) {
        if (!d->renderer->isSetUp()) return kTRNotValid;
        *pool = d->renderer->getImageManager();
    } else {
        *pool = d->imageManager;
    }
    return *pool && (*pool)->isInitialised() ? kTROk : kTRNotValid;
}

TRStatus jpegToOriginator(TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData* d, TRMediaPlayerImageAsyncPipeline* image) {
    if (!d->renderer || !d->renderer->isSetUp()) return kTRNotValid;
    auto* targets = dynamic_cast<TRMediaPlayerRendererVisualImportTargets*>(d->renderer);
    return targets ? targets->submitImageToOriginator(image) : kTRNotAllowed;
}

void serveJpegRecord(TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData* d, DecodeJob* job,
                     const TRMediaPlayerImportProperties& record) {
    TRMediaPlayerImageManager* pool = nullptr;
    if (jpegAsyncPool(d, &pool) != kTROk) return;
    TRMediaPlayerImageAsyncPipeline* first = nullptr;
    if (pool->acquireImageChecked(&first, 0, 0) != kTROk) return;
    first->setIdentifier(record.leftImageKey);
    first->frameNumber = record.frameNumber;
    if (runDecodeJob(job, record.FileName, record.CSpc, record.BD, record.DecodeRes, first) !=
        kTROk) {
        pool->releaseImage(first);
        return;
    }
    {
        gcore::AutoLock hold(d->cancelledLock);
        const bool cancelled = d->cancelledKeys.count(first->getKey()) > 0;
        d->cancelledKeys.clear();
        if (cancelled) {
            pool->releaseImage(first);
            return;
        }
    }
    if (record.Stereo) {
        TRMediaPlayerImageAsyncPipeline* second = nullptr;
        if (jpegSecondView(pool, first, record.rightImageKey, uint32_t(record.SrcFrameIndex), &second) != kTROk) {
            pool->releaseImage(first);
            return;
        }
        second->frameNumber = record.frameNumber;
        if (jpegToOriginator(d, second) != kTROk) {
            pool->releaseImage(second);
            pool->releaseImage(first);
            return;
        }
    }
    if (jpegToOriginator(d, first) != kTROk) pool->releaseImage(first);
}

}  // namespace

TRMediaPlayerImporterJPEGTurboJPEGAsync::TRMediaPlayerImporterJPEGTurboJPEGAsync(
    TRMediaPlayerRendererVisualInterface* owner, const std::string& key, const std::string& file)
    : TRMediaPlayerImporterAsync(owner, key, file) {
    JpegSizes sizes;
    if (!TRMediaPlayerImporter::initialized || !m_initialized || readJpegSizes(file, &sizes) != kTROk) return;
    width = sizes.width, height = sizes.height;
    screennailWidth = sizes.screennailWidth, screennailHeight = sizes.screennailHeight;
    ready = true;
}

TRMediaPlayerImporterJPEGTurboJPEGAsync::TRMediaPlayerImporterJPEGTurboJPEGAsync(
    TRMediaPlayerImageManager* images, TRMediaPlayerSampleBufferManager* buffers, const std::string& key,
    const std::string& file)
    : TRMediaPlayerImporterAsync(images, buffers, key, file) {
    JpegSizes sizes;
    if (!TRMediaPlayerImporter::initialized || !m_initialized || readJpegSizes(file, &sizes) != kTROk) return;
    width = sizes.width, height = sizes.height;
    screennailWidth = sizes.screennailWidth, screennailHeight = sizes.screennailHeight;
    ready = true;
}

TRMediaPlayerImporterJPEGTurboJPEGAsync::~TRMediaPlayerImporterJPEGTurboJPEGAsync() { stop(1); }

TRStatus TRMediaPlayerImporterJPEGTurboJPEGAsync::start() {
    if (!ready) return kTRNotValid;
    // The renderer form, or the two pools.
    if (!renderer && !(imageManager && sampleBufferManager)) return kTROutOfMemory;
    return startStage(
        [&]() -> TRMediaPlayerAsyncManagerMainThreadData* {
            auto* d = new (std::nothrow) TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData();
            if (!d) return nullptr;
            d->renderer = renderer;
            d->imageManager = imageManager;
            d->sampleBufferManager = sampleBufferManager;
            return d;
        },
        &TRMediaPlayerImporterJPEGTurboJPEGAsync::threadMain);
}

TRStatus TRMediaPlayerImporterJPEGTurboJPEGAsync::stop(int32_t) {
    if (!ready) return kTRNotValid;
    // Always joined: the thread data goes right after.
    return stopStage();
}

TRStatus TRMediaPlayerImporterJPEGTurboJPEGAsync::submit(TRMediaPlayerImportProperties&& request) {
    if (!ready) return kTRNotValid;
    gcore::AutoLock hold(stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* d = dynamic_cast<TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData*>(threadData);
    if (!d) return kTRNotValid;
    auto* copy = new (std::nothrow) TRMediaPlayerImportProperties(std::move(request));
    if (!copy) return kTROutOfMemory;
    const TRStatus s = d->requests.add(copy);
    if (s != kTROk) {
        request = std::move(*copy);
        delete copy;
    }
    return s;
}

TRStatus TRMediaPlayerImporterJPEGTurboJPEGAsync::wake(int32_t count) {
    if (!ready) return kTRNotValid;
    return TRMediaPlayerAsyncManager::wake(count);
}

TRStatus TRMediaPlayerImporterJPEGTurboJPEGAsync::cancel(const std::set<std::string>& keys) {
    if (!ready) return kTRNotValid;
    gcore::AutoLock hold(stageLock);
    if (!isRunning()) return kTRNotRunning;
    auto* d = dynamic_cast<TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData*>(threadData);
    if (!d) return kTRNotValid;
    for (const std::string& key : keys) {
        TRMediaPlayerImportProperties* queued = nullptr;
        while (d->requests.takeByKey(key, &queued) == kTROk) {
            delete queued;
            queued = nullptr;
        }
    }
    gcore::AutoLock cancelled(d->cancelledLock);
    d->cancelledKeys.insert(keys.begin(), keys.end());
    return kTROk;
}

TRStatus TRMediaPlayerImporterJPEGTurboJPEGAsync::reducedSourceScale(uint32_t resolution, double scaleY,
                                                                     double scaleX, double* outScaleY,
                                                                     double* outScaleX) {
    JpegSizes sizes{width, height, screennailWidth, screennailHeight};
    return jpegReducedScale(sizes, resolution, scaleY, scaleX, outScaleY, outScaleX);
}

bool TRMediaPlayerImporterJPEGTurboJPEGAsync::hasPendingRequests() {
    if (!ready) return false;
    gcore::AutoLock hold(stageLock);
    auto* d = dynamic_cast<TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData*>(threadData);
    if (!isRunning() || !d) return false;
    return !d->requests.isInitialised() || d->requests.size() > 0;
}

uint32_t TRMediaPlayerImporterJPEGTurboJPEGAsync::threadMain(void* argument) {
    auto* d = static_cast<TRMediaPlayerImporterAsyncJPEGTurboJPEGMainThreadData*>(argument);
    DecodeJob job;
    TRMediaPlayerThread decodeThread;
    const bool decoding = startDecodeThread(&job, &decodeThread);
    while (d->waitForWork()) {
        TRMediaPlayerImportProperties* record = nullptr;
        if (!d->requests.isInitialised() || d->requests.takeFirst(&record) != kTROk || !record) continue;
        if (!decoding) sleepMilliseconds(100);
        else serveJpegRecord(d, &job, *record);
        delete record;
    }
    stopDecodeThread(&job, &decodeThread);
    return 0;
}

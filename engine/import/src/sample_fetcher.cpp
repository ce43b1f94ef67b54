/*
 * Runs a stage that turns queued frame requests into filled sample buffers on its own thread.
 * submit() queues a request, threadMain() takes it, reads the sample through a reader cached by
 * source, labels the buffer, puts it in the ready queue and wakes the decoder;
 * takeFilledSampleBuffer() hands it out. The public calls hold stageLock while they use the thread
 * data, and readersLock guards the cached readers. start() must succeed before requests are
 * accepted.
 */
#include "engine/import/sample_fetcher.h"

#include "engine/import/avi_file_reader.h"
#include "engine/import/media_probe.h"
#include "engine/import/mov_file_reader.h"
#include "engine/entries/importer_user_data.h"
#include "sdk-core/platform/media_file_type.h"

using FetcherData = TRMediaPlayerAsyncSampleFetcherVideoMainThreadData;

FetcherData::TRMediaPlayerAsyncSampleFetcherVideoMainThreadData()
    : initialized(readersLock.native() != nullptr && requests.isInitialised() && ready.isInitialised()) {
    // A lock or queue that could not be made marks the whole data object as not valid.
    valid = valid && initialized;
}

// The queues hold plain pointers, so whatever is left in them has to be released here: requests
// are deleted and buffers go back to a pool. Unhandled requests are left to this destructor, since
// threadMain() does not drain them.
FetcherData::~TRMediaPlayerAsyncSampleFetcherVideoMainThreadData() {
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties* request = nullptr;
    while (requests.takeFirst(&request) == kTROk) {
        delete request;
        request = nullptr;
    }
    TRMediaPlayerSampleBufferAsyncPipeline* buffer = nullptr;
    while (ready.takeFirst(&buffer) == kTROk) {
        giveBack(buffer);
        buffer = nullptr;
    }
    gcore::AutoLock hold(readersLock);
    for (auto& entry : readers) entry.second->close();
    readers.clear();
}

void FetcherData::giveBack(TRMediaPlayerSampleBufferAsyncPipeline* buffer) {
    returnSampleBuffer(renderer, sampleBufferManager, buffer);
}

TRMediaPlayerAsyncSampleFetcherVideo::TRMediaPlayerAsyncSampleFetcherVideo(TRMediaPlayerRendererVisualInterface* owner,
                                                                           TRMediaPlayerImporterAsync* owningImporter)
    : TRMediaPlayerRendererVisualMember(owner), importer(owningImporter), initialized(m_initialized) {}

// For use without a renderer: buffers then come from sampleBuffers, and start() makes no thread
// data when that is null as well.
TRMediaPlayerAsyncSampleFetcherVideo::TRMediaPlayerAsyncSampleFetcherVideo(
    TRMediaPlayerImageManager* images, TRMediaPlayerSampleBufferManager* sampleBuffers,
    TRMediaPlayerImporterAsync* owningImporter)
    : TRMediaPlayerAsyncSampleFetcherVideo(static_cast<TRMediaPlayerRendererVisualInterface*>(nullptr),
                                           owningImporter) {
    imageManager = images;
    sampleBufferManager = sampleBuffers;
}

// Stopped here, while the members the stage relies on still exist.
TRMediaPlayerAsyncSampleFetcherVideo::~TRMediaPlayerAsyncSampleFetcherVideo() { stopStage(); }

// Null when there is no thread data, so the callers check the result even after isRunning().
FetcherData* TRMediaPlayerAsyncSampleFetcherVideo::data() { return dynamic_cast<FetcherData*>(threadData); }

TRStatus TRMediaPlayerAsyncSampleFetcherVideo::start() {
    return startStage(
        [this]() -> TRMediaPlayerAsyncManagerMainThreadData* {
            // Buffers come from the renderer's pool or the stage's own.
            if (!renderer && !sampleBufferManager) return nullptr;
            auto* d = new (std::nothrow) FetcherData();
            if (!d) return nullptr;
            // The thread works from these copies and not from the stage object, so a later change
            // to readerIdleLimit does not reach a running thread.
            d->renderer = renderer;
            d->imageManager = imageManager;
            d->sampleBufferManager = sampleBufferManager;
            d->readerIdleLimit = readerIdleLimit;
            d->importer = importer;
            return d;
        },
        &TRMediaPlayerAsyncSampleFetcherVideo::threadMain);
}

TRStatus TRMediaPlayerAsyncSampleFetcherVideo::stop(int32_t) {
    // The thread data must outlive the thread: the stop always joins.
    return stopStage();
}

TRStatus TRMediaPlayerAsyncSampleFetcherVideo::submit(TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties&& request) {
    if (!initialized) return kTRNotValid;
    gcore::AutoLock hold(stageLock);
    if (!isRunning()) return kTRNotRunning;
    FetcherData* d = data();
    if (!d) return kTRNotValid;
    // The queue needs an object that outlives this call. If the allocation fails nothing has been
    // moved yet, and the request is still whole.
    auto* copy = new (std::nothrow) TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties(std::move(request));
    if (!copy) return kTROutOfMemory;
    const TRStatus s = d->requests.add(copy);
    if (s != kTROk) {
        // The caller keeps its user data when the request is refused.
        request = std::move(*copy);
        delete copy;
    }
    return s;
}

// On success the buffer passes to the caller, who has to return it. *out is set to null first, so
// an empty queue does not leave an old pointer there.
TRStatus TRMediaPlayerAsyncSampleFetcherVideo::takeFilledSampleBuffer(TRMediaPlayerSampleBufferAsyncPipeline** out) {
    if (!initialized) return kTRNotValid;
    if (!out) return kTRBadArgument;
    gcore::AutoLock hold(stageLock);
    if (!isRunning()) return kTRNotRunning;
    FetcherData* d = data();
    if (!d || !d->ready.isInitialised()) return kTRNotValid;
    *out = nullptr;
    return d->ready.takeFirst(out);
}

// Drops a key's waiting request and gives back its ready buffer. A request the thread has already
// taken is in neither queue, so its buffer can still turn up afterwards.
TRStatus TRMediaPlayerAsyncSampleFetcherVideo::cancel(const std::set<std::string>& keys) {
    if (!initialized) return kTRNotValid;
    gcore::AutoLock hold(stageLock);
    if (!isRunning()) return kTRNotRunning;
    FetcherData* d = data();
    if (!d) return kTRNotValid;
    for (const std::string& key : keys) {
        d->requests.eraseByKey(key);
        TRMediaPlayerSampleBufferAsyncPipeline* buffer = nullptr;
        if (d->ready.takeByKey(key, &buffer) == kTROk) d->giveBack(buffer);
    }
    return kTROk;
}

// Counts waiting requests and ready buffers; the request the thread is working on at the moment is
// in neither queue and is left out.
TRStatus TRMediaPlayerAsyncSampleFetcherVideo::pendingCount(uint32_t* out) {
    if (!initialized) return kTRNotValid;
    if (!out) return kTRBadArgument;
    gcore::AutoLock hold(stageLock);
    if (!isRunning()) return kTRNotRunning;
    FetcherData* d = data();
    if (!d) return kTRNotValid;
    *out = uint32_t(d->requests.size()) + (d->ready.isInitialised() ? uint32_t(d->ready.size()) : 1u);
    return kTROk;
}

namespace {

// The reader of a source, opened on its first request; null for a file
// that is neither a movie nor an AVI file or cannot be opened.
TRMediaPlayerFileReader* fetcherSourceReader(FetcherData* d, const std::string& source, const std::string& fileName) {
    // The caller must hold readersLock. The source key alone decides, so a later request with the
    // same key gets the open reader even if its file name differs.
    auto found = d->readers.find(source);
    if (found != d->readers.end()) return found->second.get();
    uint32_t type = 0;
    getMediaFileType(fileName, &type);
    std::unique_ptr<TRMediaPlayerFileReader> reader;
    if (type == kMediaFileMov || type == kMediaFileMp4) reader = std::make_unique<TRMediaPlayerMOVFileReaderWithCounter>();
    else if (type == kMediaFileAvi) reader = std::make_unique<TRMediaPlayerAVIFileReaderWithCounter>();
    else return nullptr;
    // A reader that fails to open is not stored, so the next request for the source tries again.
    if (reader->open(fileName) != kTROk) return nullptr;
    return d->readers.emplace(source, std::move(reader)).first->second.get();
}

// Null for a reader without a counter; the idle pass skips such a reader and it stays open.
uint32_t* fetcherReaderCounter(TRMediaPlayerFileReader* reader) {
    auto* counted = dynamic_cast<TRMediaPlayerFileReaderCounterExtender*>(reader);
    return counted ? &counted->counter : nullptr;
}

// An empty sample repeats the frame before it: the nearest earlier frame
// with bytes stands in, down to frame 0.
TRStatus fetcherReadWithRepeats(TRMediaPlayerFileReader* reader, uint64_t frame, TRMediaPlayerSampleBuffer* buffer) {
    // Frame numbers are 64 bits wide but the reader takes 32, so a larger one is refused before
    // the cast could turn it into another frame.
    if (frame > UINT32_MAX) return kTRBadArgument;
    TRStatus s = reader->readVideoSample(uint32_t(frame), buffer);
    // If frames 5 and 4 are empty, a request for 5 ends with the bytes of 3. Any other error stops
    // the walk at once, and if frame 0 is empty too the empty status goes back to the caller, who
    // treats it as a failure.
    while (s == kTREmptySample && frame > 0) {
        --frame;
        s = reader->readVideoSample(uint32_t(frame), buffer);
    }
    return s;
}

// Reads and labels the request's sample and queues it as ready; true when
// a buffer was queued.
bool fetcherFillOne(FetcherData* d, TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties& record) {
    // Held for the whole fill, because the reader pointer is good only while its entry stays in
    // the map.
    gcore::AutoLock hold(d->readersLock);
    const std::string source = guidToString(record.sourceKey);
    TRMediaPlayerFileReader* reader = fetcherSourceReader(d, source, record.FileName);
    if (!reader) return false;
    // Marks the reader as just used, even if the read below fails.
    if (uint32_t* counter = fetcherReaderCounter(reader)) *counter = 0;

    TRMediaPlayerSampleBufferManager* pool = nullptr;
    // With a renderer that is not set up there is no pool, and the request ends here; the stage's
    // own pool is not a substitute.
    if (d->renderer) pool = d->renderer->isSetUp() ? d->renderer->getSampleBufferManager() : nullptr;
    else pool = d->sampleBufferManager;
    TRMediaPlayerSampleBufferAsyncPipeline* buffer = nullptr;
    if (!pool || pool->acquireSampleBuffer(&buffer) != kTROk) return false;

    uint32_t horizontal = 1, vertical = 1;
    // Each failure from here on must give the buffer back, or the pool would lose it.
    if (fetcherReadWithRepeats(reader, record.SrcFrameIndex, buffer) != kTROk ||
        reader->getPixelAspect(&horizontal, &vertical) != kTROk) {
        d->giveBack(buffer);
        return false;
    }
    buffer->pixelAspectHorizontal = horizontal;
    buffer->pixelAspectVertical = vertical;
    buffer->hasPixelAspect = true;
    buffer->frameNumber = record.frameNumber;
    // The user data moves from the request to the buffer and from now on shares the buffer's fate,
    // also when queueing fails.
    buffer->userData = record.takeUserData();
    buffer->setKey(record.requestKey.guid, record.requestKey.isSet != 0);
    buffer->viewKeys[8] = {8, record.leftImageKey.guid, record.leftImageKey.isSet};
    if (record.Stereo) buffer->viewKeys[16] = {16, record.rightImageKey.guid, record.rightImageKey.isSet};
    buffer->sourceKeyText = source;
    buffer->decodeResolution = record.DecodeRes;
    buffer->pixelFormat = record.CSpc;
    buffer->bitDepth = record.BD;
    buffer->swapViews = record.Swap != 0;

    // Comes after all labelling: once queued, the buffer can be taken by another thread and must
    // not be touched here again.
    if (!d->ready.isInitialised() || d->ready.add(buffer) != kTROk) {
        d->giveBack(buffer);
        return false;
    }
    return true;
}

void fetcherFetchOne(FetcherData* d, TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties& record) {
    // The decoder is woken without readersLock: the importer's stage lock is
    // taken before the fetcher's locks everywhere else.
    if (!fetcherFillOne(d, record) || !d->importer || d->importer->wakeDecoder(1) != kTROk) return;
    gcore::AutoLock hold(d->readersLock);
    for (auto it = d->readers.begin(); it != d->readers.end();) {
        uint32_t* counter = fetcherReaderCounter(it->second.get());
        // The reader just used was set to 0 and reaches 1 here. With a limit of 3 it is closed
        // after two further fetches from other sources; with a limit of 1 it is closed straight
        // after its own.
        if (counter && ++*counter >= uint32_t(d->readerIdleLimit)) {
            it->second->close();
            // erase() gives the next entry, so the iterator is moved on only in the other branch.
            it = d->readers.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

uint32_t TRMediaPlayerAsyncSampleFetcherVideo::threadMain(void* argument) {
    auto* d = static_cast<FetcherData*>(argument);
    TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties record;
    while (d->waitForWork()) {
        // Clears what the last request left behind, so its user data is not kept while the queue
        // is empty.
        record.reset();
        TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties* taken = nullptr;
        // A wake-up does not promise a request, since cancel() may have removed it in the
        // meantime; the loop then simply waits again.
        if (!d->requests.isInitialised() || d->requests.takeFirst(&taken) != kTROk || !taken) continue;
        record = std::move(*taken);
        delete taken;
        fetcherFetchOne(d, record);
    }
    {
        // The inner scope releases readersLock before the ready buffers are handed back.
        gcore::AutoLock hold(d->readersLock);
        for (auto& entry : d->readers) entry.second->close();
        d->readers.clear();
    }
    // Buffers nobody collected return to their pool before the thread ends.
    TRMediaPlayerSampleBufferAsyncPipeline* buffer = nullptr;
    while (d->ready.takeFirst(&buffer) == kTROk) {
        d->giveBack(buffer);
        buffer = nullptr;
    }
    return 0;
}

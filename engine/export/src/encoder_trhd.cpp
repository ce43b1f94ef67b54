/*
 * Encodes rendered images to compressed samples on one or two threads, each with its own codec
 * handle. Prepare starts the threads; Encode waits on m_free, moves a record from the idle to the
 * busy set and wakes its thread, which runs encodeOne, passes the filled buffer to SampleReady and
 * puts the record back. m_setLock guards the record list and both sets, and m_stopLock lets one
 * Prepare or Stop run at a time. A thread that fails leaves both sets for good but still gives its
 * count, so waiting callers wake and find out. Stop or the destructor joins the threads.
 */
#include "engine/export/encoder_trhd.h"

#include <cstring>
#include <new>

#include "engine/render/pipeline/stereo_override.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/import/sample_buffer_pipeline.h"
#include "engine/trhd/trhd.h"
#include "sdk-core/platform/file_manager.h"

namespace {
thread_local bool t_onEncoderThread = false;
}  // namespace

bool trIsOnEncoderThread() { return t_onEncoderThread; }
void trMarkEncoderThread() { t_onEncoderThread = true; }

// One encoding thread. It reaches the encoder's idle and busy sets, their
// lock and the free-thread semaphore through the encoder, which outlives it;
// the wake event records itself whether it was made.
struct TRMediaPlayerEncoderTRHD::ThreadRecord {
    TRMediaPlayerEncoderTRHD* encoder = nullptr;
    uint32_t pixelFormat = 0;
    uint32_t encodedFormat = 0;
    uint32_t flags = 0;
    uint32_t quality = 0;
    int32_t requirements = 8;
    uint32_t width = 0;
    uint32_t height = 0;
    // Borrowed for one frame: Encode sets both under m_setLock, and the thread clears them when
    // its pass ends.
    TRMediaPlayerImageSetAsyncPipeline* input = nullptr;
    TRMediaPlayerSampleBufferAsyncPipeline* output = nullptr;
    TRGuidValue guid;
    bool guidPresent = false;
    gcore::AutoResetEvent wake;
    TRMediaPlayerThread thread;
    // True only once the thread exists, so endThreads does not join one that failed to start.
    bool created = false;
    // Atomic because the thread reads it outside m_setLock.
    std::atomic<bool> run{false};
    // Work image of a stereo pair (both eyes stacked), kept between frames.
    std::unique_ptr<TRMediaPlayerImage> pair;
};

TRMediaPlayerEncoderTRHD::TRMediaPlayerEncoderTRHD(uint32_t quality,
                                                   TRMediaPlayerExporterEncoderFileWriterDirectComponents* owner)
    : TRMediaPlayerEncoder(owner), m_pixelFormat(TRHD_PIXEL_BGRa), m_quality(quality),
      m_coreCount(&processorCoreCount) {
    m_valid = m_free.isInitialised() && m_setLock.native() && m_stopLock.native();
}

TRMediaPlayerEncoderTRHD::~TRMediaPlayerEncoderTRHD() { Stop(); }

// Answers 6 for either of the two BGRA constants and 1 for any other format; encodeOne holds the
// images against this value and the depth below.
TRStatus TRMediaPlayerEncoderTRHD::GetPixelFormat(int32_t* out) {
    if (!m_valid) return kTRNotValid;
    if (!out) return kTRBadArgument;
    *out = (m_pixelFormat == TRHD_PIXEL_BGRA || m_pixelFormat == TRHD_PIXEL_BGRa) ? 6 : 1;
    return kTROk;
}

TRStatus TRMediaPlayerEncoderTRHD::GetBitDepth(int32_t* out) {
    if (!m_valid) return kTRNotValid;
    if (!out) return kTRBadArgument;
    *out = (m_pixelFormat == TRHD_PIXEL_BGRA || m_pixelFormat == TRHD_PIXEL_BGRa) ? 8 : 1;
    return kTROk;
}

// Stays at the prepared number when a thread fails on its own; endThreads sets it back to 0.
uint32_t TRMediaPlayerEncoderTRHD::threadCount() { return m_threadCount.load(); }

TRStatus TRMediaPlayerEncoderTRHD::Prepare(uint32_t width, uint32_t height, int32_t renderRequirements) {
    if (!m_valid) return kTRNotValid;
    gcore::AutoLock stop(m_stopLock);
    {
        gcore::AutoLock hold(m_setLock);
        if (m_threadCount.load() != 0 || !m_records.empty()) return kTRNotAllowed;
    }
    const TRGuidValue guid = generateGuidValue();
    uint32_t cores = 0;
    // A null m_coreCount counts as kTRFailed; a nonzero code from the call is handed on as it is.
    if (int32_t s = m_coreCount ? m_coreCount(&cores) : int32_t(kTRFailed)) return TRStatus(s);
    // Two threads need more than two cores and at most 2000 lines: 8 cores at 1080 lines give 2,
    // the same cores at 2160 lines give 1, and 2 cores give 1 at any height.
    const uint32_t count = (cores > 2 && height <= 2000) ? 2 : 1;

    // Counts left by threads that ended on a failure.
    while (m_free.timedWait(0) == 0) {
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<ThreadRecord> record(new (std::nothrow) ThreadRecord());
        if (!record) {
            // Joins the threads started in earlier rounds, so a failed Prepare leaves no record
            // behind and can be called again.
            endThreads();
            return kTROutOfMemory;
        }
        if (!record->wake.isInitialised()) {
            endThreads();
            return kTRFailed;
        }
        record->encoder = this;
        record->pixelFormat = m_pixelFormat;
        record->encodedFormat = m_encodedFormat;
        record->flags = m_flags;
        record->quality = m_quality;
        record->requirements = renderRequirements;
        record->width = width;
        record->height = height;
        // The threads share one GUID, so a frame's metadata does not depend on which thread took
        // it.
        record->guid = guid;
        record->guidPresent = true;
        record->run = true;
        // Stays good after the move below: the vector owns the record through a unique_ptr, so the
        // record itself keeps its address.
        ThreadRecord* raw = record.get();
        {
            gcore::AutoLock hold(m_setLock);
            m_records.push_back(std::move(record));
            m_idle.insert(raw);
        }
        // The engine's thread wrapper gives every thread 1 MiB: the codec
        // works on whole frames on this stack.
        if (raw->thread.create(&TRMediaPlayerEncoderTRHD::threadMain, raw, "kz_trhd_enc") != 0) {
            endThreads();
            return kTRFailed;
        }
        raw->created = true;
    }
    // Set after the last thread has started; until then Encode sees 0 and refuses.
    m_threadCount = count;
    m_free.release(long(count));
    return kTROk;
}

TRStatus TRMediaPlayerEncoderTRHD::Encode(TRMediaPlayerImageSetAsyncPipeline* set,
                                          TRMediaPlayerSampleBufferAsyncPipeline* buffer) {
    if (!m_valid) return kTRNotValid;
    if (!set || !buffer) return kTRBadArgument;
    // Unprepared or stopped: no thread would ever free the semaphore.
    if (m_threadCount.load() == 0) return kTRFailed;
    m_free.wait();
    gcore::AutoLock hold(m_setLock);
    if (m_idle.empty()) {
        // Every thread ended (a failure or Stop): pass the wake-up on.
        m_free.release(1);
        return kTRFailed;
    }
    // Whichever idle record comes first takes the frame. With two threads frames may finish out of
    // order, and the buffer's frameNumber then tells which one it holds.
    ThreadRecord* record = *m_idle.begin();
    m_idle.erase(m_idle.begin());
    m_busy.insert(record);
    record->input = set;
    record->output = buffer;
    record->wake.signal();
    return kTROk;
}

// Called by Prepare and Stop with m_stopLock held. The records move to a local list so that the
// joins happen without m_setLock, which a finishing thread still needs; joining under it would
// deadlock. The records are destroyed when this method returns, after the joins.
void TRMediaPlayerEncoderTRHD::endThreads() {
    std::vector<std::unique_ptr<ThreadRecord>> records;
    {
        // Run flags clear under the lock the threads put themselves back
        // under, so no record that is about to go returns to the idle set.
        gcore::AutoLock hold(m_setLock);
        for (auto& record : m_records) record->run = false;
        records.swap(m_records);
        m_idle.clear();
        m_busy.clear();
        m_threadCount = 0;
    }
    // A thread asleep in wake.wait needs the signal to notice that run is false.
    for (auto& record : records) record->wake.signal();
    // A frame handed to a thread that is gone stays with the owner's pending
    // entries, which the owner releases.
    for (auto& record : records)
        if (record->created) record->thread.join();
    // Wakes an Encode that waits: it finds no thread and answers 5.
    m_free.release(1);
}

TRStatus TRMediaPlayerEncoderTRHD::Stop() {
    if (!m_valid) return kTRNotValid;
    gcore::AutoLock stop(m_stopLock);
    // Let the frames in hand finish: wait until every live thread is idle.
    uint32_t live = 0;
    {
        gcore::AutoLock hold(m_setLock);
        live = uint32_t(m_idle.size() + m_busy.size());
    }
    // Prepare and endThreads change m_records only while m_stopLock is held, as it is here, so
    // this read does not take m_setLock.
    if (m_records.empty()) return kTROk;
    // Idle threads have counts too, so one wait for each live thread may be needed: with one idle
    // and one busy, the first wait takes the idle thread's count at once and the second lasts
    // until the busy one finishes. The counts taken here also keep new Encode calls from getting a
    // thread.
    for (uint32_t i = 0; i < live; ++i) {
        // A thread that failed meanwhile leaves its count behind; never wait
        // for a thread that is gone.
        bool anyBusy = false;
        {
            gcore::AutoLock hold(m_setLock);
            anyBusy = !m_busy.empty();
        }
        if (!anyBusy) break;
        m_free.wait();
    }
    endThreads();
    return kTROk;
}

namespace {

class MetadataAdder {
public:
    MetadataAdder(TRHD_MetadataRef metadata) : m_metadata(metadata) {}
    int u32(const char* tag, uint32_t value) { return TRHD_MetadataAdd(m_metadata, TRHD_TAG(tag), 2, 4, &value, 0); }

private:
    TRHD_MetadataRef m_metadata;
};

// Accepts the powers of two from 8 to 131072 except 32768, which encodeOne maps before it asks.
bool isChainKey(int32_t r) {
    switch (r) {
    case 8: case 16: case 32: case 64: case 128: case 256: case 512: case 1024: case 2048: case 4096: case 8192:
    case 16384: case 65536: case 131072:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Runs without m_setLock: the record is in the busy set, so Encode leaves its input and output
// alone meanwhile. A nonzero result ends the calling thread for good, so one unsuitable image
// stops it just as a codec error does.
TRStatus TRMediaPlayerEncoderTRHD::encodeOne(ThreadRecord* record, void* codecRef, void* metadataRef) {
    auto codec = static_cast<TRHD_EncoderRef>(codecRef);
    auto metadata = static_cast<TRHD_MetadataRef>(metadataRef);
    int32_t format = 0, depth = 0;
    if (GetPixelFormat(&format) || GetBitDepth(&depth)) return kTRFailed;
    TRMediaPlayerImageSetAsyncPipeline* set = record->input;
    if (!set) return kTRNotValid;
    const uint32_t frame = set->frameNumber;

    // Requires an exact match, since the codec was prepared for one size and pixel format; nothing
    // is scaled or converted.
    auto fits = [&](const TRMediaPlayerImage* image) {
        int32_t w = 0, h = 0, f = 0, d = 0;
        return image->getDimensions(&w, &h) == kTROk && image->getFormat(&f) == kTROk &&
               image->getBitDepth(&d) == kTROk && uint32_t(w) == record->width && uint32_t(h) == record->height &&
               f == format && d == depth;
    };
    const TRMediaPlayerImage* image = nullptr;
    // Requirement 2 is the stereo pair: it takes the eyes under keys 8 and 16 and needs both.
    if (record->requirements == 2) {
        const auto left = set->images.find(8), right = set->images.find(16);
        if (left == set->images.end() || !left->second || right == set->images.end() || !right->second)
            return kTRBadArgument;
        // The layouts must agree because the left image's row size is used to copy the right one
        // as well.
        if (!left->second->hasSameLayout(right->second) || !fits(left->second)) return kTRFailed;
        if (!record->pair) record->pair.reset(new (std::nothrow) TRMediaPlayerImage());
        if (!record->pair) return kTROutOfMemory;
        int32_t alpha = 0, rowBytes = 0;
        left->second->getAlphaChannels(&alpha);
        // Twice the height, for one eye above the other: eyes of 1920x1080 need a work image of
        // 1920x2160.
        if (TRStatus s = record->pair->configureSquarePixels(record->width, record->height * 2, uint32_t(format),
                                                             uint32_t(depth), uint32_t(alpha)))
            return s;
        void *top = nullptr, *a = nullptr, *b = nullptr;
        if (record->pair->getPixelsForWriting(&top, nullptr) || left->second->getPixels(&a, nullptr) ||
            right->second->getPixels(&b, nullptr) || left->second->getRowBytes(&rowBytes) || !top || !a || !b)
            return kTRFailed;
        // With rows of 7680 bytes and 1080 lines half is 8294400, the offset at which the right
        // eye starts. The cast comes first so that the product is worked out in size_t.
        const size_t half = size_t(rowBytes) * record->height;
        std::memcpy(top, a, half);
        std::memcpy(static_cast<uint8_t*>(top) + half, b, half);
        image = record->pair.get();
    } else {
        // Turns the requirement into the key of one image: 4 and 32768 both look up 32768, 1 asks
        // the override folder, 8 or 256 stand for themselves, and a value such as 3 is refused
        // with kTRNotValid.
        int32_t r = record->requirements;
        uint32_t key = 0;
        if (r == 4 || r == 32768)
            key = 32768;
        else if (r == 1)
            key = readColorProcessingOverridePath(m_overrideFolder);
        else if (isChainKey(r))
            key = uint32_t(r);
        else
            return kTRNotValid;
        const auto found = set->images.find(key);
        if (found == set->images.end() || !found->second) return kTRBadArgument;
        if (!fits(found->second)) return kTRFailed;
        image = found->second;
    }

    int32_t pitch = 0;
    void* pixels = nullptr;
    if (image->getRowBytes(&pitch) || image->getPixels(&pixels, nullptr) || !pixels) return kTRFailed;
    const void* data = nullptr;
    size_t size = 0;
    // The short circuit fixes the order: the frame number is attached before the image is encoded,
    // and the sample is fetched after. The first nonzero code skips the rest.
    if (MetadataAdder(metadata).u32("UFRM", frame) || TRHD_MetadataAttach(codec, metadata) ||
        TRHD_EncodeSample(codec, pixels, pitch) || TRHD_GetSampleData(codec, &data, &size))
        return kTRFailed;
    TRMediaPlayerSampleBufferAsyncPipeline* out = record->output;
    if (!out) return kTRBadArgument;
    // The size is known only after encoding, so the buffer is reserved here. The copy makes it
    // independent of the memory the codec returned.
    if (TRStatus s = out->reserve(int64_t(size))) return s;
    std::memcpy(out->data(), data, size);
    out->frameNumber = frame;
    return SampleReady(out);
}

uint32_t TRMediaPlayerEncoderTRHD::threadMain(void* argument) {
    trMarkEncoderThread();
    auto* record = static_cast<ThreadRecord*>(argument);
    TRMediaPlayerEncoderTRHD* self = record->encoder;
    TRHD_EncoderRef codec = nullptr;
    TRHD_MetadataRef metadata = nullptr;
    uint32_t flags = record->flags;
    // Each set-up step runs only while r is 0, so the first error reaches the status below and the
    // frame loop is skipped.
    int r = TRHD_OpenEncoder(&codec, nullptr);
    if (r == 0) r = TRHD_MetadataOpen(&metadata);
    if (r == 0) r = TRHD_MetadataAttach(codec, metadata);
    MetadataAdder add(metadata);
    if (r == 0 && record->guidPresent)
        r = TRHD_MetadataAdd(metadata, TRHD_TAG("GUID"), 7, 16, &record->guid, 0);
    if (r == 0) r = add.u32("PRCS", 65535);
    if (r == 0 && record->requirements == 2) {
        r = add.u32("VCHN", 2);
        if (r == 0) r = add.u32("VCGP", 0);
        // The stereo mark goes into the local copy of the flags. The height given to the codec
        // stays that of one eye, although encodeOne hands over the stacked image.
        flags |= TRHD_FLAG_STEREO_PAIR;
    }
    if (r == 0)
        r = TRHD_PrepareToEncode(codec, int32_t(record->width), int32_t(record->height), record->pixelFormat,
                                 int32_t(record->encodedFormat), flags, int32_t(record->quality));
    if (r == 0) r = TRHD_MetadataAttach(codec, metadata);

    TRStatus status = r == 0 ? kTROk : kTRFailed;
    while (status == kTROk && record->run) {
        record->wake.wait();
        // endThreads wakes the thread without a frame, so run is tested again before the input is
        // used.
        if (!record->run) break;
        status = self->encodeOne(record, codec, metadata);
        // Held to the end of the pass: an Encode woken by the release sees the sets only once they
        // are up to date.
        gcore::AutoLock hold(self->m_setLock);
        record->input = nullptr;
        record->output = nullptr;
        self->m_busy.erase(record);
        // A failed or stopped thread takes no more frames.
        if (status == kTROk && record->run) self->m_idle.insert(record);
        self->m_free.release(1);
    }
    if (status != kTROk) {
        {
            gcore::AutoLock hold(self->m_setLock);
            // Needed when the set-up failed: Prepare had already put the record among the idle
            // ones, and an Encode may since have moved it to the busy ones.
            self->m_idle.erase(record);
            self->m_busy.erase(record);
        }
        // The semaphore already holds a count for this thread (given by
        // Prepare or by the failed pass): an Encode that takes it finds no
        // thread and answers 5 instead of waiting for ever.
        self->ReportFailure(kTRFailed);
    }
    // Reached on success and on failure alike; both handles were opened by this thread and are not
    // stored in the record.
    TRHD_CloseEncoder(codec);
    TRHD_MetadataClose(metadata);
    return 0;
}

#include "engine/import/h26x_importer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <set>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "engine/entries/media_services.h"
#include "engine/import/decode_runtime.h"
#include "engine/import/media_probe.h"
#include "engine/import/mov_file_reader.h"
#include "planar_matrix.h"
#include "sliced_scale.h"
#include "engine/render/image/image.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/gcore/sync.h"
#include "sdk-core/gcore/thread.h"
#include "sdk-core/platform/media_file_type.h"

const int kTRH26xScalerFlags = SWS_BICUBIC;
// A reduced picture (a half, a quarter or an eighth of each side) averages
// the frame's pixels, as a decoder's reduced output would.
const int kTRH26xReducingFlags = SWS_AREA;

namespace trh26x {

constexpr size_t kH26xReadyLimit = 8;
constexpr uint32_t kH26xAvc1 = 0x61766331;  // 'avc1'
constexpr uint32_t kH26xHevc = 0x68657663;  // 'hevc'
constexpr uint32_t kH26xHvc1 = 0x68766331;  // 'hvc1'

// The clip fields (codec, frameCount, sampleDuration, timescale, keyFrames,
// clipWidth, clipHeight, frameRateMultiple) are the master thread's; they are
// kept together so that the master and its worker get the same copy read once.
struct H26xClip {
    uint32_t codec = 0;
    int64_t frameCount = 0;
    uint32_t clipWidth = 0;
    uint32_t clipHeight = 0;
    uint32_t sampleDuration = 0;
    uint32_t timescale = 0;
    std::set<uint32_t> keyFrames;
    uint32_t framesPerSecond = 0;
    uint32_t frameRateMultiple = 1;
    bool hevc = false;
};

// One decoded frame the worker holds. A slot moves between the worker's
// free pool and its ready queue; its picture buffers are reused. Decoding is
// in software here, so a slot holds the decoder's own picture: there is no
// decode device, no render target shared with GL and no conversion pass.
// drawSlotIntoImage writes the image's pixels in its layout (the scaler puts
// BGRA in the order the image wants) and the image's own upload fills its
// texture inside the engine's GL section.
struct FrameSlot {
    int64_t frameIndex = -1;
    AVFrame* frame = nullptr;
};

uint32_t h26xFrameRateMultiple(uint32_t fps) {
    if (fps == 0) return 1;
    if (fps % 30 == 0) return fps / 30;
    if (fps % 24 == 0) return fps / 24;
    if (fps % 25 == 0) return fps / 25;
    return 1;
}

}  // namespace trh26x

using trh26x::H26xClip;
using trh26x::FrameSlot;

void logH264ImporterError(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(error, text, sizeof text) < 0) std::snprintf(text, sizeof text, "Unknown error 0x%0X", unsigned(error));
    if (gcore::Logger* logger = gcore::Logger::getInstance())
        gcore::Logger::print(logger, gcore::kLogCategory, gcore::kLogError,
                             "  [ERROR]: Error: %d %s at line %d in file %s\n", error, text, 391,
                             "TRMediaPlayerImporterH264MediaFoundation");
}

// The importer's two threads share this: the loop flag and the events
// through which each is woken and answers.
// Each thread's ok is whether its events were made and its thread started
// (ok() and start()'s result, not a stored flag); the importer's ready comes
// from the master's open and start. Only the master keeps a status, the one a
// request answers; the slot operations return theirs to the caller that
// stores it there.
class TRMediaPlayerImporterH26xPseudoSync::BaseThread {
public:
    virtual ~BaseThread() = default;
    // Starts the thread's routine; false when it cannot be started.
    virtual bool start() = 0;
    // Clears running, wakes the routine and waits for it to end. The join
    // is part of stop, not only of the destructor: once the importer's
    // shutdown returns, no thread of it still takes images from the
    // renderer's pool or writes into a node.
    virtual void stop() {
        halt();
        join();
    }
    // Every event was made.
    bool ok() const { return idleEvent.isInitialised() && requestEvent.isInitialised() && doneEvent.isInitialised(); }

protected:
    template <typename Routine>
    bool launch(Routine routine) {
        running = true;
        try {
            thread = std::thread(routine);
        } catch (...) {
            running = false;
            return false;
        }
        return true;
    }
    void halt() {
        running = false;
        requestEvent.signal();
    }
    void join() {
        if (thread.joinable()) thread.join();
    }

    std::atomic<bool> running{false};
    gcore::AutoResetEvent idleEvent;
    gcore::AutoResetEvent requestEvent;
    gcore::AutoResetEvent doneEvent;
    std::thread thread;
};

// Demuxer and decoder of one clip on their own thread. Everything shared with
// the master is guarded by queueLock; seeks are posted and run here between
// reads. The master wakes it with requestEvent; it answers every slot it
// queues, the end of the stream and its own end with doneEvent (and, for
// H.265, frameAvailableEvent), so that no wait of the master outlives it.
class TRMediaPlayerImporterH26xPseudoSync::WorkerThread : public BaseThread {
public:
    explicit WorkerThread(const H26xClip& clipInfo) : clip(clipInfo) {}
    ~WorkerThread() override {
        stop();
        gcore::AutoLock hold(queueLock);
        for (auto& slot : readyQueue) releaseSlot(&slot);
        for (auto& slot : freePool) releaseSlot(&slot);
        readyQueue.clear();
        freePool.clear();
        av_frame_free(&currentSample);
        av_packet_free(&packet);
        sws_freeContext(scaler);
        sws_freeContext(reducer);
        sws_freeContext(toPlanes);
        sws_freeContext(planeScaler);
        av_frame_free(&scratch);
        av_frame_free(&fullScratch);
        av_frame_free(&planeScratch);
        avcodec_free_context(&decoder);
        avformat_close_input(&sourceReader);
    }

    bool open(const std::string& path) {
        if (failed(avformat_open_input(&sourceReader, path.c_str(), nullptr, nullptr))) return false;
        if (failed(avformat_find_stream_info(sourceReader, nullptr))) return false;
        // The first video track, the one readH26xClip described: the library's
        // "best" stream may be another (a default or larger second track).
        // Cover art is no track of the clip.
        streamIndex = -1;
        for (unsigned i = 0; i < sourceReader->nb_streams && streamIndex < 0; ++i) {
            const AVStream* candidate = sourceReader->streams[i];
            if (candidate->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(candidate->disposition & AV_DISPOSITION_ATTACHED_PIC))
                streamIndex = int(i);
        }
        if (streamIndex < 0) return false;
        AVStream* stream = sourceReader->streams[streamIndex];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) return false;
        decoder = avcodec_alloc_context3(codec);
        if (!decoder || failed(avcodec_parameters_to_context(decoder, stream->codecpar))) return false;
        decoder->thread_count = decodeThreadCount();
        decoder->thread_type = FF_THREAD_FRAME;
        if (failed(avcodec_open2(decoder, codec, nullptr))) return false;
        packet = av_packet_alloc();
        currentSample = av_frame_alloc();
        if (!packet || !currentSample) return false;
        AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0 || stream->time_base.num <= 0) return false;
        timeBase = stream->time_base;
        frameTicks = double(rate.den) * timeBase.den / (double(rate.num) * timeBase.num);
        editOffset = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        readNalLayout(stream->codecpar);
        return frameTicks > 0;
    }

    bool start() override { return launch([this] { run(); }); }
    bool ok() const { return BaseThread::ok() && frameAvailableEvent.isInitialised() && queueLock.native(); }

    // The ready frame that serves index stays first: 0. 5 when the frame is
    // not there and will not come without a seek (or at all). afterSeek waits
    // for the worker's first frames whatever their distance. A frame a little
    // ahead of the worker (within a second, or 16 frames) is waited for
    // rather than sought, for both codecs: the same frame comes, without
    // decoding again from the key frame before it.
    TRStatus findFrame(int64_t index, bool afterSeek) {
        gcore::AutoLock hold(queueLock);
        // Every decoded frame is kept, so a frame is served as itself; a
        // high-rate HEVC clip missing the frame (a gap in its times) serves
        // the next one within its multiple. Serving an earlier frame, or only
        // every multiple-th, would show a 60 fps clip as 30 pictures twice.
        // A frame this worker already let go is no gap: it needs a seek, or
        // stepping back would show the frame still ready.
        const int64_t tolerance = clip.hevc && index > lastDroppedFrame ? int64_t(clip.frameRateMultiple) - 1 : 0;
        const int64_t reach = std::max<int64_t>(clip.framesPerSecond, 16);
        for (;;) {
            while (!readyQueue.empty()) {
                const int64_t first = readyQueue.front().frameIndex;
                if (first >= index && first - index <= tolerance) return kTROk;
                if (first > index) return kTRFailed;
                lastDroppedFrame = std::max(lastDroppedFrame, first);
                toFreePool(readyQueue.front());
                readyQueue.pop_front();
            }
            if (ended || endOfStream || !running) return kTRFailed;
            if (!afterSeek && !seekPending && (lastFrameIndex >= index || index - lastFrameIndex > reach))
                return kTRFailed;
            targetFrame = std::max(targetFrame, index);
            queueLock.unlock();
            requestEvent.signal();
            (clip.hevc ? frameAvailableEvent : doneEvent).wait();
            queueLock.lock();
        }
    }

    // Posts a seek to the frame; the worker runs it before its next read.
    void postSeek(int64_t index) {
        {
            gcore::AutoLock hold(queueLock);
            for (auto& slot : readyQueue) toFreePool(slot);
            readyQueue.clear();
            seekPending = true;
            seekFrame = index;
            targetFrame = index;
            endOfStream = false;
            lastFrameIndex = -1;
            lastDroppedFrame = -1;
            ++generation;
        }
        requestEvent.signal();
    }

    // The first ready frame (findFrame answered 0; only the master takes it).
    const AVFrame* firstFrame() {
        gcore::AutoLock hold(queueLock);
        return readyQueue.empty() ? nullptr : readyQueue.front().frame;
    }

    void refill() { requestEvent.signal(); }

    // The ready queue's first slot into the image's 8-bit layout (BGRA, 4:2:0
    // planes, or packed 4:2:2), then into its texture when it has one. Runs
    // on the master's thread, as the conversion state below is the master's.
    // The image may be smaller than the frame (a reduced picture): the
    // conversion scales to its size.
    TRStatus drawSlotIntoImage(TRMediaPlayerImage* image, uint32_t format, bool bt709) {
        const AVFrame* frame = firstFrame();
        if (!frame) return kTRNotValid;
        void* pixels = nullptr;
        if (image->getPixelsForWriting(&pixels, nullptr) != kTROk || !pixels) return kTRNotValid;
        auto* out = static_cast<uint8_t*>(pixels);
        int32_t w = 0, h = 0;
        if (image->getDimensions(&w, &h) != kTROk || w <= 0 || h <= 0) return kTRNotValid;
        const bool sameSize = w == frame->width && h == frame->height;
        TRStatus s = kTROk;
        if (bt709) {
            s = bt709Planes(frame, out, w, h);
        } else if (format == 11 && frame->format == AV_PIX_FMT_YUV420P && sameSize) {
            copyPlanar420(frame->data, frame->linesize, w, h, out);
        } else if (format == 11) {
            s = scaleToScratch(frame, AV_PIX_FMT_YUV420P, w, h);
            if (s == kTROk) copyPlanar420(scratch->data, scratch->linesize, w, h, out);
        } else {
            const size_t pixelBytes = format == 13 ? 2 : 4;
            s = scaleToScratch(frame, format == 13 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_BGRA, w, h);
            for (int y = 0; s == kTROk && y < h; ++y)
                std::memcpy(out + size_t(y) * pixelBytes * size_t(w),
                            scratch->data[0] + size_t(y) * size_t(scratch->linesize[0]), pixelBytes * size_t(w));
        }
        if (s == kTROk && image->getGPUTexture()) image->uploadToGPU();
        return s;
    }

    // The ready queue's first slot widened into the image's 16-bit RGB
    // pixels; a texture the image already has follows them.
    TRStatus readSlotIntoImage(TRMediaPlayerImage* image) {
        const AVFrame* frame = firstFrame();
        if (!frame) return kTRNotValid;
        void* pixels = nullptr;
        if (TRStatus s = image->getPixelsForWriting(&pixels, nullptr); s != kTROk) return s;
        if (!pixels) return kTRNotValid;
        int32_t w = 0, h = 0;
        if (image->getDimensions(&w, &h) != kTROk || w <= 0 || h <= 0) return kTRNotValid;
        TRStatus s = scaleToScratch(frame, AV_PIX_FMT_BGRA, w, h);
        auto* rgb = static_cast<uint16_t*>(pixels);
        for (int y = 0; s == kTROk && y < h; ++y)
            // convertToRGB16 is the pixel conversion (convertPixels) under the
            // name its own image operations give it.
            s = convertToRGB16(rgb + size_t(y) * 3 * size_t(w),
                              scratch->data[0] + size_t(y) * size_t(scratch->linesize[0]), 2, 6, uint32_t(w));
        if (s == kTROk && image->getGPUTexture()) image->uploadToGPU();
        return s;
    }

    uint64_t skipped() const { return skippedPictures.load(); }

private:
    // A failing library call: the H.264 importer logs it.
    bool failed(int result) const {
        if (result >= 0) return false;
        if (!clip.hevc) logH264ImporterError(result);
        return true;
    }

    // A slot for the frame, from the free pool or new: 0, or 4 when no
    // picture can be made. The caller holds queueLock.
    TRStatus acquireSlot(int64_t frameIndex, FrameSlot* slot) {
        if (!freePool.empty()) {
            *slot = freePool.front();
            freePool.pop_front();
        } else {
            slot->frame = av_frame_alloc();
            if (!slot->frame) return kTRNotAllowed;
        }
        slot->frameIndex = frameIndex;
        return kTROk;
    }

    // The decoded sample's picture passes to the slot (its buffers, not a
    // copy of them); the sample is left empty for the next decode.
    TRStatus copySampleToSlot(AVFrame* sample, FrameSlot* slot) {
        if (!sample || !slot || !slot->frame) return kTRBadArgument;
        av_frame_unref(slot->frame);
        av_frame_move_ref(slot->frame, sample);
        return kTROk;
    }

    void releaseSlot(FrameSlot* slot) {
        av_frame_free(&slot->frame);
        slot->frameIndex = -1;
    }

    // A slot the master let go keeps its picture allocation for reuse.
    void toFreePool(FrameSlot& slot) {
        av_frame_unref(slot.frame);
        slot.frameIndex = -1;
        freePool.push_back(slot);
    }

    bool keeps(int64_t index) const {
        if (index < 0) return false;
        if (clip.hevc && clip.frameCount > 0 && index >= clip.frameCount - 1) return true;
        return index >= targetFrame;
    }

    // The NAL length field of the sample description (avcC, hvcC) and, for
    // H.265, its temporal layers; neither known leaves every packet decoded.
    void readNalLayout(const AVCodecParameters* parameters) {
        const uint8_t* extra = parameters->extradata;
        const int size = parameters->extradata_size;
        if (!extra || size < 1 || extra[0] != 1) return;
        if (!clip.hevc && size >= 7) {
            nalLengthBytes = (extra[4] & 3) + 1;
        } else if (clip.hevc && size >= 23) {
            nalLengthBytes = (extra[21] & 3) + 1;
            temporalLayers = (extra[21] >> 3) & 7;
        }
    }

    // Whether no other picture is predicted from this packet's: an H.264
    // picture whose slices say so (nal_ref_idc 0), an H.265 sub-layer
    // non-reference picture of the highest temporal layer.
    bool unreferenced(const AVPacket* p) const {
        if (nalLengthBytes == 0) return false;
        const uint8_t* at = p->data;
        const uint8_t* end = p->data + p->size;
        while (end - at > nalLengthBytes) {
            uint32_t length = 0;
            for (int i = 0; i < nalLengthBytes; ++i) length = length << 8 | *at++;
            if (length == 0 || length > uint32_t(end - at)) return false;
            if (!clip.hevc) {
                const int type = at[0] & 0x1f;
                if (type == 1 || type == 5) return type == 1 && (at[0] & 0x60) == 0;
            } else if (length >= 2) {
                const int type = (at[0] >> 1) & 0x3f;
                if (type < 32) {
                    const int layer = (at[1] & 7) - 1;
                    return type <= 14 && type % 2 == 0 && temporalLayers > 0 && layer == temporalLayers - 1;
                }
            }
            at += length;
        }
        return false;
    }

    // 0 a frame, 1 end of stream, negative a failure that ends the worker.
    // A picture before target that nothing refers to is not decoded at all:
    // it would only be dropped once decoded. The latest such frame goes to
    // skippedUpTo: it is let go as surely as a decoded one.
    int decodeOne(AVFrame* out, int64_t target, int64_t* skippedUpTo) {
        for (;;) {
            const int received = avcodec_receive_frame(decoder, out);
            if (received == 0) return 0;
            if (received == AVERROR_EOF) return 1;
            if (received != AVERROR(EAGAIN)) {
                failed(received);
                return received;
            }
            if (inputDone) return 1;
            const int read = av_read_frame(sourceReader, packet);
            if (read < 0) {
                // End of file, or a damaged tail: drain what was sent.
                if (read != AVERROR_EOF) failed(read);
                inputDone = true;
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            if (packet->stream_index == streamIndex) {
                // Rounded from the stream's start as the decoded frames are (run).
                const int64_t at = packet->pts != AV_NOPTS_VALUE
                                       ? std::llround(double(packet->pts - editOffset) / frameTicks)
                                       : std::numeric_limits<int64_t>::max();
                // A damaged sample is skipped, as ffmpeg itself does.
                if (!(at < target && unreferenced(packet))) {
                    failed(avcodec_send_packet(decoder, packet));
                } else {
                    ++skippedPictures;
                    *skippedUpTo = std::max(*skippedUpTo, at);
                }
            }
            av_packet_unref(packet);
        }
    }

    void seekDecoder(int64_t frame) {
        const int64_t ticks = editOffset + int64_t(std::floor(double(frame) * frameTicks));
        failed(av_seek_frame(sourceReader, streamIndex, ticks, AVSEEK_FLAG_BACKWARD));
        avcodec_flush_buffers(decoder);
        inputDone = false;
    }

    // The master's waits: doneEvent for every slot queued, frameAvailableEvent
    // too for H.265 once the slot reaches the target; both at the end of the
    // stream and when the worker ends. The caller holds queueLock.
    void answer(bool reachedTarget) {
        doneEvent.signal();
        if (reachedTarget) frameAvailableEvent.signal();
    }

    // Both codecs decode ahead from the start and keep every frame from the
    // target on, at normal priority and without pausing during a prefetch:
    // an unprivileged process cannot raise a thread above normal on Linux,
    // and a pause between reads only makes the prefetch later. Seeks are
    // run here, between reads, so that a read and a seek never overlap.
    void run() {
        gcore::AutoLock hold(queueLock);
        while (running) {
            if (seekPending) {
                seekPending = false;
                const int64_t frame = seekFrame;
                queueLock.unlock();
                seekDecoder(frame);
                queueLock.lock();
                continue;
            }
            if (readyQueue.size() >= trh26x::kH26xReadyLimit || endOfStream) {
                queueLock.unlock();
                requestEvent.wait();
                queueLock.lock();
                continue;
            }
            const uint64_t seen = generation;
            const int64_t target = targetFrame;
            queueLock.unlock();
            int64_t skippedUpTo = -1;
            const int result = decodeOne(currentSample, target, &skippedUpTo);
            queueLock.lock();
            if (generation != seen || seekPending) {
                av_frame_unref(currentSample);
                continue;
            }
            lastDroppedFrame = std::max(lastDroppedFrame, skippedUpTo);
            if (result != 0) {
                av_frame_unref(currentSample);
                if (result < 0) break;
                endOfStream = true;
                answer(true);
                continue;
            }
            const int64_t pts = currentSample->best_effort_timestamp;
            // The frame's index from its time less the stream's start,
            // rounded, for both codecs: the library's times already carry the
            // edit list (its pre-roll comes out before the start), and
            // frameTicks comes from the stream's frame rate, so taking the
            // edit's frames off again, or truncating a time that lies a tick
            // under its frame's, would serve the wrong frame. Pre-roll frames
            // (negative indices) are dropped.
            const int64_t index =
                pts == AV_NOPTS_VALUE ? lastFrameIndex + 1 : std::llround(double(pts - editOffset) / frameTicks);
            lastFrameIndex = index;
            if (!keeps(index)) {
                lastDroppedFrame = std::max(lastDroppedFrame, index);
                av_frame_unref(currentSample);
                continue;
            }
            FrameSlot slot;
            if (acquireSlot(index, &slot) != kTROk || copySampleToSlot(currentSample, &slot) != kTROk) {
                if (slot.frame) toFreePool(slot);
                break;
            }
            readyQueue.push_back(slot);
            answer(index >= targetFrame);
        }
        ended = true;
        answer(true);
    }

    // 4:2:0 planes into the image's layout: w x h luma, then two chroma
    // planes of (w / 2) x (h / 2), the halves rounded down as the image
    // allocates them (the source's chroma planes are at least that large).
    static void copyPlanar420(const uint8_t* const planes[], const int strides[], int w, int h, uint8_t* out) {
        const size_t cw = size_t(w / 2), ch = size_t(h / 2);
        for (int y = 0; y < h; ++y)
            std::memcpy(out + size_t(y) * size_t(w), planes[0] + size_t(y) * size_t(strides[0]), size_t(w));
        uint8_t* u = out + size_t(w) * size_t(h);
        uint8_t* v = u + cw * ch;
        for (size_t y = 0; y < ch && cw; ++y) {
            std::memcpy(u + y * cw, planes[1] + y * size_t(strides[1]), cw);
            std::memcpy(v + y * cw, planes[2] + y * size_t(strides[2]), cw);
        }
    }

    // The scaler writes whole groups of pixels past a row's end, past the
    // last row too, and whole chroma pairs at an odd size: it only ever
    // writes into a frame of the codec library's own allocation (rows and
    // tail padded), whose rows are then copied into the image.
    // w x h: the frame's own size, or a reduced one it is scaled to.
    TRStatus scaleToScratch(const AVFrame* frame, AVPixelFormat target, int w, int h) {
        if (w == frame->width && h == frame->height)
            return convertInto(frame, &scratch, &scaler, target, w, h, kTRH26xScalerFlags);
        if (target != AV_PIX_FMT_BGRA) return convertInto(frame, &scratch, &scaler, target, w, h, kTRH26xReducingFlags);
        // Reduced in RGB: a 4:2:0 frame's chroma reduced in its own planes
        // would bleed across colour edges.
        if (TRStatus s = convertInto(frame, &fullScratch, &scaler, AV_PIX_FMT_BGRA, frame->width, frame->height,
                                     kTRH26xScalerFlags);
            s != kTROk)
            return s;
        return convertInto(fullScratch, &scratch, &reducer, AV_PIX_FMT_BGRA, w, h, kTRH26xReducingFlags);
    }

    // The frame into *out (kept while its size and format stay) at w x h.
    TRStatus convertInto(const AVFrame* frame, AVFrame** out, SwsContext** context, AVPixelFormat target, int w, int h,
                         int flags) {
        if (!ownFrame(out, w, h, target)) return kTROutOfMemory;
        const AVPixelFormat source = AVPixelFormat(frame->format);
        *context = sws_getCachedContext(*context, frame->width, frame->height, source, w, h, target, flags, nullptr,
                                        nullptr, nullptr);
        if (!*context) return kTRNotValid;
        if (target == AV_PIX_FMT_BGRA && source != AV_PIX_FMT_BGRA) {
            // RGB from the clip's own matrix and range (untagged clips keep the
            // scaler's default); YUV targets keep the clip's range as it is.
            int matrix = SWS_CS_DEFAULT;
            if (frame->colorspace == AVCOL_SPC_BT709) matrix = SWS_CS_ITU709;
            if (frame->colorspace == AVCOL_SPC_BT2020_NCL || frame->colorspace == AVCOL_SPC_BT2020_CL)
                matrix = SWS_CS_BT2020;
            sws_setColorspaceDetails(*context, sws_getCoefficients(matrix), frame->color_range == AVCOL_RANGE_JPEG,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        }
        const int rows = sws_scale(*context, frame->data, frame->linesize, 0, frame->height, (*out)->data,
                                   (*out)->linesize);
        return rows == h ? kTROk : kTRNotValid;
    }

    // Planes in BT.709 limited range at w x h (even, the frame's size or
    // scaled down by at most a half): a BT.709 clip's own planes; a BT.601 or
    // untagged one (which the BGRA path reads as BT.601) converted plane to
    // plane, after any scaling; any other through BGRA as the export's writer
    // would convert it.
    TRStatus bt709Planes(const AVFrame* frame, uint8_t* out, int w, int h) {
        const bool limited = frame->color_range != AVCOL_RANGE_JPEG;
        const bool planar8 = frame->format == AV_PIX_FMT_YUV420P;
        const bool bt2020 = frame->colorspace == AVCOL_SPC_BT2020_NCL || frame->colorspace == AVCOL_SPC_BT2020_CL;
        const bool sameSize = w == frame->width && h == frame->height;
        if (planar8 && limited && !bt2020) {
            const uint8_t* const* data = frame->data;
            const int* linesize = frame->linesize;
            if (!sameSize) {
                // Scaled in its own planes (bicubic), then the matrix changed on
                // the smaller planes: far less work than going through RGB at the
                // output size, while the encoder waits for the picture.
                if (!ownFrame(&planeScratch, w, h, AV_PIX_FMT_YUV420P)) return kTROutOfMemory;
                planeScaler = sws_getCachedContext(planeScaler, frame->width, frame->height, AV_PIX_FMT_YUV420P, w,
                                                   h, AV_PIX_FMT_YUV420P, kTRH26xScalerFlags, nullptr, nullptr, nullptr);
                if (!planeScaler) return kTRNotValid;
                if (sws_scale(planeScaler, frame->data, frame->linesize, 0, frame->height, planeScratch->data,
                              planeScratch->linesize) != h)
                    return kTRNotValid;
                data = planeScratch->data;
                linesize = planeScratch->linesize;
            }
            if (frame->colorspace == AVCOL_SPC_BT709) {
                copyPlanar420(data, linesize, w, h, out);
            } else {
                const uint8_t* const planes[3] = {data[0], data[1], data[2]};
                const int strides[3] = {linesize[0], linesize[1], linesize[2]};
                convertBt601PlanesToBt709(planes, strides, out, uint32_t(w), uint32_t(h));
            }
            return kTROk;
        }
        if (!ownFrame(&planeScratch, w, h, AV_PIX_FMT_YUV420P)) return kTROutOfMemory;
        int rows = 0;
        if (!sameSize) {
            int matrix = SWS_CS_DEFAULT;
            if (frame->colorspace == AVCOL_SPC_BT709) matrix = SWS_CS_ITU709;
            if (bt2020) matrix = SWS_CS_BT2020;
            // The one call below changes the matrix through RGB on this thread
            // alone, while the encoder waits for the picture: the same bytes
            // are made in bands on several threads.
            if (matrix != SWS_CS_ITU709) {
                if (!bandedScale)
                    bandedScale = std::make_unique<SlicedBt709Scaler>(std::min(4, gcore::usableCoreCount()));
                if (bandedScale->covers(frame, matrix, w, h) &&
                    bandedScale->scale(frame, matrix, frame->color_range == AVCOL_RANGE_JPEG, w, h, out))
                    return kTROk;
            }
            // Scaled straight to the output size (bicubic, as the BGRA path
            // scales), the clip's matrix and range converted on the way.
            toPlanes = sws_getCachedContext(toPlanes, frame->width, frame->height, AVPixelFormat(frame->format), w, h,
                                            AV_PIX_FMT_YUV420P, kTRH26xScalerFlags, nullptr, nullptr, nullptr);
            if (!toPlanes) return kTRNotValid;
            sws_setColorspaceDetails(toPlanes, sws_getCoefficients(matrix), frame->color_range == AVCOL_RANGE_JPEG,
                                     sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
            rows = sws_scale(toPlanes, frame->data, frame->linesize, 0, frame->height, planeScratch->data,
                             planeScratch->linesize);
        } else {
            if (TRStatus s = scaleToScratch(frame, AV_PIX_FMT_BGRA, w, h); s != kTROk) return s;
            toPlanes = sws_getCachedContext(toPlanes, w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                            nullptr, nullptr, nullptr);
            if (!toPlanes) return kTRNotValid;
            const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
            sws_setColorspaceDetails(toPlanes, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
            rows = sws_scale(toPlanes, scratch->data, scratch->linesize, 0, h, planeScratch->data,
                             planeScratch->linesize);
        }
        if (rows != h) return kTRNotValid;
        copyPlanar420(planeScratch->data, planeScratch->linesize, w, h, out);
        return kTROk;
    }

    H26xClip clip;
    AVFormatContext* sourceReader = nullptr;
    AVCodecContext* decoder = nullptr;
    // The compressed sample last read from the clip.
    AVPacket* packet = nullptr;
    // The last decoded picture, until it passes to a slot.
    AVFrame* currentSample = nullptr;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    double frameTicks = 0;
    // The stream's first presented time (its edit list applied), in its time base.
    // It is taken off each time before the division to frames, not as a whole
    // frame count (editOffsetFrames) afterwards: an offset that is not a whole
    // number of frames would then move every index by one.
    int64_t editOffset = 0;
    bool inputDone = false;
    int nalLengthBytes = 0;  // 0: not length-prefixed (nothing is skipped)
    int temporalLayers = 0;
    std::atomic<uint64_t> skippedPictures{0};

    // Guards the two queues and every field below it up to the conversion state.
    gcore::Mutex queueLock;
    // The H.265 master waits on it for a frame at or after its target.
    gcore::AutoResetEvent frameAvailableEvent;
    std::deque<FrameSlot> readyQueue;
    std::deque<FrameSlot> freePool;
    int64_t targetFrame = 0;
    int64_t lastFrameIndex = -1;
    int64_t lastDroppedFrame = -1;  // the latest frame decoded and dropped, or skipped, since the last seek
    int64_t seekFrame = 0;
    uint64_t generation = 0;
    bool seekPending = false;
    // The end-of-stream flag of the last read (what a reader's stream flags
    // would say).
    bool endOfStream = false;
    bool ended = false;

    // The conversion state of drawSlotIntoImage and readSlotIntoImage, used
    // only on the master's thread.
    SwsContext* scaler = nullptr;
    SwsContext* reducer = nullptr;  // a reduced picture from the full-size BGRA one
    SwsContext* toPlanes = nullptr;
    SwsContext* planeScaler = nullptr;  // 4:2:0 planes to a smaller size, the matrix kept
    AVFrame* scratch = nullptr;
    AVFrame* fullScratch = nullptr;  // the full-size BGRA picture a reduced one is made from
    AVFrame* planeScratch = nullptr;  // BT.709 planes at the output size
    std::unique_ptr<SlicedBt709Scaler> bandedScale;  // made at the first scaled picture
};

// Serves the importer's requests on its own thread.
class TRMediaPlayerImporterH26xPseudoSync::MasterThread : public BaseThread {
public:
    MasterThread(TRMediaPlayerImporter* owner, const H26xClip& clipInfo)
        : importer(owner), clip(clipInfo), worker(clipInfo) {}
    ~MasterThread() override { stop(); }

    // The worker is started here rather than by the master's routine: a
    // worker that cannot start leaves the importer not ready, so that every
    // request answers 1 instead of waiting for frames that never come.
    bool open(const std::string& path) {
        if (!ok() || !worker.ok() || !worker.open(path) || !worker.start()) return false;
        idleEvent.signal();
        return start();
    }

    uint64_t skippedPictures() const { return worker.skipped(); }

    bool start() override { return launch([this] { run(); }); }

    void stop() override {
        halt();
        // The worker first: a master waiting for one of its frames wakes.
        worker.stop();
        join();
    }

    // The caller's side: a request is handed over once the master is idle
    // (a prefetch in progress keeps it busy; a prefetch waits for an idle
    // master too, so that it never rewrites the fields of a request being
    // served); one node request at a time until waitForFrame.
    // A second node request before waitForFrame answers 5: its fields would
    // be rewritten while the master reads them.
    TRStatus request(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node, int64_t frame, uint32_t format,
                     uint32_t variant, uint32_t bits, uint32_t resolution, bool isPrefetch) {
        if (pending) return kTRFailed;
        if (!running) return kTRNotValid;
        idleEvent.wait();
        if (!running) {
            idleEvent.signal();
            return kTRNotValid;
        }
        // A node request leaves the gate open: only a prefetch closes it
        // until the master is done with it.
        if (!isPrefetch) idleEvent.signal();
        requestNode = node;
        requestedFrame = frame;
        pixelFormat = format;
        formatVariant = variant;
        bitDepth = bits;
        decodeResolution = resolution;
        prefetch = isPrefetch;
        pending = !isPrefetch;
        requestEvent.signal();
        return kTROk;
    }

    // Without a request pending nothing would ever signal doneEvent.
    TRStatus wait() {
        if (!pending) return kTRBadArgument;
        doneEvent.wait();
        pending = false;
        // Signalled without an answer: the master has ended.
        if (!served.exchange(false)) return kTRNotValid;
        return status;
    }

private:
    void run() {
        for (;;) {
            requestEvent.wait();
            if (!running) break;
            const TRStatus result = serve();
            status = result;
            if (!prefetch) {
                served = true;
                doneEvent.signal();
            }
            idleEvent.signal();
        }
        // A caller still waiting learns that nothing will come.
        doneEvent.signal();
        idleEvent.signal();
    }

    TRStatus imagePool(TRMediaPlayerImageManager** pool) const { return importer->imagePool(pool); }

    // A prefetch only positions the worker: the image the request would
    // decode into goes straight back to the pool, so none is taken. In CPU
    // mode an image has no texture (no GL section is registered), and the
    // request is served from its CPU pixels rather than refused. The pixels
    // are written first and then uploaded, so both copies hold the frame and
    // the CPU copy is not marked stale.
    TRStatus serve() {
        if (prefetch) return locate();
        auto* node = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync*>(requestNode);
        if (!node || node->leftEyeImage) return kTRBadArgument;
        TRMediaPlayerImageManager* pool = nullptr;
        if (TRStatus s = imagePool(&pool); s != kTROk) return s;
        uint32_t format = 0, bits = 0;
        if (!imageLayout(&format, &bits, &imageFlag)) return kTRNotValid;
        // The decoded frame, not the container, decides the image's size: a
        // sample description may claim any size.
        if (TRStatus s = locate(); s != kTROk) return s;
        const AVFrame* frame = worker.firstFrame();
        if (!frame || frame->width <= 0 || frame->height <= 0) return kTRNotValid;
        // A reduced picture (half, quarter, eighth) is the frame scaled down: the
        // node's factors were set for that size when the resolution was chosen.
        const int shift = decodeResolution >= 2 && decodeResolution <= 4 ? int(decodeResolution) - 1 : 0;
        const auto reduced = [shift](int side) {
            return uint32_t(std::max(1L, std::lround(double(side) / double(1 << shift))));
        };
        uint32_t width = reduced(frame->width), height = reduced(frame->height);
        // A clip's own picture in BT.709 planes is made at the node's scale
        // when that is at most a half down (the export's own size), so no
        // BGRA frame is scaled later. A frame of another size than the clip
        // claims takes the plain path.
        const bool bt709 = format == 11 && formatVariant == kTRFormatVariantBt709Planes &&
                           uint32_t(frame->width) == clip.clipWidth && uint32_t(frame->height) == clip.clipHeight &&
                           !((width | height) & 1);
        if (bt709) {
            const uint32_t w = bt709PlaneSideAtScale(width, node->horizontalScale);
            const uint32_t h = bt709PlaneSideAtScale(height, node->verticalScale);
            if (w && h) width = w, height = h;
        }
        image = nullptr;
        TRStatus s = pool->acquireImageChecked(&image, width, height);
        if (s == kTROk && image->allocate(width, height, format, bits, imageFlag, 1.0, 1.0) != kTROk) s = kTRNotValid;
        if (s == kTROk) {
            if (bits == 8 && !image->getGPUTexture()) image->createGPUTexture();
            s = format == 2 ? worker.readSlotIntoImage(image) : worker.drawSlotIntoImage(image, format, bt709);
        }
        if (s == kTROk) {
            if (lastRequestedFrame != requestedFrame) worker.refill();
            lastRequestedFrame = requestedFrame;
        }
        if (s != kTROk) {
            if (image) pool->releaseImage(image);
            image = nullptr;
            return s;
        }
        image->setIdentifier(node->leftEyeGuid);
        node->leftEyeImage.reset(image);
        image = nullptr;
        return kTROk;
    }

    // The image's layout for the request: BGRA (6 and 8), planar 4:2:0 (11
    // and 15), packed 4:2:2 (13) at 8 bits, 16-bit RGB (2); false for others.
    bool imageLayout(uint32_t* format, uint32_t* bits, uint32_t* flag) const {
        *bits = 8;
        *flag = 0;
        if (pixelFormat == 2 && bitDepth == 16) *format = 2, *bits = 16;
        else if ((pixelFormat == 6 || pixelFormat == 8) && bitDepth == 8) *format = 6, *flag = 1;
        else if ((pixelFormat == 11 || pixelFormat == 15) && bitDepth == 8) *format = 11;
        else if (pixelFormat == 13 && bitDepth == 8) *format = 13;
        else return false;
        return true;
    }

    // The requested frame first in the worker's queue, seeking when it is
    // not near; 1 when it cannot be found.
    TRStatus locate() {
        if (worker.findFrame(requestedFrame, false) == kTROk) return kTROk;
        worker.postSeek(requestedFrame);
        return worker.findFrame(requestedFrame, true) == kTROk ? kTROk : kTRNotValid;
    }

    TRMediaPlayerImporter* importer;
    H26xClip clip;
    WorkerThread worker;
    int64_t lastRequestedFrame = -1;

    TRMediaPlayerPlayListRenderInfoVisualNodeVideo* requestNode = nullptr;
    // The image being filled, between its acquisition and its hand-over, and
    // the flag it is allocated with.
    TRMediaPlayerImageAsyncPipeline* image = nullptr;
    uint32_t imageFlag = 0;
    int64_t requestedFrame = 0;
    uint32_t pixelFormat = 0;
    uint32_t formatVariant = 0;
    uint32_t bitDepth = 0;
    uint32_t decodeResolution = 1;
    bool prefetch = false;
    // A node request awaits its waitForFrame (the caller's own state).
    bool pending = false;
    // The master answered the request that doneEvent reports.
    std::atomic<bool> served{false};
    TRStatus status = kTROk;
};

namespace {

// The clip's first video track through the MOV reader; 7 when unreadable,
// 5 without key frames. The edit list is not read here: the decoder
// library's times already carry it (see the worker's run).
TRStatus readH26xClip(const std::string& path, H26xClip* clip) {
    TRMediaPlayerMOVFileReader reader;
    // Without a video track with samples nothing below can be read.
    if (reader.open(path) != kTROk || !reader.hasVideo()) return kTRCannotOpen;
    uint32_t count = 0;
    if (reader.getCodec(&clip->codec) != kTROk || reader.getFrameCount(&count) != kTROk ||
        reader.getFrameSize(&clip->clipWidth, &clip->clipHeight) != kTROk ||
        reader.getFrameRate(&clip->sampleDuration, &clip->timescale) != kTROk)
        return kTRCannotOpen;
    // A sample duration of 0 would divide by zero in the frame rate below.
    // The size is not checked: the decoded frame gives the image's size.
    if (clip->sampleDuration == 0) return kTRCannotOpen;
    if (TRStatus s = reader.getKeyframes(&clip->keyFrames); s != kTROk) return s;
    if (clip->keyFrames.empty()) return kTRFailed;
    clip->frameCount = count;
    clip->framesPerSecond = uint32_t(std::lround(double(clip->timescale) / clip->sampleDuration));
    return kTROk;
}

}  // namespace

TRMediaPlayerImporterH26xPseudoSync::TRMediaPlayerImporterH26xPseudoSync(TRMediaPlayerRendererVisualInterface* owner,
                                                                         const std::string& key,
                                                                         const std::string& file, int32_t runMode,
                                                                         int32_t playDirection, bool hevc)
    : TRMediaPlayerImporterPseudoSync(owner, key, file, runMode, playDirection) {
    openClip(hevc);
}

TRMediaPlayerImporterH26xPseudoSync::TRMediaPlayerImporterH26xPseudoSync(TRMediaPlayerImageManager* images,
                                                                         TRMediaPlayerSampleBufferManager* buffers,
                                                                         const std::string& key,
                                                                         const std::string& file, int32_t runMode,
                                                                         int32_t playDirection, bool hevc)
    : TRMediaPlayerImporterPseudoSync(images, buffers, key, file, runMode, playDirection) {
    openClip(hevc);
}

TRMediaPlayerImporterH26xPseudoSync::~TRMediaPlayerImporterH26xPseudoSync() { master.reset(); }

void TRMediaPlayerImporterH26xPseudoSync::openClip(bool hevc) {
    if (!TRMediaPlayerImporter::initialized || !isMediaFoundationLoaded()) return;
    uint32_t type = 0;
    if (getMediaFileType(fileName, &type) != kTROk || type != kMediaFileMp4) return;
    H26xClip clip;
    if (readH26xClip(fileName, &clip) != kTROk) return;
    const bool matches = hevc ? (clip.codec == trh26x::kH26xHevc || clip.codec == trh26x::kH26xHvc1) : clip.codec == trh26x::kH26xAvc1;
    if (!matches) return;
    clip.hevc = hevc;
    clip.frameRateMultiple = hevc ? trh26x::h26xFrameRateMultiple(clip.framesPerSecond) : 1;
    auto made = std::make_unique<MasterThread>(this, clip);
    if (!made->open(fileName)) return;
    master = std::move(made);
    ready = true;
}

uint64_t TRMediaPlayerImporterH26xPseudoSync::skippedPictureCount() const {
    return ready ? master->skippedPictures() : 0;
}

TRStatus TRMediaPlayerImporterH26xPseudoSync::shutdown() {
    if (!ready) return kTRNotValid;
    master->stop();
    return kTROk;
}

TRStatus TRMediaPlayerImporterH26xPseudoSync::requestFrame(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node,
                                                           uint32_t pixelFormat, uint32_t formatVariant,
                                                           uint32_t bitDepth, uint32_t decodeResolution, bool) {
    if (!ready) return kTRNotValid;
    // A request without a node would decode into an image nobody takes.
    if (!node) return kTRBadArgument;
    return master->request(node, node->sourceFrameIndex, pixelFormat, formatVariant, bitDepth, decodeResolution,
                           false);
}

TRStatus TRMediaPlayerImporterH26xPseudoSync::waitForFrame() {
    if (!ready) return kTRNotValid;
    return master->wait();
}

TRStatus TRMediaPlayerImporterH26xPseudoSync::prefetchFrame(uint64_t frameIndex, uint32_t pixelFormat,
                                                            uint32_t formatVariant, uint32_t bitDepth,
                                                            uint32_t decodeResolution, bool) {
    if (!ready) return kTRNotValid;
    return master->request(nullptr, int64_t(frameIndex), pixelFormat, formatVariant, bitDepth, decodeResolution,
                           true);
}

TRStatus getMediaFoundationFileProperties(const std::string& path, VideoFileProperties* properties) {
    if (!properties) return kTRBadArgument;
    TRMediaPlayerMOVFileReader reader;
    uint32_t frames = 0;
    const bool read = reader.open(path) == kTROk && reader.getFrameCount(&frames) == kTROk;
    reader.close();
    if (!read) return kTRCannotOpen;
    properties->frameCount = frames;
    properties->channelCount = 1;
    properties->hasChannelCount = true;
    return kTROk;
}

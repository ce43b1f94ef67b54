#include "engine/export/h264_mp4_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "engine/export/export_paths.h"
#include "engine/import/audio_chunk.h"
#include "engine/import/decode_runtime.h"
#include "engine/render/image/image.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/gcore/thread.h"

namespace {

using Writer = TRMediaPlayerExporterEncoderFileWriterH264MP4MediaFoundation;

constexpr int kAudioBitRate = 128000;
constexpr int kAudioChannels = 2;

// A failed library call, in the form the export logs them: the FFmpeg error
// number stands where the platform result would be.
#define KZ_LOG_AV_FAILURE(function, err)                                                                        \
    do {                                                                                                         \
        char text_[AV_ERROR_MAX_STRING_SIZE] = {};                                                               \
        av_strerror((err), text_, sizeof text_);                                                                 \
        KX_LOG_ERROR("\n\t\tFile: %s\n\t\tLine: %d\n\t\tFunction: %s\n\t\thr: 0x%08X\n\t\tMessage: %s", __FILE__, \
                     __LINE__, function, unsigned(err), text_);                                                  \
    } while (0)

const char kStart[] = "TRMediaPlayerExporterEncoderFileWriterH264MP4MediaFoundation::Start";
const char kEncode[] = "TRMediaPlayerExporterEncoderFileWriterH264MP4MediaFoundation::EncodeAndWrite";
const char kStop[] = "TRMediaPlayerExporterEncoderFileWriterH264MP4MediaFoundation::Stop";

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
struct ScaleDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// The file goes out through the descriptor of its ExportOutputFile: libavformat
// never opens the path itself, so nothing put there after the check is followed,
// and the file has its name only once the trailer is written.
constexpr int kOutputBufferBytes = 1 << 16;

int writeOutput(void* opaque, uint8_t* data, int size) {
    auto* output = static_cast<ExportOutputFile*>(opaque);
    return output->write(data, size_t(size)) ? size : AVERROR(output->error());
}

int64_t seekOutput(void* opaque, int64_t offset, int whence) {
    const int fd = static_cast<ExportOutputFile*>(opaque)->fd();
    if (whence == AVSEEK_SIZE) {
        struct stat st;
        return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

bool runtimeHasEncoders() {
    return avcodec_find_encoder_by_name("libx264") && avcodec_find_encoder_by_name("aac") &&
           av_guess_format("mp4", nullptr, nullptr);
}

}  // namespace

struct Writer::Encoding {
    std::string path;
    AVFormatContext* format = nullptr;
    std::unique_ptr<AVCodecContext, CodecDeleter> video, audio;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    std::unique_ptr<SwsContext, ScaleDeleter> scale;
    std::unique_ptr<AVFrame, FrameDeleter> picture, sound;
    std::unique_ptr<AVFrame, FrameDeleter> borrowed;  // a planar image's own planes, for one send
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo;
    std::vector<float> planes[kAudioChannels];
    int64_t audioSamples = 0;  // presentation time of the next AAC frame
    int32_t width = 0, height = 0, sampleRate = 0;
    bool headerWritten = false;
    std::unique_ptr<ExportOutputFile> output;  // abandoned with the encoding unless committed

    ~Encoding() { closeFormat(); }

    void closeFormat() {
        if (!format) return;
        if (AVIOContext* pb = format->pb) {
            avio_flush(pb);
            av_freep(&pb->buffer);
            avio_context_free(&format->pb);
        }
        avformat_free_context(format);
        format = nullptr;
    }

    int openOutput() {
        output = std::make_unique<ExportOutputFile>(path);
        if (output->open() < 0) return AVERROR(errno);
        auto* buffer = static_cast<unsigned char*>(av_malloc(kOutputBufferBytes));
        if (buffer)
            format->pb = avio_alloc_context(buffer, kOutputBufferBytes, 1, output.get(), nullptr, writeOutput, seekOutput);
        if (!format->pb) {
            av_free(buffer);
            return AVERROR(ENOMEM);
        }
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        return 0;
    }

    // Sends one frame (null drains) and writes every packet that comes out.
    int encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        int err = avcodec_send_frame(codec, frame);
        if (err < 0) return err;
        for (;;) {
            err = avcodec_receive_packet(codec, packet.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return 0;
            if (err < 0) return err;
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            err = av_interleaved_write_frame(format, packet.get());
            if (err < 0) return err;
        }
    }

    // Encodes the AAC frames the FIFO holds; with flush, the short last one too.
    int drainAudio(bool flush) {
        const int frameSize = audio->frame_size;
        while (av_audio_fifo_size(fifo.get()) >= frameSize || (flush && av_audio_fifo_size(fifo.get()) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo.get()));
            sound->nb_samples = n;
            int err = av_frame_make_writable(sound.get());
            if (err < 0) return err;
            if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(sound->data), n) != n) return AVERROR(EIO);
            sound->pts = audioSamples;
            audioSamples += n;
            if ((err = encode(audio.get(), audioStream, sound.get())) < 0) return err;
        }
        return 0;
    }
};

Writer::TRMediaPlayerExporterEncoderFileWriterH264MP4MediaFoundation(int32_t gopSize, int32_t presetLevel)
    : m_gopSize(gopSize), m_presetLevel(presetLevel) {
    m_h264Valid = TRMediaPlayerExporterEncoderFileWriterAbstractedChain::IsValid() && isMediaFoundationLoaded() &&
                  runtimeHasEncoders();
}

// x264's own count, one and a half frames per core, leaves the cores of a small
// machine idle: each frame thread waits for rows of the frame it refers to. At
// least a dozen frames in flight keep four cores busy; on bigger machines more
// than x264's own count only costs memory.
int h264EncoderFrameThreads(int cores) { return cores < 2 ? 0 : std::max(cores * 3 / 2, 12); }

// An export never stopped keeps nothing.
Writer::~TRMediaPlayerExporterEncoderFileWriterH264MP4MediaFoundation() { m_encoding.reset(); }

// Fixed when made: a writer made while the runtime was loaded keeps writing.
bool Writer::IsValid() { return m_h264Valid; }

const char* Writer::presetName(int32_t level) {
    static const char* const kNames[] = {nullptr,  "ultrafast", "superfast", "veryfast", "faster",
                                         "fast",   "medium",    "slow",      "veryslow"};
    return level >= 0 && level <= 8 ? kNames[level] : nullptr;
}

TRStatus Writer::SetVideoBitRate(int32_t bitsPerSecond) {
    if (!IsValid() || !m_shared) return kTRNotValid;
    m_videoBitRate = bitsPerSecond;
    return kTROk;
}

TRStatus Writer::SetRenderRequirements(int32_t bits) {
    if (!IsValid() || !m_shared) return kTRNotValid;
    if (bits == 2) return kTRBadArgument;
    return TRMediaPlayerExporterEncoderFileWriterAbstractedChain::SetRenderRequirements(bits);
}

// Nothing was named yet: the temporary goes with the encoding. A library call
// that failed without logging it yet is logged here, once.
TRStatus Writer::failStart(int err) {
    if (err < 0) KZ_LOG_AV_FAILURE(kStart, err);
    // The output was still under its temporary name: dropping the encoding leaves
    // no file behind. DeleteOutputFile is not called: a file under the output's
    // own name now is not this export's.
    m_encoding.reset();
    return kTRFailed;
}

// The encoder settings stand where the platform's encoder class factory gave
// its encoder rate control, key-frame distance and quality: libx264 is opened
// here with the average bit rate (no VBV cap), the GOP size and the preset of
// the level, so there is no factory to register or encoder to enumerate.
TRStatus Writer::Start() {
    if (!IsValid() || !m_shared) return kTRNotValid;
    if (m_encoding) return kTRAlreadySetUp;
    TRStatus s;
    auto* state = chainState(&s);
    if (!state) return s;

    auto e = std::make_unique<Encoding>();
    int32_t frameDuration = 0, timeScale = 0;
    bool hasAudio = false;
    {
        gcore::AutoLock hold(state->mainLock);
        e->path = state->fileName;
        e->width = state->width;
        e->height = state->height;
        frameDuration = state->frameDuration;
        timeScale = state->timeScale;
        hasAudio = state->hasAudio;
        e->sampleRate = state->audioSampleRate;
    }
    // 4:2:0 chroma needs whole pixel pairs.
    if (e->path.empty() || e->width <= 0 || e->height <= 0 || (e->width | e->height) & 1 || frameDuration <= 0 ||
        timeScale <= 0 || (hasAudio && e->sampleRate <= 0)) {
        // Refused before any library call, which would have logged the failure.
        KX_LOG_ERROR("%s: cannot encode %dx%d frames at %d/%d (audio %d Hz) into \"%s\"\n", kStart, e->width,
                     e->height, frameDuration, timeScale, hasAudio ? e->sampleRate : 0, e->path.c_str());
        return kTRFailed;
    }
    m_encoding = std::move(e);
    Encoding& enc = *m_encoding;

    int err = avformat_alloc_output_context2(&enc.format, nullptr, "mp4", enc.path.c_str());
    if (err < 0 || !enc.format) {
        KZ_LOG_AV_FAILURE(kStart, err);
        return failStart();
    }
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    enc.video.reset(avcodec_alloc_context3(x264));
    enc.packet.reset(av_packet_alloc());
    enc.picture.reset(av_frame_alloc());
    enc.borrowed.reset(av_frame_alloc());
    if (!enc.video || !enc.packet || !enc.picture || !enc.borrowed) return failStart(AVERROR(ENOMEM));
    AVCodecContext* v = enc.video.get();
    v->width = enc.width;
    v->height = enc.height;
    v->time_base = AVRational{frameDuration, timeScale};
    v->framerate = AVRational{timeScale, frameDuration};
    v->sample_aspect_ratio = AVRational{1, 1};
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    // x264 counts kbit/s: the construction value of 100 bit/s would be no rate at all.
    v->bit_rate = std::max<int64_t>(m_videoBitRate, 1000);
    v->gop_size = m_gopSize;
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_BT709;
    v->colorspace = AVCOL_SPC_BT709;
    v->color_range = AVCOL_RANGE_MPEG;
    if (enc.format->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    v->thread_count = h264EncoderFrameThreads(gcore::usableCoreCount());
    AVDictionary* options = nullptr;
    av_dict_set(&options, "profile", "main", 0);
    av_dict_set(&options, "level", "5.1", 0);
    // The fastest presets turn CABAC off, which would make the stream Baseline.
    av_dict_set(&options, "x264-params", "cabac=1", 0);
    if (const char* preset = presetName(m_presetLevel)) av_dict_set(&options, "preset", preset, 0);
    err = avcodec_open2(v, x264, &options);
    av_dict_free(&options);
    if (err < 0) {
        KZ_LOG_AV_FAILURE(kStart, err);
        return failStart();
    }
    enc.videoStream = avformat_new_stream(enc.format, nullptr);
    if (!enc.videoStream) return failStart(AVERROR(ENOMEM));
    enc.videoStream->time_base = v->time_base;
    enc.videoStream->avg_frame_rate = v->framerate;
    if ((err = avcodec_parameters_from_context(enc.videoStream->codecpar, v)) < 0) {
        KZ_LOG_AV_FAILURE(kStart, err);
        return failStart();
    }
    enc.picture->format = v->pix_fmt;
    enc.picture->width = v->width;
    enc.picture->height = v->height;
    if ((err = av_frame_get_buffer(enc.picture.get(), 0)) < 0) return failStart(err);
    enc.scale.reset(sws_getContext(enc.width, enc.height, AV_PIX_FMT_BGRA, enc.width, enc.height, AV_PIX_FMT_YUV420P,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!enc.scale) return failStart(AVERROR(ENOMEM));
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(enc.scale.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

    if (hasAudio) {
        const AVCodec* aac = avcodec_find_encoder_by_name("aac");
        enc.audio.reset(avcodec_alloc_context3(aac));
        enc.sound.reset(av_frame_alloc());
        if (!enc.audio || !enc.sound) return failStart(AVERROR(ENOMEM));
        AVCodecContext* a = enc.audio.get();
        a->sample_fmt = AV_SAMPLE_FMT_FLTP;
        a->sample_rate = enc.sampleRate;
        av_channel_layout_default(&a->ch_layout, kAudioChannels);
        a->bit_rate = kAudioBitRate;
        a->time_base = AVRational{1, enc.sampleRate};
        if (enc.format->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((err = avcodec_open2(a, aac, nullptr)) < 0) {
            KZ_LOG_AV_FAILURE(kStart, err);
            return failStart();
        }
        enc.audioStream = avformat_new_stream(enc.format, nullptr);
        if (!enc.audioStream) return failStart(AVERROR(ENOMEM));
        enc.audioStream->time_base = a->time_base;
        if ((err = avcodec_parameters_from_context(enc.audioStream->codecpar, a)) < 0) {
            KZ_LOG_AV_FAILURE(kStart, err);
            return failStart();
        }
        enc.fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, kAudioChannels, a->frame_size * 4));
        enc.sound->format = AV_SAMPLE_FMT_FLTP;
        enc.sound->sample_rate = enc.sampleRate;
        enc.sound->nb_samples = a->frame_size;
        if (!enc.fifo || av_channel_layout_copy(&enc.sound->ch_layout, &a->ch_layout) < 0 ||
            av_frame_get_buffer(enc.sound.get(), 0) < 0)
            return failStart(AVERROR(ENOMEM));
    }

    if ((err = enc.openOutput()) < 0) {
        KZ_LOG_AV_FAILURE(kStart, err);
        return failStart();
    }
    if ((err = avformat_write_header(enc.format, nullptr)) < 0) {
        KZ_LOG_AV_FAILURE(kStart, err);
        return failStart();
    }
    enc.headerWritten = true;
    m_framesWritten = 0;
    setStarted(true);
    return kTROk;
}

TRStatus Writer::EncodeAndWrite(TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerAudioChunk* chunk,
                                int32_t flags) {
    if (!IsValid() || !m_shared) return kTRNotValid;
    bool hasAudio = false;
    {
        gcore::AutoLock hold(m_shared->mainLock);
        hasAudio = m_shared->hasAudio;
    }
    if (!set || (hasAudio && !chunk)) return kTRBadArgument;
    if (!m_encoding) return kTRNotAllowed;
    if (flags != 0) return kTRBadArgument;
    TRStatus s;
    if (!chainState(&s)) return s;
    TRMediaPlayerImage* image = nullptr;
    if ((s = selectImage(set, true, &image)) != kTROk) return s;
    const bool planar = isPlanarFrame(image);
    if (!planar && (s = checkImage(image)) != kTROk) return s;
    int32_t rowOrder = 0, rowBytes = 0;
    if (image->getRowOrder(&rowOrder) != kTROk || (!planar && image->getRowBytes(&rowBytes) != kTROk))
        return kTRFailed;
    if (!dynamic_cast<TRMediaPlayerImageAsyncPipeline*>(image)) return kTRBadArgument;
    void* pixels = nullptr;
    if ((s = image->getPixels(&pixels, nullptr)) != kTROk) return s;
    if (!pixels) return kTRFailed;

    if ((s = planar ? encodePlanes(static_cast<uint8_t*>(pixels))
                    : encodePicture(static_cast<const uint8_t*>(pixels), rowBytes, rowOrder)) != kTROk)
        return s;
    if (m_encoding->audio && chunk)
        if ((s = writeAudio(chunk)) != kTROk) return s;
    reportFrame(m_framesWritten);
    recycleFrame(set, chunk);
    return kTROk;
}

bool Writer::isPlanarFrame(const TRMediaPlayerImage* image) const {
    int32_t w = 0, h = 0, format = 0, depth = 0;
    return image && image->getDimensions(&w, &h) == kTROk && image->getFormat(&format) == kTROk &&
           image->getBitDepth(&depth) == kTROk && format == 11 && depth == 8 && w == m_encoding->width &&
           h == m_encoding->height;
}

// The engine's planar layout: the Y rows, then the U and the V rows, each
// plane packed at its own width. The planes go to the encoder where they are:
// x264 copies a picture into its own frames before the send returns, so the
// image is the caller's again when EncodeAndWrite returns, without a copy of
// our own on the way.
TRStatus Writer::encodePlanes(uint8_t* y) {
    Encoding& enc = *m_encoding;
    const int w = enc.width, h = enc.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t lumaBytes = size_t(w) * size_t(h), chromaBytes = size_t(cw) * size_t(ch);
    // The buffer owns nothing: without one the send would copy the planes itself.
    AVBufferRef* held = av_buffer_create(y, lumaBytes + 2 * chromaBytes, [](void*, uint8_t*) {}, nullptr,
                                         AV_BUFFER_FLAG_READONLY);
    if (!held) {
        KZ_LOG_AV_FAILURE(kEncode, AVERROR(ENOMEM));
        return kTROutOfMemory;
    }
    AVFrame* f = enc.borrowed.get();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    f->buf[0] = held;
    f->data[0] = y;
    f->data[1] = y + lumaBytes;
    f->data[2] = y + lumaBytes + chromaBytes;
    f->linesize[0] = w;
    f->linesize[1] = f->linesize[2] = cw;
    f->pts = m_framesWritten;
    int err = enc.encode(enc.video.get(), enc.videoStream, f);
    // An encoder that kept the picture past the send would read it after the
    // caller reused it: the export fails instead of writing wrong frames.
    if (err >= 0 && av_buffer_get_ref_count(held) > 1) err = AVERROR_BUG;
    av_frame_unref(f);
    if (err < 0) {
        KZ_LOG_AV_FAILURE(kEncode, err);
        return kTRFailed;
    }
    return kTROk;
}

TRStatus Writer::encodePicture(const uint8_t* pixels, int32_t rowBytes, int32_t rowOrder) {
    Encoding& enc = *m_encoding;
    int err = av_frame_make_writable(enc.picture.get());
    if (err < 0) {
        KZ_LOG_AV_FAILURE(kEncode, err);
        return kTROutOfMemory;
    }
    // The scaler takes rows top first, where the platform's sink took them bottom
    // first (hence its flip of row order 1): a flipped image (row order 2) holds
    // its bottom row first and is read upwards, and the image is left as it is.
    const uint8_t* top = pixels;
    int stride = rowBytes;
    if (rowOrder == 2) {
        top += size_t(rowBytes) * size_t(enc.height - 1);
        stride = -rowBytes;
    }
    err = sws_scale(enc.scale.get(), &top, &stride, 0, enc.height, enc.picture->data, enc.picture->linesize);
    if (err >= 0) {
        enc.picture->pts = m_framesWritten;
        err = enc.encode(enc.video.get(), enc.videoStream, enc.picture.get());
    }
    if (err < 0) {
        KZ_LOG_AV_FAILURE(kEncode, err);
        return kTRFailed;
    }
    return kTROk;
}

TRStatus Writer::writeAudio(TRMediaPlayerAudioChunk* chunk) {
    Encoding& enc = *m_encoding;
    uint32_t frames = 0;
    int32_t channels = 0, rate = 0, bits = 0;
    bool interleaved = false;
    uint8_t* bytes = nullptr;
    if (chunk->getFrameCount(&frames) != kTROk || chunk->getChannelCount(&channels) != kTROk ||
        chunk->getSampleRate(&rate) != kTROk || chunk->getBitsPerSample(&bits) != kTROk ||
        chunk->isInterleaved(&interleaved) != kTROk || chunk->getSamples(&bytes) != kTROk)
        return kTRFailed;
    if (frames == 0) return kTROk;
    // The stream takes the export's 16-bit interleaved stereo at its own rate: a
    // block in another layout would go into the file as noise, so it is refused.
    if (!bytes || channels != kAudioChannels || rate != enc.sampleRate || bits != 16 || !interleaved)
        return kTRFailed;
    const int16_t* pcm = reinterpret_cast<const int16_t*>(bytes);
    void* planes[kAudioChannels];
    for (int c = 0; c < kAudioChannels; ++c) {
        enc.planes[c].resize(frames);
        planes[c] = enc.planes[c].data();
    }
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < kAudioChannels; ++c) enc.planes[c][i] = pcm[i * kAudioChannels + c] / 32768.0f;
    int err = av_audio_fifo_write(enc.fifo.get(), planes, int(frames));
    if (err < 0) {
        // The FIFO grows to take the block: its buffer could not be made.
        KZ_LOG_AV_FAILURE(kEncode, err);
        return kTROutOfMemory;
    }
    if ((err = enc.drainAudio(false)) < 0) {
        KZ_LOG_AV_FAILURE(kEncode, err);
        return kTRFailed;
    }
    return kTROk;
}

TRStatus Writer::Stop() {
    if (!IsValid() || !m_shared) return kTRNotValid;
    TRStatus result = kTROk;
    if (m_encoding && m_encoding->headerWritten) {
        Encoding& enc = *m_encoding;
        // The file takes its name only when all of it is written: a failure here fails the export.
        int err = 0;
        bool whole = true;
        if (enc.audio) {
            if ((err = enc.drainAudio(true)) >= 0) err = enc.encode(enc.audio.get(), enc.audioStream, nullptr);
            if (err < 0) {
                KZ_LOG_AV_FAILURE(kStop, err);
                whole = false;
            }
        }
        if ((err = enc.encode(enc.video.get(), enc.videoStream, nullptr)) < 0) {
            KZ_LOG_AV_FAILURE(kStop, err);
            whole = false;
        }
        if ((err = av_write_trailer(enc.format)) < 0) {
            KZ_LOG_AV_FAILURE(kStop, err);
            whole = false;
        }
        enc.closeFormat();
        if (!whole || enc.output->error() != 0 || enc.output->commit() != 0) result = kTRFailed;
    }
    m_encoding.reset();
    m_framesWritten = 0;
    setStarted(false);
    return result;
}

// Ended early: the file is dropped, and nothing takes its name.
TRStatus Writer::Cancel() {
    if (!IsValid() || !m_shared) return kTRNotValid;
    m_encoding.reset();
    m_framesWritten = 0;
    setStarted(false);
    return kTROk;
}

// The partial movie is dropped with its temporary name rather than kept: a file
// the export could not finish never takes the output's name.
TRStatus Writer::Abort(TRStatus) { return Cancel(); }

TRStatus Writer::DeleteOutputFile() {
    std::string path;
    if (!m_shared || GetFileName(&path) != kTROk || path.empty()) return kTRFailed;
    return std::remove(path.c_str()) == 0 ? kTROk : kTRFailed;
}

// Audio of any file FFmpeg reads: libavformat finds the first audio stream,
// libavcodec decodes it and libswresample brings it to the chunk's rate,
// channel count and depth. The last converted block stays in a cache chunk,
// so consecutive blocks of a song decode in sequence without seeking.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "engine/import/audible_importer.h"
#include "engine/render/renderinfo/render_info_audible.h"
#include "quicktime/movie_atoms.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libswresample/swresample.h>
}

// What the platform's source reader, its PCM media type and its resampler
// are elsewhere: the demuxer, the decoder and the resampler of the codec
// library, made on open and on the first block after a seek.
struct TRAudioDecodeState {
    ~TRAudioDecodeState() { release(); }
    void release() {
        swr_free(&resampler);
        avcodec_free_context(&codec);
        if (format) avformat_close_input(&format);
        av_packet_free(&packet);
        av_frame_free(&frame);
        stream = -1;
    }
    bool isOpen() const { return format && codec && stream >= 0; }
    AVStream* audio() const { return format->streams[stream]; }

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool flushSent = false;      // the decoder was told the stream ended
    bool decoderEnded = false;   // and gave its last frame
    bool resamplerDrained = false;
    // Output frame index of the resampler's next sample; -1 after a seek
    // until the resampler's first output. Where that lies follows from the
    // first decoded frame's time (anchor, in output frames), the input fed
    // since and the resampler's delay.
    int64_t nextOutput = -1;
    double anchor = -1.0;
    int64_t inputSinceReset = 0;
    // Input samples still to drop after a seek, so that the resampler's
    // first input sample falls on a whole output frame, as in a run from the
    // start (otherwise every output sample is off by a fraction).
    int64_t alignSkip = -1;
    // A packet whose leading samples the decoder drops (encoder delay): its
    // time stamp and the dropped count, for a decoder that leaves the
    // frame's stamp on the packet's (the MP3 decoder does).
    int64_t skipPacketPts = AV_NOPTS_VALUE;
    int64_t skipSamples = 0;
};

namespace {

constexpr uint32_t kTRDecodeSilenceBlock = 1024;
// Decoders rebuild their state (overlapping transforms, bit reservoirs) from
// the frames before a position: seeks land this much earlier.
constexpr uint32_t kTRSeekPrerollDivisor = 10;  // a tenth of a second

uint32_t truncatedFrames(double value) {
    if (!(value > 0.0)) return 0;
    const double t = std::trunc(value);
    if (t != value) return uint32_t(std::trunc(value + 0.000000001));
    return uint32_t(t);
}

int32_t layoutOfChannelCount(int32_t channels) {
    switch (channels) {
        case 1: return 2;
        case 2: return 4;
        case 4: return 512;
        case 6: return 32;
        case 8: return 64;
        case 9: return 4096;
        case 16: return 32768;
        default: return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------- parser

TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport::
    TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport()
    : decode(new (std::nothrow) TRAudioDecodeState()) {
    valid = decode != nullptr;
}

TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport::
    ~TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport() {
    if (valid) close();
}

bool TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport::isOpen() const {
    return decode && decode->isOpen();
}

TRStatus TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport::checkQuery(uint32_t track,
                                                                                    const void* out) const {
    if (!valid) return kTRNotValid;
    if (!isOpen()) return kTRNotAllowed;
    if (track != 0 || !out) return kTRBadArgument;
    return kTROk;
}

TRStatus TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport::open(const std::string& file) {
    if (!valid) return kTRNotValid;
    if (decode->format || decode->codec) return kTRCannotOpen;
    TRAudioDecodeState& d = *decode;
    const AVCodec* decoder = nullptr;
    bool ok = avformat_open_input(&d.format, file.c_str(), nullptr, nullptr) >= 0 &&
              avformat_find_stream_info(d.format, nullptr) >= 0;
    if (ok) {
        d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        ok = d.stream >= 0 && decoder && d.audio()->codecpar->sample_rate > 0 &&
             d.audio()->codecpar->ch_layout.nb_channels > 0;
    }
    if (ok) {
        for (unsigned i = 0; i < d.format->nb_streams; ++i)
            if (int(i) != d.stream) d.format->streams[i]->discard = AVDISCARD_ALL;
        d.codec = avcodec_alloc_context3(decoder);
        ok = d.codec && avcodec_parameters_to_context(d.codec, d.audio()->codecpar) >= 0 &&
             avcodec_open2(d.codec, decoder, nullptr) >= 0;
    }
    if (ok) {
        d.packet = av_packet_alloc();
        d.frame = av_frame_alloc();
        ok = d.packet && d.frame;
    }
    if (!ok) {
        close();
        return kTRFailed;
    }
    path = file;
    return kTROk;
}

TRStatus TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport::close() {
    if (!valid) return kTRNotValid;
    decode->release();
    path.clear();
    return kTROk;
}

bool TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport::hasAudio() {
    return valid && isOpen();
}

TRStatus TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport::getAudioSampleSize(uint32_t track,
                                                                                            uint32_t* size) {
    if (TRStatus s = checkQuery(track, size); s != kTROk) return s;
    *size = 2;
    return kTROk;
}

TRStatus TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport::getAudioBitsPerSample(uint32_t track,
                                                                                               uint16_t* bits) {
    if (TRStatus s = checkQuery(track, bits); s != kTROk) return s;
    *bits = 16;
    return kTROk;
}

TRStatus TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport::getAudioBytesPerFrame(uint32_t track,
                                                                                               uint32_t* bytes) {
    if (TRStatus s = checkQuery(track, bytes); s != kTROk) return s;
    uint32_t sample = 0, channels = 0;
    if (TRStatus s = getAudioSampleSize(track, &sample); s != kTROk) return s;
    if (TRStatus s = getAudioChannelCount(track, &channels); s != kTROk) return s;
    *bytes = sample * channels;
    return kTROk;
}

TRStatus TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport::getAudioChannelCount(uint32_t track,
                                                                                              uint32_t* channels) {
    if (TRStatus s = checkQuery(track, channels); s != kTROk) return s;
    *channels = uint32_t(decode->audio()->codecpar->ch_layout.nb_channels);
    return kTROk;
}

TRStatus TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport::getAudioTrackCount(uint32_t* count) {
    if (TRStatus s = checkQuery(0, count); s != kTROk) return s;
    *count = 1;
    return kTROk;
}

TRStatus TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport::getAudioSampleRate(uint32_t track,
                                                                                            uint32_t* rate) {
    if (TRStatus s = checkQuery(track, rate); s != kTROk) return s;
    *rate = uint32_t(decode->audio()->codecpar->sample_rate);
    return kTROk;
}

TRStatus TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport::getAudioCodec(uint32_t track,
                                                                                       uint32_t* code) {
    if (TRStatus s = checkQuery(track, code); s != kTROk) return s;
    *code = TessarinQuickTime64Atom::fourcc("dflt");
    return kTROk;
}

TRStatus TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport::getAudioLength(uint32_t track,
                                                                                        uint64_t* samples) {
    if (TRStatus s = checkQuery(track, samples); s != kTROk) return s;
    // Counted as the file probe counts it, so a probed length always fits.
    const AVStream* stream = decode->audio();
    const AVRational frames{1, stream->codecpar->sample_rate};
    int64_t count = 0;
    if (stream->duration != AV_NOPTS_VALUE)
        count = av_rescale_q(stream->duration, stream->time_base, frames);
    else if (decode->format->duration != AV_NOPTS_VALUE)
        count = av_rescale_q(decode->format->duration, AVRational{1, AV_TIME_BASE}, frames);
    else
        return kTRFailed;
    *samples = count > 0 ? uint64_t(count) : 0;
    return kTROk;
}

TRStatus TRMediaPlayerFileHeaderParserAudibleDefaultMediaFoundationSupport::getAudioByteOrder(uint32_t track,
                                                                                           int32_t* order) {
    if (TRStatus s = checkQuery(track, order); s != kTROk) return s;
    *order = 1;
    return kTROk;
}

// ---------------------------------------------------------------- importer

TRMediaPlayerImporterAudibleDefaultMediaFoundationSupport::TRMediaPlayerImporterAudibleDefaultMediaFoundationSupport(
    TRMediaPlayerRendererAudible* renderer, TRMediaPlayerPlayListRenderInfoAudibleNode* node)
    : TRMediaPlayerImporterAudibleDefault(renderer) {
    if (!node || open(node->fileName) != kTROk) return;
    uint32_t channels = 0;
    getAudioChannelCount(0, &channels);
    if (node->requestedChannels == 0) node->requestedChannels = int32_t(channels);
    // Audio that starts after time 0 (a first packet stamped late) is
    // preceded by silence.
    TRAudioDecodeState& d = *decode;
    while (av_read_frame(d.format, d.packet) >= 0) {
        const bool ours = d.packet->stream_index == d.stream;
        const int64_t pts = d.packet->pts != AV_NOPTS_VALUE ? d.packet->pts : d.packet->dts;
        av_packet_unref(d.packet);
        if (!ours) continue;
        if (pts != AV_NOPTS_VALUE && pts > 0)
            primingFrames = uint32_t(av_rescale_q(pts, d.audio()->time_base,
                                                  AVRational{1, d.audio()->codecpar->sample_rate}));
        break;
    }
    if (avformat_seek_file(d.format, d.stream, INT64_MIN, INT64_MIN, 0, 0) < 0 &&
        av_seek_frame(d.format, d.stream, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return;
    avcodec_flush_buffers(d.codec);
    ready = true;
}

TRMediaPlayerImporterAudibleDefaultMediaFoundationSupport::~TRMediaPlayerImporterAudibleDefaultMediaFoundationSupport() =
    default;

TRStatus TRMediaPlayerImporterAudibleDefaultMediaFoundationSupport::importAudio(
    TRMediaPlayerPlayListRenderInfoAudibleNode* node, TRMediaPlayerAudioChunk* chunk) {
    if (!ready) return kTRNotValid;
    if (!node || !chunk) return kTRBadArgument;
    if (node->requestedChannels == 0) {
        uint32_t channels = 0;
        getAudioChannelCount(0, &channels);
        node->requestedChannels = int32_t(channels);
    }
    outputLayout = layoutOfChannelCount(node->requestedChannels);
    // A rate of 0 would divide the rate ratio by zero; the resampler writes
    // 16-bit integer or 32-bit float samples only, so another depth would
    // fill the chunk with samples of the wrong width.
    if (node->requestedChannels <= 0 || node->requestedByteOrder != 1 || node->sampleRate == 0) return kTRBadArgument;
    if (node->requestedBits != 16 && node->requestedBits != 32) return kTRBadArgument;
    if (TRStatus s = chunk->configure(node->numFrames, node->requestedChannels, int32_t(node->sampleRate),
                                      node->requestedBits, 1, outputLayout, true);
        s != kTROk)
        return s;
    if (TRStatus s = chunk->clear(); s != kTROk) return s;
    return readRange(chunk, node->frameIndex, node->numFrames);
}

// The codec library's stream times count from time 0, where a late first
// packet (the priming frames) already lies, so the position is the frame's
// own time with no priming taken off.
TRStatus TRMediaPlayerImporterAudibleDefaultMediaFoundationSupport::seekTo(uint64_t sourceFrame, uint64_t backFrames) {
    TRAudioDecodeState& d = *decode;
    const uint64_t back = backFrames + uint64_t(d.audio()->codecpar->sample_rate) / kTRSeekPrerollDivisor;
    const uint64_t target = sourceFrame > back ? sourceFrame - back : 0;
    seekReachedStart = target == 0;
    const int64_t ts =
        av_rescale_q(int64_t(target), AVRational{1, d.audio()->codecpar->sample_rate}, d.audio()->time_base);
    ++seeks;
    if (av_seek_frame(d.format, d.stream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(d.format, d.stream, INT64_MIN, ts, INT64_MAX, 0) < 0)
        return kTRFailed;
    avcodec_flush_buffers(d.codec);
    swr_free(&d.resampler);
    d.flushSent = d.decoderEnded = d.resamplerDrained = false;
    d.nextOutput = -1;
    d.anchor = -1.0;
    d.inputSinceReset = 0;
    d.alignSkip = -1;
    d.skipPacketPts = AV_NOPTS_VALUE;
    d.skipSamples = 0;
    cacheValid = false;
    return kTROk;
}

// One converted block into the cache: the next decoded frame through the
// resampler, what the resampler holds after the stream's end, or silence
// beyond it.
TRStatus TRMediaPlayerImporterAudibleDefaultMediaFoundationSupport::decodeBlock(const TRMediaPlayerAudioChunk* target,
                                                                                 uint64_t wanted) {
    TRAudioDecodeState& d = *decode;
    const int32_t outRate = target->sampleRate, outChannels = target->channelCount, outBits = target->bitsPerSample;
    const AVSampleFormat outFormat = outBits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT;
    for (int guard = 0; guard < 1 << 20; ++guard) {
        if (d.decoderEnded) {
            if (d.nextOutput < 0) d.nextOutput = d.anchor >= 0.0 ? int64_t(d.anchor) : int64_t(wanted);
            uint32_t produced = 0;
            if (d.resampler && !d.resamplerDrained) {
                const int room = std::max(swr_get_out_samples(d.resampler, 0), 0);
                if (room > 0 && cache.configure(uint32_t(room), outChannels, outRate, outBits, 1, outputLayout,
                                                true) == kTROk) {
                    uint8_t* out = cache.data();
                    const int n = swr_convert(d.resampler, &out, room, nullptr, 0);
                    produced = n > 0 ? uint32_t(n) : 0;
                }
                d.resamplerDrained = true;
            }
            if (produced == 0) {
                if (TRStatus s = cache.configure(kTRDecodeSilenceBlock, outChannels, outRate, outBits, 1,
                                                 outputLayout, true);
                    s != kTROk)
                    return s;
                cache.clear();
                produced = kTRDecodeSilenceBlock;
            }
            cache.setFrameCount(produced);
            cacheFirstFrame = d.nextOutput;
            d.nextOutput += produced;
            cacheValid = true;
            return kTROk;
        }
        int got = avcodec_receive_frame(d.codec, d.frame);
        if (got == AVERROR(EAGAIN)) {
            if (d.flushSent) {
                d.decoderEnded = true;
                continue;
            }
            const int read = av_read_frame(d.format, d.packet);
            if (read < 0) {
                avcodec_send_packet(d.codec, nullptr);
                d.flushSent = true;
                continue;
            }
            if (d.packet->stream_index == d.stream) {
                size_t size = 0;
                const uint8_t* skip = av_packet_get_side_data(d.packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
                if (skip && size >= 4 && d.packet->pts != AV_NOPTS_VALUE && AV_RL32(skip) > 0) {
                    d.skipPacketPts = d.packet->pts;
                    d.skipSamples = AV_RL32(skip);
                }
                avcodec_send_packet(d.codec, d.packet);  // bad packets are skipped
            }
            av_packet_unref(d.packet);
            continue;
        }
        if (got == AVERROR_EOF) {
            d.decoderEnded = true;
            continue;
        }
        if (got < 0) return kTRFailed;

        const int inputRate = std::max(d.frame->sample_rate, 1);
        if (d.anchor < 0.0) {
            int64_t pts = d.frame->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE && pts == d.skipPacketPts)
                pts += av_rescale_q(d.skipSamples, AVRational{1, inputRate}, d.audio()->time_base);
            if (pts == AV_NOPTS_VALUE) {
                d.anchor = double(wanted);
                d.alignSkip = 0;
            } else {
                // Input sample index of the frame. The resampler starts on a
                // grid from the stream's first sample (where a run from the
                // start begins) whose step spans whole output frames.
                const AVRational inputFrames{1, inputRate};
                const int64_t first = av_rescale_q(pts, d.audio()->time_base, inputFrames);
                const int64_t origin =
                    d.audio()->start_time == AV_NOPTS_VALUE
                        ? 0
                        : std::max<int64_t>(0, av_rescale_q(d.audio()->start_time, d.audio()->time_base, inputFrames));
                const int64_t step = inputRate / std::gcd(inputRate, outRate);
                const int64_t at = std::max<int64_t>(first, 0);
                const int64_t offGrid = ((at - origin) % step + step) % step;
                d.alignSkip = (step - offGrid) % step + (at - first);
                const int64_t aligned = at + (step - offGrid) % step;
                d.anchor = double(std::llround(double(origin) * outRate / inputRate)) +
                           double(aligned - origin) * outRate / inputRate;
            }
        }
        int offset = 0;
        if (d.alignSkip > 0) {
            offset = int(std::min<int64_t>(d.alignSkip, d.frame->nb_samples));
            d.alignSkip -= offset;
            if (offset == d.frame->nb_samples) {
                av_frame_unref(d.frame);
                continue;
            }
        }
        if (!d.resampler) {
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, outChannels);
            const int made = swr_alloc_set_opts2(&d.resampler, &outLayout, outFormat, outRate, &d.frame->ch_layout,
                                                 AVSampleFormat(d.frame->format), d.frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&outLayout);
            if (made < 0 || swr_init(d.resampler) < 0) {
                av_frame_unref(d.frame);
                swr_free(&d.resampler);
                return kTRFailed;
            }
        }
        const int fed = d.frame->nb_samples - offset;
        const int room = swr_get_out_samples(d.resampler, fed);
        TRStatus s = room > 0 ? cache.configure(uint32_t(room), outChannels, outRate, outBits, 1, outputLayout, true)
                              : kTRFailed;
        int n = 0;
        if (s == kTROk) {
            // The frame's planes from the first sample kept.
            const AVSampleFormat format = AVSampleFormat(d.frame->format);
            const bool planar = av_sample_fmt_is_planar(format);
            const int planes = planar ? d.frame->ch_layout.nb_channels : 1;
            const size_t skipBytes = size_t(offset) * size_t(av_get_bytes_per_sample(format)) *
                                     size_t(planar ? 1 : d.frame->ch_layout.nb_channels);
            std::vector<const uint8_t*> input(size_t(std::max(planes, 1)));
            for (int p = 0; p < planes; ++p) input[size_t(p)] = d.frame->extended_data[p] + skipBytes;
            uint8_t* out = cache.data();
            n = swr_convert(d.resampler, &out, room, input.data(), fed);
        }
        d.inputSinceReset += fed;
        av_frame_unref(d.frame);
        if (s != kTROk || n < 0) return s != kTROk ? s : kTRFailed;
        if (n == 0) continue;  // the resampler is still filling its history
        if (d.nextOutput < 0) {
            const double span = double(d.inputSinceReset) * outRate / inputRate;
            d.nextOutput = std::llround(d.anchor + span - double(swr_get_delay(d.resampler, outRate))) - n;
        }
        cache.setFrameCount(uint32_t(n));
        cacheFirstFrame = d.nextOutput;
        d.nextOutput += n;
        cacheValid = true;
        return kTROk;
    }
    return kTRFailed;
}

TRStatus TRMediaPlayerImporterAudibleDefaultMediaFoundationSupport::readRange(TRMediaPlayerAudioChunk* chunk,
                                                                               uint32_t start, uint32_t count) {
    outputLayout = chunk->layout;
    uint32_t fileRate = 0;
    uint64_t total = 0;
    if (getAudioSampleRate(0, &fileRate) != kTROk || fileRate == 0) return kTRBadArgument;
    if (TRStatus s = getAudioLength(0, &total); s != kTROk) return s;
    uint32_t bytesPerFrame = 0;
    if (chunk->getBytesPerFrame(&bytesPerFrame) != kTROk) return kTRBadArgument;
    const uint32_t outRate = uint32_t(chunk->sampleRate);
    const double ratio = fileRate == outRate ? 1.0 : double(fileRate) / double(outRate);
    const uint64_t sourceStart = uint64_t(double(start) * ratio + 0.5);
    const uint64_t sourceCount = truncatedFrames(double(count) * ratio);
    if (sourceStart + sourceCount > total) return kTRBadArgument;
    const uint64_t primingOut = truncatedFrames(double(primingFrames) / ratio);
    // The resampler and the cache hold another output format: start afresh.
    if (cacheValid && !cache.sameSampleFormat(chunk)) cacheValid = false;

    uint32_t copied = 0;
    uint64_t seekBack = 0;
    bool lastWasSeek = false, catchingUp = false, soughtToStart = false;
    while (copied < count) {
        const int64_t pos = int64_t(start) + copied;
        const int64_t cached = cacheValid ? int64_t(cache.frameCount) : 0;
        if (cached > 0 && cacheFirstFrame <= pos && pos < cacheFirstFrame + cached) {
            const uint32_t k = uint32_t(std::min<int64_t>(count - copied, cacheFirstFrame + cached - pos));
            std::memcpy(chunk->data() + size_t(copied) * bytesPerFrame,
                        cache.data() + size_t(pos - cacheFirstFrame) * bytesPerFrame, size_t(k) * bytesPerFrame);
            copied += k;
            seekBack = 0;
            lastWasSeek = catchingUp = false;
            continue;
        }
        if (pos < int64_t(primingOut)) {  // before the first audio: the chunk is silent there already
            copied += uint32_t(std::min<int64_t>(count - copied, int64_t(primingOut) - pos));
            continue;
        }
        if (cacheValid && cacheFirstFrame > pos && soughtToStart) {
            // The stream itself begins later: silence up to its first block.
            copied += uint32_t(std::min<int64_t>(count - copied, cacheFirstFrame - pos));
            continue;
        }
        const bool inSequence =
            cached > 0 && cacheFirstFrame <= pos && (catchingUp || pos <= cacheFirstFrame + cached + int64_t(outRate));
        if (!inSequence) {
            if (lastWasSeek) seekBack += fileRate;
            const uint64_t sourcePos = uint64_t(double(pos) * ratio);
            if (TRStatus s = seekTo(sourcePos, seekBack); s != kTROk) return s;
            soughtToStart = seekReachedStart;
            lastWasSeek = catchingUp = true;
        }
        if (TRStatus s = decodeBlock(chunk, pos); s != kTROk) return s;
    }
    return chunk->setFrameCount(count);
}

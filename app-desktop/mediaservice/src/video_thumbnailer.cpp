#include "app-desktop/mediaservice/video_thumbnailer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "jpeg_file.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/gcore/thread.h"

struct VideoThumbnailer::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* sws = nullptr;  // kept for every picture of the clip (same size and format)
    int stream = -1;
    ~State() {
        sws_freeContext(sws);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

VideoThumbnailer::VideoThumbnailer(int width, int height) : m_width(width), m_height(height) {}
VideoThumbnailer::~VideoThumbnailer() = default;

namespace {

// An MP4 or QuickTime header with one video stream already names its codec,
// size, codec set-up and duration: probing by decoding frames
// (avformat_find_stream_info) would learn nothing the pictures use.
bool headerSuffices(const AVFormatContext* f) {
    if (!f->iformat || !f->iformat->name || std::strncmp(f->iformat->name, "mov,", 4) != 0) return false;
    const AVStream* video = nullptr;
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        if (f->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (video) return false;  // which one is best needs the probe
        video = f->streams[i];
    }
    return video && video->codecpar->codec_id != AV_CODEC_ID_NONE && video->codecpar->width > 0 &&
           video->codecpar->height > 0 && (video->duration > 0 || f->duration > 0);
}

}  // namespace

int VideoThumbnailer::open(const std::string& path) {
    m_path = path;
    m.reset(new State);
    if (avformat_open_input(&m->format, path.c_str(), nullptr, nullptr) < 0 ||
        (!headerSuffices(m->format) && avformat_find_stream_info(m->format, nullptr) < 0)) {
        m.reset();
        return 7;
    }
    const AVCodec* decoder = nullptr;
    m->stream = av_find_best_stream(m->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (m->stream < 0 || !decoder || !(m->codec = avcodec_alloc_context3(decoder)) ||
        avcodec_parameters_to_context(m->codec, m->format->streams[m->stream]->codecpar) < 0 ||
        avcodec_open2(m->codec, decoder, nullptr) < 0) {
        m.reset();
        return 7;
    }
    return 0;
}

using mediaservice_detail::croppedBandHeight;
using mediaservice_detail::writeJpegFileFromYuv420;

int VideoThumbnailer::createThumbnailAt(const std::string& jpegPath, double position) {
    if (!m) return 7;
    AVStream* st = m->format->streams[m->stream];
    int64_t duration = st->duration;
    AVRational base = st->time_base;
    if (duration <= 0 && m->format->duration > 0) duration = av_rescale_q(m->format->duration, AV_TIME_BASE_Q, base);
    const int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    const int64_t target = start + int64_t(std::max(0.0, position) * double(std::max<int64_t>(duration, 0)));
    // Seek backward to the key frame before the time, then decode forward to it:
    // the picture is the frame of that time whatever the key-frame interval (a
    // cut-off after some frames would give one up to a second early), and the
    // decoding is bounded by one interval, as the seek lands on its key frame.
    av_seek_frame(m->format, m->stream, target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(m->codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* chosen = av_frame_alloc();
    bool have = false, done = false, draining = false;
    while (!done) {
        if (!draining) {
            int r = av_read_frame(m->format, packet);
            if (r < 0) {
                draining = true;
                avcodec_send_packet(m->codec, nullptr);
            } else {
                if (packet->stream_index == m->stream) avcodec_send_packet(m->codec, packet);
                av_packet_unref(packet);
            }
        }
        while (true) {
            int r = avcodec_receive_frame(m->codec, frame);
            if (r == AVERROR(EAGAIN)) break;
            if (r < 0) {
                done = true;
                break;
            }
            av_frame_unref(chosen);
            av_frame_move_ref(chosen, frame);
            have = true;
            const int64_t pts = chosen->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE || pts >= target) {
                done = true;
                break;
            }
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    int rc = 7;
    if (have && chosen->width > 0 && chosen->height > 0) {
        int w = chosen->width, h = chosen->height, top = 0;
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(chosen->format));
        const int band = croppedBandHeight(w, h);
        if (band != h && desc && !(desc->flags & AV_PIX_FMT_FLAG_PAL)) {
            const int step = 1 << desc->log2_chroma_h;
            top = ((h - band) / 2) / step * step;
            h = band;
        }
        const uint8_t* src[4] = {};
        for (int p = 0; p < 4 && chosen->data[p]; ++p) {
            const int rows = (p == 1 || p == 2) ? (top >> desc->log2_chroma_h) : top;
            src[p] = chosen->data[p] + ptrdiff_t(rows) * chosen->linesize[p];
        }
        // Scaled straight to the JPEG's own planes (full-range 4:2:0), so
        // neither side converts to RGB and back.
        m->sws = sws_getCachedContext(m->sws, w, h, AVPixelFormat(chosen->format), m_width, m_height,
                                      AV_PIX_FMT_YUV420P, SWS_AREA, nullptr, nullptr, nullptr);
        if (SwsContext* sws = m->sws) {
            int* inverse = nullptr;
            int* table = nullptr;
            int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
            if (sws_getColorspaceDetails(sws, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                         &saturation) >= 0)
                sws_setColorspaceDetails(sws, inverse, srcRange, table, 1, brightness, contrast, saturation);
            const int chromaWidth = (m_width + 1) / 2, chromaHeight = (m_height + 1) / 2;
            const size_t lumaBytes = size_t(m_width) * m_height, chromaBytes = size_t(chromaWidth) * chromaHeight;
            std::vector<uint8_t> planes(lumaBytes + 2 * chromaBytes);
            uint8_t* dst[4] = {planes.data(), planes.data() + lumaBytes, planes.data() + lumaBytes + chromaBytes,
                               nullptr};
            int dstStride[4] = {m_width, chromaWidth, chromaWidth, 0};
            sws_scale(sws, src, chosen->linesize, 0, h, dst, dstStride);
            const uint8_t* yuv[3] = {dst[0], dst[1], dst[2]};
            rc = writeJpegFileFromYuv420(jpegPath, yuv, dstStride, m_width, m_height);
        }
    }
    av_frame_free(&chosen);
    // The callers fall back to an exporter job without a word: the only trace of why.
    if (rc != 0) KX_LOG_ERROR("VideoThumbnailer::createThumbnailAt failed: %s at %.2f (%d)\n", jpegPath.c_str(), position, rc);
    return rc;
}

std::vector<int> VideoThumbnailer::createThumbnails(const std::vector<Picture>& pictures) {
    std::vector<int> results(pictures.size(), 7);
    if (!m) return results;
    const size_t workers = std::min(pictures.size(), size_t(gcore::usableCoreCount()));
    std::atomic<size_t> next{0};
    // Each worker takes the next picture not yet taken; positions stay exact,
    // as every picture seeks and decodes on its own.
    auto work = [&](VideoThumbnailer* grabber) {
        for (size_t i; (i = next.fetch_add(1)) < pictures.size();)
            results[i] = grabber->createThumbnailAt(pictures[i].jpegPath, pictures[i].position);
    };
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w) {
        threads.emplace_back([&] {
            VideoThumbnailer own(m_width, m_height);
            if (own.open(m_path) == 0) work(&own);
        });
    }
    work(this);
    for (std::thread& t : threads) t.join();
    return results;
}

void VideoThumbnailer::keepFrameBuffersInHeap() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

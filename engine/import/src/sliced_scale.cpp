#include "sliced_scale.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "sdk-core/gcore/thread.h"

namespace {

// Band edges fall on whole 16-row groups; a band of the RGB picture is
// converted with this many rows of each neighbour (the chroma filter reaches
// two), so that its own rows come out as in the whole picture.
constexpr int kBandAlign = 16;
constexpr int kNeighbourRows = 16;
// Below this many output rows a band, the threads cost more than they share.
constexpr int kMinBandRows = 64;

// The formats whose one call goes through 8-bit RGB at the output size, as
// checked against it byte for byte.
bool throughRgb(int format) {
    switch (format) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUV444P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUV420P10LE:
        case AV_PIX_FMT_YUV422P10LE:
            return true;
        default:
            return false;
    }
}

struct Band {
    SwsContext* toRgb = nullptr;
    SwsContext* toPlanes = nullptr;
    AVFrame* planes = nullptr;  // the band's RGB rows with their neighbours, as planes
    int planeRows = 0;
    ~Band() {
        sws_freeContext(toRgb);
        sws_freeContext(toPlanes);
        av_frame_free(&planes);
    }
};

// What the contexts were made for.
struct Geometry {
    int srcW = 0, srcH = 0, format = -1, matrix = -1, w = 0, h = 0;
    bool fullRange = false;
    bool operator==(const Geometry& o) const {
        return srcW == o.srcW && srcH == o.srcH && format == o.format && matrix == o.matrix && w == o.w && h == o.h &&
               fullRange == o.fullRange;
    }
};

}  // namespace

bool ownFrame(AVFrame** frame, int w, int h, int format) {
    if (*frame && (*frame)->width == w && (*frame)->height == h && (*frame)->format == format) return true;
    av_frame_free(frame);
    *frame = av_frame_alloc();
    if (!*frame) return false;
    (*frame)->width = w;
    (*frame)->height = h;
    (*frame)->format = format;
    if (av_frame_get_buffer(*frame, 0) >= 0) return true;
    av_frame_free(frame);
    return false;
}

struct SlicedBt709Scaler::State {
    gcore::Mutex lock;
    gcore::Condition wake;
    gcore::Condition done;
    // Guarded by lock: the job of the current round, its number, the helpers
    // still in it, whether one failed, and the quit.
    const std::function<bool(int)>* job = nullptr;
    uint64_t round = 0;
    int pending = 0;
    bool failed = false;
    bool quitting = false;

    std::vector<std::thread> helpers;
    std::vector<Band> bands;
    AVFrame* rgb = nullptr;  // the whole picture in RGB at the output size
    Geometry made;

    int count() const { return int(helpers.size()) + 1; }

    void helperLoop(int band) {
        uint64_t seen = 0;
        for (;;) {
            const std::function<bool(int)>* work = nullptr;
            {
                gcore::AutoLock hold(lock);
                while (!quitting && round == seen) wake.wait(lock);
                if (quitting) return;
                seen = round;
                work = job;
            }
            const bool ok = (*work)(band);
            gcore::AutoLock hold(lock);
            if (!ok) failed = true;
            if (--pending == 0) done.signal();
        }
    }

    // The job on every band, band 0 on the caller's thread; true when each did it.
    bool runBands(const std::function<bool(int)>& work) {
        {
            gcore::AutoLock hold(lock);
            job = &work;
            pending = int(helpers.size());
            failed = false;
            ++round;
            wake.broadcast();
        }
        const bool ok = work(0);
        gcore::AutoLock hold(lock);
        while (pending > 0) done.wait(lock);
        job = nullptr;
        return ok && !failed;
    }

    // Output rows [*y0, *y1) of band i (empty past the picture's end).
    void rows(int i, int h, int* y0, int* y1) const {
        const int n = count();
        const int step = ((h + n - 1) / n + kBandAlign - 1) / kBandAlign * kBandAlign;
        *y0 = std::min(h, i * step);
        *y1 = std::min(h, *y0 + step);
    }

    bool prepare(const Geometry& g) {
        if (made == g && rgb) return true;
        made = Geometry{};
        if (!ownFrame(&rgb, g.w, g.h, AV_PIX_FMT_BGR24)) return false;
        const int* own = sws_getCoefficients(g.matrix);
        for (Band& b : bands) {
            sws_freeContext(b.toRgb);
            b.toRgb = sws_getContext(g.srcW, g.srcH, AVPixelFormat(g.format), g.w, g.h, AV_PIX_FMT_BGR24, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
            if (!b.toRgb) return false;
            sws_setColorspaceDetails(b.toRgb, own, g.fullRange, own, 0, 0, 1 << 16, 1 << 16);
            sws_freeContext(b.toPlanes);
            b.toPlanes = nullptr;
            b.planeRows = 0;
        }
        made = g;
        return true;
    }

    // The rows of band i of the RGB picture (its neighbours' come from their own bands).
    bool toRgb(int i, const AVFrame* frame) {
        int y0 = 0, y1 = 0;
        rows(i, made.h, &y0, &y1);
        if (y0 >= y1) return true;
        SwsContext* c = bands[size_t(i)].toRgb;
        if (sws_frame_start(c, rgb, frame) < 0) return false;
        bool ok = sws_send_slice(c, 0, unsigned(frame->height)) >= 0 &&
                  sws_receive_slice(c, unsigned(y0), unsigned(y1 - y0)) >= 0;
        sws_frame_end(c);
        return ok;
    }

    // Band i of the planes into out, from the whole RGB picture.
    bool toPlanes(int i, uint8_t* out) {
        int y0 = 0, y1 = 0;
        const int w = made.w, h = made.h;
        rows(i, h, &y0, &y1);
        if (y0 >= y1) return true;
        Band& b = bands[size_t(i)];
        const int from = std::max(0, y0 - kNeighbourRows), to = std::min(h, y1 + kNeighbourRows);
        const int n = to - from;
        if (b.planeRows != n || !b.toPlanes) {
            sws_freeContext(b.toPlanes);
            b.toPlanes = sws_getContext(w, n, AV_PIX_FMT_BGR24, w, n, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                        nullptr, nullptr);
            b.planeRows = 0;
            if (!b.toPlanes) return false;
            const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
            sws_setColorspaceDetails(b.toPlanes, bt709, 0, bt709, 0, 0, 1 << 16, 1 << 16);
            b.planeRows = n;
        }
        if (!ownFrame(&b.planes, w, n, AV_PIX_FMT_YUV420P)) return false;
        const uint8_t* top[1] = {rgb->data[0] + size_t(from) * size_t(rgb->linesize[0])};
        if (sws_scale(b.toPlanes, top, rgb->linesize, 0, n, b.planes->data, b.planes->linesize) != n) return false;
        const size_t cw = size_t(w / 2), ch = size_t(h / 2);
        uint8_t* u = out + size_t(w) * size_t(h);
        uint8_t* v = u + cw * ch;
        for (int y = y0; y < y1; ++y)
            std::memcpy(out + size_t(y) * size_t(w),
                        b.planes->data[0] + size_t(y - from) * size_t(b.planes->linesize[0]), size_t(w));
        for (int y = y0 / 2; y < y1 / 2; ++y) {
            const int r = y - from / 2;
            std::memcpy(u + size_t(y) * cw, b.planes->data[1] + size_t(r) * size_t(b.planes->linesize[1]), cw);
            std::memcpy(v + size_t(y) * cw, b.planes->data[2] + size_t(r) * size_t(b.planes->linesize[2]), cw);
        }
        return true;
    }
};

SlicedBt709Scaler::SlicedBt709Scaler(int bands) : m(std::make_unique<State>()) {
    // Without its lock and conditions a helper could not wait: the caller then scales alone.
    const bool canWait = m->lock.native() && m->wake.valid() && m->done.valid();
    for (int i = 1; canWait && i < bands; ++i) {
        try {
            m->helpers.emplace_back([this, i] { m->helperLoop(i); });
        } catch (...) {
            break;
        }
    }
    m->bands.resize(size_t(m->count()));
}

SlicedBt709Scaler::~SlicedBt709Scaler() {
    {
        gcore::AutoLock hold(m->lock);
        m->quitting = true;
        m->wake.broadcast();
    }
    for (std::thread& t : m->helpers) t.join();
    av_frame_free(&m->rgb);
}

int SlicedBt709Scaler::bands() const { return m->count(); }

bool SlicedBt709Scaler::covers(const AVFrame* frame, int matrix, int w, int h) const {
    return frame && m->count() > 1 && throughRgb(frame->format) && matrix != SWS_CS_ITU709 && w > 0 && h > 0 &&
           !((w | h) & 1) && w <= frame->width && h <= frame->height && (w < frame->width || h < frame->height) &&
           h >= 2 * kMinBandRows;
}

bool SlicedBt709Scaler::scale(const AVFrame* frame, int matrix, bool fullRange, int w, int h, uint8_t* out) {
    if (!covers(frame, matrix, w, h) || !out) return false;
    if (!m->prepare(Geometry{frame->width, frame->height, frame->format, matrix, w, h, fullRange})) return false;
    // Every band's RGB rows are whole before any band reads its neighbours'.
    const std::function<bool(int)> rgbBand = [&](int i) { return m->toRgb(i, frame); };
    const std::function<bool(int)> planeBand = [&](int i) { return m->toPlanes(i, out); };
    return m->runBands(rgbBand) && m->runBands(planeBand);
}

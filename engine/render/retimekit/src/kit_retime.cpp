/*
 * Builds a picture at a fractional source position from the two source frames around it, each
 * moved along optical flow and then blended. retime checks the request, asks the caller for the
 * source range, runs retimeAt for each shutter sample and averages the results into the output
 * image. retimeAt relies on loadInterval for frames and computeFlows for flows; both leave their
 * results in a KitCache, so later positions in the same interval can reuse them. The helpers do
 * not lock, so retime holds the cache's mutex around them. Pictures stay float RGB between toFloat
 * and storeFloat.
 */
#include "kit_retime.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "kit_image.h"

namespace retimekit {
namespace {

double sampleRange(int depth) { return depth == 1 ? 255.0 : depth == 2 ? 65535.0 : 1.0; }

int matType(int depth) { return depth == 1 ? CV_8UC3 : depth == 2 ? CV_16UC3 : CV_32FC3; }

// Normalised float copy of a kit image (samples 0..1).
cv::Mat toFloat(KitImage& image) {
    cv::Mat view(image.height, image.width, matType(image.depth), image.pixels.data(), image.rowBytes());
    cv::Mat out;
    view.convertTo(out, CV_32FC3, 1.0 / sampleRange(image.depth));
    return out;
}

// The view borrows the image's bytes. convertTo writes into them only because size and type
// already match; with a different size it would allocate a new buffer and leave the image
// unchanged.
void storeFloat(const cv::Mat& picture, KitImage& image) {
    cv::Mat view(image.height, image.width, matType(image.depth), image.pixels.data(), image.rowBytes());
    picture.convertTo(view, view.type(), sampleRange(image.depth));  // rounds and saturates
}

// Fetches a source frame through the caller; the kit owns the returned image and deletes it here.
int fetchFrame(const RetimeRequest& r, int depth, int32_t index, const KitImage& output, cv::Mat* out) {
    void* handle = r.fetch(r.context, uint32_t(index));
    if (!handle) return kRetimeNoFrame;
    KitImage* image = findImage(handle, depth);
    if (!image) {
        // A kit image of another depth is still the kit's to free; a foreign pointer is left alone.
        for (int other : {1, 2, 4}) deleteImage(handle, other);
        return kRetimeNoFrame;
    }
    int status = kRetimeOk;
    // Frames are not rescaled: a source frame must have exactly the output's size.
    if (image->width != output.width || image->height != output.height) {
        status = kRetimeNoFrame;
    } else {
        *out = toFloat(*image);
    }
    deleteImage(handle, depth);
    return status;
}

// Matches on the index alone, so a cache must stay with one source. The copy returned is a Mat
// header that shares the cached pixels.
cv::Mat frameFromCache(KitCache& cache, int32_t index) {
    for (int i = 0; i < 2; ++i) {
        if (cache.index[i] == index && !cache.frame[i].empty()) return cache.frame[i];
    }
    return cv::Mat();
}

// Makes the cache hold frames a and b (b < 0: only a), keeping what it already holds.
int loadInterval(const RetimeRequest& r, int depth, const KitImage& output, KitCache& cache, int32_t a, int32_t b) {
    if (cache.index[0] == a && cache.index[1] == b && !cache.frame[0].empty() && (b < 0 || !cache.frame[1].empty())) {
        if (cache.frame[0].cols == output.width && cache.frame[0].rows == output.height) return kRetimeOk;
    }
    // Either slot may serve either frame. Stepping from interval 3-4 to 4-5 finds frame 4 in slot
    // 1 and fetches only frame 5.
    cv::Mat fa = frameFromCache(cache, a);
    cv::Mat fb = b >= 0 ? frameFromCache(cache, b) : cv::Mat();
    // Releases just this local reference; the empty Mat then triggers a fetch below.
    if (!fa.empty() && (fa.cols != output.width || fa.rows != output.height)) fa.release();
    if (!fb.empty() && (fb.cols != output.width || fb.rows != output.height)) fb.release();
    if (fa.empty()) {
        int status = fetchFrame(r, depth, a, output, &fa);
        if (status != kRetimeOk) return status;
    }
    if (b >= 0 && fb.empty()) {
        int status = fetchFrame(r, depth, b, output, &fb);
        if (status != kRetimeOk) return status;
    }
    // Must be read before the indices are overwritten. Flows belong to an ordered pair of frames,
    // so a new pair makes the held ones stale. The cache is changed only once the needed frames
    // are in hand.
    bool sameInterval = cache.index[0] == a && cache.index[1] == b;
    cache.index[0] = a;
    cache.index[1] = b;
    cache.frame[0] = fa;
    cache.frame[1] = fb;
    if (!sameInterval) cache.hasFlow = false;
    return kRetimeOk;
}

// DIS flow takes single-channel 8-bit pictures, hence the grey conversion and the scaling by 255.
// INTER_AREA averages the covered pixels, which suits shrinking.
cv::Mat flowGray(const cv::Mat& picture, cv::Size size) {
    cv::Mat gray;
    cv::cvtColor(picture, gray, cv::COLOR_RGB2GRAY);
    cv::Mat gray8;
    gray.convertTo(gray8, CV_8U, 255.0);
    if (gray8.size() == size) return gray8;
    cv::Mat small;
    cv::resize(gray8, small, size, 0, 0, cv::INTER_AREA);
    return small;
}

// Flow computed at the reduced size, brought back to full size in full-size pixels.
cv::Mat fullSizeFlow(const cv::Mat& flow, cv::Size full) {
    if (flow.size() == full) return flow;
    cv::Mat big;
    cv::resize(flow, big, full, 0, 0, cv::INTER_LINEAR);
    // The factors come from the real flow size, not from scale, because the reduced size was
    // rounded. A width of 101 at scale 0.5 gives 51 columns, so x vectors grow by 101/51, about
    // 1.98, rather than 2.
    const float sx = float(full.width) / float(flow.cols);
    const float sy = float(full.height) / float(flow.rows);
    big.forEach<cv::Vec2f>([sx, sy](cv::Vec2f& v, const int*) {
        v[0] *= sx;
        v[1] *= sy;
    });
    return big;
}

void computeFlows(KitCache& cache, float scale) {
    // Flows depend on the frame pair and the scale but not on strength or position, so those may
    // change without a new computation.
    if (cache.hasFlow && cache.flowScale == scale) return;
    const cv::Size full = cache.frame[0].size();
    // The lower bound of 1 keeps a tiny scale from rounding a side to zero.
    const cv::Size small(std::max(1, int(std::lround(full.width * scale))),
                         std::max(1, int(std::lround(full.height * scale))));
    cv::Mat g0 = flowGray(cache.frame[0], small);
    cv::Mat g1 = flowGray(cache.frame[1], small);
    cv::Ptr<cv::DISOpticalFlow> dis = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM);
    cv::Mat forward, backward;
    dis->calc(g0, g1, forward);
    dis->calc(g1, g0, backward);
    cache.flowForward = fullSizeFlow(forward, full);
    cache.flowBackward = fullSizeFlow(backward, full);
    cache.flowScale = scale;
    cache.hasFlow = true;
}

// Samples picture at x - k * flow(x): the frame moved a fraction k along its flow.
cv::Mat warpAlong(const cv::Mat& picture, const cv::Mat& flow, float k) {
    cv::Mat map(flow.size(), CV_32FC2);
    for (int y = 0; y < flow.rows; ++y) {
        const cv::Vec2f* f = flow.ptr<cv::Vec2f>(y);
        cv::Vec2f* m = map.ptr<cv::Vec2f>(y);
        // remap wants absolute source coordinates, not offsets. With a flow of (8, 0) and k =
        // 0.25, output pixel x = 100 reads from x = 98. The flow is taken at the output pixel.
        for (int x = 0; x < flow.cols; ++x) m[x] = cv::Vec2f(float(x) - k * f[x][0], float(y) - k * f[x][1]);
    }
    cv::Mat out;
    // Coordinates that fall outside the picture take the nearest edge pixel, so no black is drawn
    // in at the borders.
    cv::remap(picture, out, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out;
}

// One output picture at source position q (already inside the range).
int retimeAt(const RetimeRequest& r, int depth, const KitImage& output, KitCache& cache, double q, int32_t last,
             cv::Mat* out) {
    const int32_t a = int32_t(std::floor(q));
    const double t = q - a;
    // A whole position needs no blending, and at the last frame a + 1 would lie outside the
    // source.
    if (t <= 0.0 || a >= last) {
        // Passing on the second index already cached keeps that frame and its flows for the next
        // fractional position. If slot 0 holds another frame, -1 asks for frame a alone.
        int status = loadInterval(r, depth, output, cache, a, cache.index[0] == a ? cache.index[1] : -1);
        // The clone matters: retime adds to and scales its first picture in place, which would
        // otherwise alter the cached frame.
        if (status == kRetimeOk) *out = cache.frame[0].clone();
        return status;
    }
    int status = loadInterval(r, depth, output, cache, a, a + 1);
    if (status != kRetimeOk) return status;
    cv::Mat plain;
    cv::addWeighted(cache.frame[0], 1.0 - t, cache.frame[1], t, 0.0, plain);
    // With zero strength the plain cross-fade is the result, and the costly flow is skipped.
    if (r.strength <= 0.f) {
        *out = plain;
        return kRetimeOk;
    }
    computeFlows(cache, r.scale);
    // Frame 0 moves forward by t of its flow, frame 1 back by 1 - t of its own.
    cv::Mat w0 = warpAlong(cache.frame[0], cache.flowForward, float(t));
    // At q = 3.25, t is 0.25: frame 3 moves forward by 0.25 of its flow, frame 4 back by 0.75 of
    // its own, and they are mixed 0.75 to 0.25.
    cv::Mat w1 = warpAlong(cache.frame[1], cache.flowBackward, float(1.0 - t));
    cv::Mat moved;
    cv::addWeighted(w0, 1.0 - t, w1, t, 0.0, moved);
    if (r.strength >= 1.f) {
        *out = moved;
    } else {
        cv::addWeighted(moved, r.strength, plain, 1.0 - r.strength, 0.0, *out);
    }
    return kRetimeOk;
}

bool finite(float v) { return std::isfinite(v); }

}  // namespace

void KitCache::clear() {
    // -1 matches no real frame, since frame indices start at 0.
    index[0] = index[1] = -1;
    frame[0].release();
    frame[1].release();
    hasFlow = false;
    flowForward.release();
    flowBackward.release();
}

// scale is checked but does not affect the answer. Position 9.75 gives first 9 and count 2. On
// refusal neither result is written.
int framesNeeded(float position, float scale, int32_t* first, int32_t* count) {
    if (!first || !count || !finite(position) || !finite(scale) || scale <= 0.f || scale > 1.f) {
        return kRetimeBadArgument;
    }
    const double p = std::floor(double(position));
    // Stopping below INT32_MAX keeps the second frame's index within int32_t.
    if (p < 0.0 || p >= double(INT32_MAX)) return kRetimeBadArgument;
    *first = int32_t(p);
    *count = 2;
    return kRetimeOk;
}

int retime(const RetimeRequest& r, int depth, void* cacheHandle, void* outputHandle) {
    KitImage* output = findImage(outputHandle, depth);
    if (!output || !r.fetch || !r.range) return kRetimeBadArgument;
    KitCache* shared = nullptr;
    if (cacheHandle) {
        shared = findCache(cacheHandle);
        // A non-null handle that is not live is an error; only null means working without a kept
        // cache.
        if (!shared) return kRetimeBadArgument;
    }
    if (!finite(r.position) || !finite(r.scale) || r.scale <= 0.f || r.scale > 1.f || !finite(r.strength) ||
        r.strength < 0.f || r.strength > 1.f || !finite(r.shutterTime) || r.shutterTime < 0.f ||
        !finite(r.shutterSamples) || r.shutterSamples < 1.f || r.shutterSamples > 64.f) {
        return kRetimeBadArgument;
    }
    // Starting from zero means a callback that writes nothing is treated as an empty source.
    int32_t first = 0, count = 0;
    r.range(r.context, &first, &count);
    if (first < 0 || count <= 0 || int64_t(first) + count - 1 > INT32_MAX) return kRetimeNoFrame;
    const int32_t last = first + count - 1;

    // Without a shared cache this one still lets the shutter samples of a single call reuse frames
    // and flows.
    KitCache local;
    KitCache& cache = shared ? *shared : local;
    // Held through the fetch callbacks as well, so a callback must not retime with the same cache.
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Fractions are dropped: 2.9 samples become 2.
    const int samples = int(r.shutterSamples);
    try {
        cv::Mat sum;
        for (int i = 0; i < samples; ++i) {
            double q = r.position;
            // Spreads the samples evenly over the shutter, centred on position. Position 10,
            // shutter 0.5 and 3 samples give 9.75, 10 and 10.25. The guard avoids dividing by zero
            // for a single sample.
            if (samples > 1) q += double(r.shutterTime) * (double(i) / double(samples - 1) - 0.5);
            // Positions beyond the source hold its first or last frame instead of failing.
            q = std::min(std::max(q, double(first)), double(last));
            cv::Mat picture;
            int status = retimeAt(r, depth, *output, cache, q, last, &picture);
            if (status != kRetimeOk) {
                cache.clear();
                return status;
            }
            if (sum.empty()) {
                sum = picture;
            } else {
                sum += picture;
            }
        }
        if (samples > 1) sum *= 1.0 / samples;
        // The output is written only after all samples succeeded, so a failed fetch leaves its old
        // contents.
        storeFloat(sum, *output);
    } catch (const cv::Exception&) {
        cache.clear();
        return kRetimeFailed;
    } catch (const std::bad_alloc&) {
        cache.clear();
        return kRetimeFailed;
    }
    return kRetimeOk;
}

}  // namespace retimekit

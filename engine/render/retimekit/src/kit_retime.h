#pragma once
// Frame interpolation: frames at fractional source positions from the two
// source frames around them, warped along dense optical flow and blended.
#include <cstdint>
#include <mutex>

#include <opencv2/core/mat.hpp>

namespace retimekit {

typedef void* (*FetchFrameFn)(void* context, uint32_t frameIndex);
typedef void (*SourceRangeFn)(void* context, int32_t* first, int32_t* count);

// Results of the retime entry points.
enum RetimeStatus : int {
    kRetimeOk = 0,
    kRetimeBadArgument = 1,  // handle, callback, size or parameter refused
    kRetimeNoFrame = 2,      // the callback gave no usable frame
    kRetimeFailed = 3,       // the flow or warp could not be computed (memory)
};

// The frames of one source interval (normalised float RGB) and the flows
// between them, so positions inside it fetch and compute nothing twice.
struct KitCache {
    std::mutex mutex;
    int32_t index[2] = {-1, -1};
    cv::Mat frame[2];
    bool hasFlow = false;
    float flowScale = 0.f;
    cv::Mat flowForward;   // frame 0 -> frame 1, full size, pixels
    cv::Mat flowBackward;  // frame 1 -> frame 0

    void clear();
};

struct RetimeRequest {
    FetchFrameFn fetch = nullptr;
    SourceRangeFn range = nullptr;
    void* context = nullptr;
    float position = 0.f;
    float scale = 1.f;
    float strength = 1.f;
    float shutterTime = 0.f;
    float shutterSamples = 1.f;
};

// depth: bytes per sample of output and fetched frames (1, 2 or 4). cache may be null (nothing kept).
int retime(const RetimeRequest& request, int depth, void* cacheHandle, void* outputHandle);

// The source frames a retime at position reads: floor(position) and the next one.
int framesNeeded(float position, float scale, int32_t* first, int32_t* count);

}  // namespace retimekit

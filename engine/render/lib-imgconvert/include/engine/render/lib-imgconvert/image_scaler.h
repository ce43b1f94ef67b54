#pragma once
// Resizing of 8-bit images of four bytes per pixel on the processor. Bytes
// are filtered independently; no colour conversion. Every entry point checks
// its arguments and leaves the destination untouched when it refuses; the
// scalers answer nothing, so a refusal is logged.
#include <stdint.h>

#include "engine/render/lib-imgconvert/mem_alloc.h"
#include "engine/render/lib-imgconvert/thread_pool.h"

namespace imgconvert {

// One tap of a filter: a source index and its weight (a run sums to 256).
struct LanczosTap {
    int32_t index;
    int32_t weight;
};

// The most taps one destination sample can have.
constexpr int kMaxLanczosTaps = 200;

// Fills taps (room for kMaxLanczosTaps) for destination sample i of a
// sourceSize -> destinationSize resize along one axis and returns their
// number (0 only for sizes below 1 or i out of range).
int lanczosTaps(int sourceSize, int destinationSize, int i, LanczosTap* taps, int lobes);

// Fixed-point bilinear scale on two threads. flip writes bottom-up; swap
// reverses the four bytes of each pixel. The allocator is not used.
void scaleBilinear(IMemAlloc* alloc, const uint8_t* source, int sourceWidth, int sourceHeight,
                   int sourcePitch, uint8_t* destination, int destinationWidth,
                   int destinationHeight, int destinationPitch, bool flip, bool swap);

// Separable Lanczos-3 scaler; byte 3 of every output pixel is 255. One scale
// at a time per object; its two worker pools live from the first scale to
// destruction.
class CImageScaler {
public:
    // threadCount 0: processorCount(). The allocator is not owned.
    explicit CImageScaler(IMemAlloc* memAlloc, int threadCount = 0);
    ~CImageScaler();
    CImageScaler(const CImageScaler&) = delete;
    CImageScaler& operator=(const CImageScaler&) = delete;

    void scaleLanczos(const uint8_t* source, int sourceWidth, int sourceHeight, int sourcePitch,
                      uint8_t* destination, int destinationWidth, int destinationHeight,
                      int destinationPitch);

private:
    struct Job;
    static void horizontalItem(void* context, int item);
    static void verticalItem(void* context, int item);
    bool ensurePools();

    IMemAlloc* m_pMemAlloc;
    int m_threadCount;
    ThreadPool m_horizontalPool;
    ThreadPool m_verticalPool;
    const Job* m_job = nullptr;
};

}  // namespace imgconvert

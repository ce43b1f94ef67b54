/*
 * Resizes four-byte pixels in two ways. The bilinear path splits the output into even and odd
 * rows, gives each half a short-lived thread and goes straight from source to destination in fixed
 * point. The Lanczos path makes two passes, each on its own worker pool: the first filters every
 * source row to the destination width into a 16-bit intermediate plane, the second filters that
 * plane down its columns. The first must end before the second starts, since an output row can
 * draw on several intermediate rows. Workers find the buffers of the current scale through one
 * shared job pointer.
 */
#include "engine/render/lib-imgconvert/image_scaler.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "sdk-core/gcore/logger.h"

namespace imgconvert {

namespace {

constexpr double kLanczosPi = 3.1415926535;
constexpr int kLanczosLobes = 3;
constexpr int kBytesPerPixel = 4;
constexpr int kIntermediateSamples = 4;  // three used, padded to 8 bytes
// Ends a column's run and also the whole table. Source indexes are never below 0, so -1 cannot be
// one; a weight can be -1, so readers step over pairs and test only the index position.
constexpr int32_t kTableEnd = -1;

// Has no cut-off beyond the last lobe, so lanczosTaps drops distances outside its window. Zero is
// answered apart because sin(0) / 0 is not a number.
double lanczosKernel(double x, int lobes) {
    if (x == 0.0)
        return 1.0;
    double px = kLanczosPi * x;
    double pxa = px / lobes;
    return sin(px) / px * (sin(pxa) / pxa);
}

bool validPlane(const void* pixels, int width, int height, int pitch) {
    return pixels && width > 0 && height > 0 && pitch >= width * kBytesPerPixel;
}

}  // namespace

// Walks from i - lobes to i + lobes, weighs each source sample it meets by its distance and scales
// the weights to whole numbers summing to 256. Both Lanczos passes rely on that sum, which lets
// them finish with plain shifts by 8.
int lanczosTaps(int sourceSize, int destinationSize, int i, LanczosTap* taps, int lobes) {
    if (sourceSize < 1 || destinationSize < 1 || i < 0 || i >= destinationSize || !taps || lobes < 1)
        return 0;
    const int a = lobes;
    int S = sourceSize;
    const int D = destinationSize;
    int indexScale = 1;
    float ratio, step, start;
    // k(t) maps a walk position to its source index; d = t - i feeds the kernel.
    bool reduce = D < S;
    if (reduce) {
        // Long reductions read every r-th source sample so the window stays short.
        while (S / D > 4) {
            // From 1000 samples to 100 the quotient goes 10, 5, 2, leaving S at 250 and indexScale
            // at 4. The ratio ends below 5, so three lobes meet about 30 positions, well inside
            // kMaxLanczosTaps.
            S /= 2;
            indexScale *= 2;
        }
        ratio = static_cast<float>(S) / static_cast<float>(D);
        step = static_cast<float>(D) / static_cast<float>(S);
        float w = ratio * static_cast<float>(i - a);
        // Moves the start back to where ratio * t is a whole index, so each step lands on the next
        // sample. With ratio 2.5 and i - a = 1, w is 2.5 and the start is 1 - 0.4 * 0.5 = 0.8,
        // which is index 2.
        start = static_cast<float>(i - a) - step * (w - floorf(w));
    } else {
        ratio = static_cast<float>(S) / static_cast<float>(D);
        step = 1.0f;
        float w = static_cast<float>(i - a) * ratio;
        start = static_cast<float>(i - a) - (w - floorf(w));
    }
    const float end = static_cast<float>(i + a);

    int keptIndex[kMaxLanczosTaps];
    double keptWeight[kMaxLanczosTaps];
    int kept = 0;
    double sum = 0.0;
    int positions = 0;
    for (float t = start; t < end && positions < kMaxLanczosTaps; t += step, ++positions) {
        float d = t - static_cast<float>(i);
        if (d < -a || d > a)
            continue;
        int k = reduce ? static_cast<int>(floorf(ratio * t + 0.5f))
                       : static_cast<int>(floorf(static_cast<float>(i) * ratio + d + 0.5f));
        // Positions off either edge are dropped, not clamped; dividing by the sum of the kept
        // weights makes up for them, so edges do not darken.
        if (k < 0 || k >= S)
            continue;
        double weight = lanczosKernel(d, a);
        keptIndex[kept] = k;
        keptWeight[kept] = weight;
        ++kept;
        sum += weight;
    }

    int count = 0;
    // A window of (nearly) cancelling weights takes the nearest sample whole
    // rather than dividing by its sum.
    if (fabs(sum) > 1e-6) {
        for (int n = 0; n < kept; ++n) {
            double q = keptWeight[n] * 256.0 / sum;
            // The cast truncates toward zero, so a half is added or taken off first: 85.33 gives
            // 85 and -3.6 gives -4. A share below a half becomes 0 and is left out.
            q += q > 0.5 ? 0.5 : -0.5;
            int weight = static_cast<int>(q);
            if (weight == 0)
                continue;
            taps[count++] = LanczosTap{keptIndex[n], weight};
        }
    }
    if (count == 0) {
        int nearest = static_cast<int>(floorf(static_cast<float>(i) * ratio + 0.5f));
        taps[0] = LanczosTap{std::min(std::max(nearest, 0), S - 1), 256};
        count = 1;
    }
    int total = 0;
    int largest = 0;
    for (int n = 0; n < count; ++n) {
        total += taps[n].weight;
        if (taps[n].weight > taps[largest].weight)
            largest = n;
    }
    // Rounding can miss 256; the largest tap takes the difference, where it weighs least. Three
    // taps of 85 make 255, so one becomes 86.
    taps[largest].weight += 256 - total;
    // Until here the indexes count the thinned samples; with indexScale 4, index 249 is source
    // sample 996.
    for (int n = 0; n < count; ++n)
        taps[n].index *= indexScale;
    return count;
}

// ---- bilinear ----

namespace {

struct BilinearJob {
    const uint8_t* source;
    int sourceWidth, sourceHeight, sourcePitch;
    uint8_t* destination;  // first row written (the last one when flipped)
    int destinationWidth, destinationHeight;
    long destinationStep;  // bytes from one written row to the next
    bool swap;
    int firstRow;
};

void bilinearRows(const BilinearJob& job) {
    // Positions carry 12 fraction bits, in 64 bits so that large sizes do not overflow. Scaling 4
    // rows to 8 gives stepY 2048; output row 1 is at 1024 + 2048 = 3072, so y0 is 0 and wy is 96
    // of 128.
    const int64_t stepX = int64_t(job.sourceWidth) * 4096 / job.destinationWidth;
    const int64_t stepY = int64_t(job.sourceHeight) * 4096 / job.destinationHeight;
    // Taking every second row keeps the two jobs from writing the same one, so they need no lock.
    for (int r = job.firstRow; r < job.destinationHeight; r += 2) {
        const int64_t y = stepY / 2 + r * stepY;
        const int y0 = static_cast<int>(std::min<int64_t>(job.sourceHeight - 1, y >> 12));
        const int y1 = y0 + 1 < job.sourceHeight ? y0 + 1 : y0;
        const int wy = static_cast<int>((y >> 5) & 127);
        const uint8_t* row0 = job.source + long(y0) * job.sourcePitch;
        const uint8_t* row1 = job.source + long(y1) * job.sourcePitch;
        uint8_t* out = job.destination + r * job.destinationStep;
        for (int c = 0; c < job.destinationWidth; ++c) {
            const int64_t x = stepX / 2 + c * stepX;
            // Past the last column both taps read it, as rows do at the bottom; a
            // window clamped one column short would take a wrapped fraction there.
            const int x0 = static_cast<int>(std::min<int64_t>(job.sourceWidth - 1, x >> 12));
            const int x1 = x0 + 1 < job.sourceWidth ? x0 + 1 : x0;
            const int wx = static_cast<int>((x >> 5) & 127);
            const uint8_t* p00 = row0 + x0 * 4;
            const uint8_t* p01 = row0 + x1 * 4;
            const uint8_t* p10 = row1 + x0 * 4;
            const uint8_t* p11 = row1 + x1 * 4;
            uint8_t px[4];
            // The four weights sum to 128 * 128 = 1 << 14, so the shift yields 0..255 without a
            // clamp.
            for (int b = 0; b < 4; ++b)
                px[b] = static_cast<uint8_t>(
                    (wy * (p10[b] * (128 - wx) + p11[b] * wx) + (p00[b] * (128 - wx) + p01[b] * wx) * (128 - wy)) >>
                    14);
            uint8_t* o = out + c * 4;
            if (job.swap) {
                o[0] = px[3];
                o[1] = px[2];
                o[2] = px[1];
                o[3] = px[0];
            } else {
                memcpy(o, px, 4);
            }
        }
    }
}

class BilinearThread : public gcore::Thread {
public:
    explicit BilinearThread(const BilinearJob& job) : m_job(job) { setStackSize(131072); }
    int run(void*) override {
        bilinearRows(m_job);
        return 0;
    }

private:
    // A copy, because scaleBilinear changes its own job after constructing the first thread.
    BilinearJob m_job;
};

}  // namespace

void scaleBilinear(IMemAlloc*, const uint8_t* source, int sourceWidth, int sourceHeight, int sourcePitch,
                   uint8_t* destination, int destinationWidth, int destinationHeight, int destinationPitch,
                   bool flip, bool swap) {
    if (!validPlane(source, sourceWidth, sourceHeight, sourcePitch) ||
        !validPlane(destination, destinationWidth, destinationHeight, destinationPitch)) {
        KX_LOG_ERROR("ImageScaler: bilinear scale of %dx%d to %dx%d refused", sourceWidth, sourceHeight,
                     destinationWidth, destinationHeight);
        return;
    }
    BilinearJob job{source, sourceWidth, sourceHeight, sourcePitch, destination,
                    destinationWidth, destinationHeight, destinationPitch, swap, 0};
    if (flip) {
        // Rows are then written upwards: 3 rows of pitch 16 start at bytes 32, 16 and 0.
        job.destination = destination + long(destinationHeight - 1) * destinationPitch;
        job.destinationStep = -long(destinationPitch);
    }
    BilinearThread even(job);
    job.firstRow = 1;
    BilinearThread odd(job);
    // A thread that cannot start does its rows here instead.
    bool evenStarted = even.start(nullptr) == 0;
    bool oddStarted = odd.start(nullptr) == 0;
    // job still has firstRow 1 from the odd thread, so this fallback must come before the even one
    // sets it to 0.
    if (!oddStarted)
        bilinearRows(job);
    if (!evenStarted) {
        job.firstRow = 0;
        bilinearRows(job);
    }
    // The threads work on the caller's planes, so neither may outlive this call.
    if (evenStarted)
        even.join();
    if (oddStarted)
        odd.join();
}

// ---- Lanczos ----

struct CImageScaler::Job {
    const uint8_t* source;
    int sourceWidth, sourceHeight, sourcePitch;
    // One row per source row, destinationWidth pixels wide; a colour sample is the byte value
    // times 256.
    uint16_t* intermediate;
    int destinationWidth, destinationHeight, destinationPitch;
    uint8_t* destination;
    // For each column its number, index and weight pairs, then kTableEnd; another kTableEnd closes
    // the table.
    const int32_t* columnTable;
};

CImageScaler::CImageScaler(IMemAlloc* memAlloc, int threadCount)
    : m_pMemAlloc(memAlloc), m_threadCount(threadCount > 0 ? threadCount : processorCount()) {}

CImageScaler::~CImageScaler() {
    if (m_horizontalPool.threadCount() > 0)
        m_horizontalPool.stop();
    if (m_verticalPool.threadCount() > 0)
        m_verticalPool.stop();
}

// A pool that has started is kept even when the other fails, so the next scale tries only the
// missing one.
bool CImageScaler::ensurePools() {
    if (m_horizontalPool.threadCount() == 0 && m_horizontalPool.create(m_threadCount, horizontalItem, this) != 0)
        return false;
    if (m_verticalPool.threadCount() == 0 && m_verticalPool.create(m_threadCount, verticalItem, this) != 0)
        return false;
    return true;
}

void CImageScaler::horizontalItem(void* context, int row) {
    const Job& job = *static_cast<CImageScaler*>(context)->m_job;
    const uint8_t* in = job.source + long(row) * job.sourcePitch;
    uint16_t* out = job.intermediate + long(row) * job.destinationWidth * kIntermediateSamples;
    const int32_t* entry = job.columnTable;
    while (*entry != kTableEnd) {
        const int column = *entry++;
        int32_t s0 = 0, s1 = 0, s2 = 0;
        while (*entry != kTableEnd) {
            const uint8_t* p = in + entry[0] * kBytesPerPixel;
            const int32_t w = entry[1];
            // Colours are stored in reverse byte order and verticalItem turns them back; byte 3 is
            // not read.
            s0 += w * p[2];
            s1 += w * p[1];
            s2 += w * p[0];
            entry += 2;
        }
        ++entry;
        uint16_t* o = out + column * kIntermediateSamples;
        // Negative weights can push a sum past either end beside a sharp edge, and the cast alone
        // would wrap it. A flat area of 255 gives 256 * 255 = 65280, which fits.
        o[0] = static_cast<uint16_t>(std::min(std::max(s0, 0), 65535));
        o[1] = static_cast<uint16_t>(std::min(std::max(s1, 0), 65535));
        o[2] = static_cast<uint16_t>(std::min(std::max(s2, 0), 65535));
        o[3] = 0;
    }
}

void CImageScaler::verticalItem(void* context, int row) {
    const Job& job = *static_cast<CImageScaler*>(context)->m_job;
    const long rowSamples = long(job.destinationWidth) * kIntermediateSamples;
    uint8_t* out = job.destination + long(row) * job.destinationPitch;
    auto toByte = [](int32_t s) -> uint8_t { return s < 0 ? 0 : s > 65535 ? 255 : static_cast<uint8_t>(s >> 8); };
    if (job.sourceHeight == job.destinationHeight) {
        const uint16_t* in = job.intermediate + row * rowSamples;
        for (int c = 0; c < job.destinationWidth; ++c) {
            const uint16_t* s = in + c * kIntermediateSamples;
            uint8_t* o = out + c * kBytesPerPixel;
            o[0] = toByte(s[2]);
            o[1] = toByte(s[1]);
            o[2] = toByte(s[0]);
            o[3] = 255;
        }
        return;
    }
    LanczosTap taps[kMaxLanczosTaps];
    const int count = lanczosTaps(job.sourceHeight, job.destinationHeight, row, taps, kLanczosLobes);
    for (int c = 0; c < job.destinationWidth; ++c) {
        int32_t s0 = 0, s1 = 0, s2 = 0;
        for (int n = 0; n < count; ++n) {
            const uint16_t* s = job.intermediate + taps[n].index * rowSamples + c * kIntermediateSamples;
            s0 += taps[n].weight * s[0];
            s1 += taps[n].weight * s[1];
            s2 += taps[n].weight * s[2];
        }
        uint8_t* o = out + c * kBytesPerPixel;
        // The second weighting adds another factor of 256, hence one shift here and one in toByte:
        // 65280 * 256 becomes 65280, then 255.
        o[0] = toByte(s2 >> 8);
        o[1] = toByte(s1 >> 8);
        o[2] = toByte(s0 >> 8);
        o[3] = 255;
    }
}

void CImageScaler::scaleLanczos(const uint8_t* source, int sourceWidth, int sourceHeight, int sourcePitch,
                                uint8_t* destination, int destinationWidth, int destinationHeight,
                                int destinationPitch) {
    if (!m_pMemAlloc) {
        KX_LOG_ERROR("ImageScaler: m_pMemAlloc != 0");
        return;
    }
    // The scale answers nothing, so each refusal below is logged: a caller
    // would otherwise find its destination untouched without a reason.
    if (!validPlane(source, sourceWidth, sourceHeight, sourcePitch) ||
        !validPlane(destination, destinationWidth, destinationHeight, destinationPitch)) {
        KX_LOG_ERROR("ImageScaler: Lanczos scale of %dx%d to %dx%d refused", sourceWidth, sourceHeight,
                     destinationWidth, destinationHeight);
        return;
    }
    if (!ensurePools()) {
        KX_LOG_ERROR("ImageScaler: worker pools could not be started");
        return;
    }
    // The column table is sized from the taps each column really has, so any
    // destination width fits.
    LanczosTap taps[kMaxLanczosTaps];
    // Starts at 1 for the closing kTableEnd. A column adds its number, its end mark and two
    // entries a tap, so two columns of 6 taps need 1 + 14 + 14 = 29. The fill loop below checks no
    // bounds and must call lanczosTaps with the same arguments.
    size_t entries = 1;
    for (int c = 0; c < destinationWidth; ++c)
        entries += 2 + 2 * size_t(lanczosTaps(sourceWidth, destinationWidth, c, taps, kLanczosLobes));
    const size_t intermediateBytes = size_t(destinationWidth) * sourceHeight * kIntermediateSamples * sizeof(uint16_t);
    auto* intermediate = static_cast<uint16_t*>(m_pMemAlloc->Alloc(intermediateBytes));
    auto* table = static_cast<int32_t*>(m_pMemAlloc->Alloc(entries * sizeof(int32_t)));
    if (!intermediate || !table) {
        KX_LOG_ERROR("ImageScaler: no memory for a %dx%d scale", destinationWidth, destinationHeight);
        if (intermediate)
            m_pMemAlloc->Free(intermediate);
        if (table)
            m_pMemAlloc->Free(table);
        return;
    }
    int32_t* entry = table;
    for (int c = 0; c < destinationWidth; ++c) {
        const int count = lanczosTaps(sourceWidth, destinationWidth, c, taps, kLanczosLobes);
        *entry++ = c;
        for (int n = 0; n < count; ++n) {
            *entry++ = taps[n].index;
            *entry++ = taps[n].weight;
        }
        *entry++ = kTableEnd;
    }
    *entry = kTableEnd;

    Job job{source, sourceWidth, sourceHeight, sourcePitch, intermediate,
            destinationWidth, destinationHeight, destinationPitch, destination, table};
    // Workers read the job only between run()'s start and done signals.
    m_job = &job;
    // Items are source rows in this pass and destination rows in the next, which is the first to
    // write the destination.
    m_horizontalPool.setWorkCount(sourceHeight);
    m_horizontalPool.run();
    m_verticalPool.setWorkCount(destinationHeight);
    m_verticalPool.run();
    m_job = nullptr;
    m_pMemAlloc->Free(intermediate);
    m_pMemAlloc->Free(table);
}

}  // namespace imgconvert

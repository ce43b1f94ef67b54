// The render pipeline's building blocks beside the plain ways of doing the
// same: fill, YUV 4:2:0 conversion, quarter turns, a chain of three stages,
// and the image pool's steady state (heap allocations per frame).
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
#include <libavutil/pixfmt.h>
}

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/render/image/image.h"
#include "engine/render/stage/async_manager.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "engine/render/stage/keyed_queue.h"

// Counts heap allocations of the whole process while switched on: the C
// library's allocator is reached through its own exported entry points.
// Sanitizers own malloc themselves; there the counts stay 0.
static std::atomic<bool> g_countAllocations{false};
// The total is zeroed at the start of each round that counts. It includes allocations made by any
// thread while the switch is on, not just those of the benchmark's own thread.
static std::atomic<long> g_allocations{0};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}
// Runs inside the allocator, so it must not allocate itself, or it would call itself without end.
// Relaxed order is enough because only the total matters.
static inline void countOne() {
    if (g_countAllocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
extern "C" {
// Defined in the program itself, this takes the place of the C library's malloc. It forwards to
// the internal entry point, since calling malloc here would recurse.
void* malloc(size_t n) {
    countOne();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
    countOne();
    return __libc_calloc(n, m);
}
// Counts as one allocation even when the block can grow where it stands.
void* realloc(void* p, size_t n) {
    countOne();
    return __libc_realloc(p, n);
}
// Not counted, but it has to hand blocks back to the same allocator the functions around it draw
// from.
void free(void* p) { __libc_free(p); }
// Reports failure through its return value: 12 is ENOMEM on Linux, and the caller's pointer is
// then left untouched.
int posix_memalign(void** out, size_t alignment, size_t n) {
    countOne();
    void* p = __libc_memalign(alignment, n);
    if (!p) return 12;
    *out = p;
    return 0;
}
void* aligned_alloc(size_t alignment, size_t n) {
    countOne();
    return __libc_memalign(alignment, n);
}
void* memalign(size_t alignment, size_t n) {
    countOne();
    return __libc_memalign(alignment, n);
}
}
#endif

namespace {

constexpr uint32_t kW = 1920, kH = 1080;

void BM_FillBgra8(benchmark::State& state) {
    TRMediaPlayerImage image;
    image.configureSquarePixels(kW, kH, 6, 8, 1);
    for (auto _ : state) {
        image.fill(0.25, 0.5, 0.75, 1.0);
        // Makes the compiler treat the pixels as read, so it can't drop a fill whose result nobody
        // uses.
        benchmark::ClobberMemory();
    }
    // The cast comes first so that the whole product is 64-bit. A BGRA frame is 8,294,400 bytes,
    // and 32 bits would wrap at the 518th.
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_FillBgra8);

// Writes the same 8,294,400 bytes with a single byte value, so it shows plain store speed with no
// channel pattern to build.
void BM_MemsetBgra8(benchmark::State& state) {
    std::vector<uint8_t> buffer(size_t(kW) * kH * 4);
    for (auto _ : state) {
        std::memset(buffer.data(), 0x40, buffer.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_MemsetBgra8);

// Writes 3,110,400 bytes, one full plane and two quarter planes back to back, so the buffer must
// be at least that large. Values stay within 16 to 235: index 31 gives 16 + 217 = 233, index 32
// wraps to 16 + 4 = 20.
void fillYuv420(uint8_t* p) {
    for (size_t i = 0; i < size_t(kW) * kH * 3 / 2; ++i) p[i] = uint8_t(16 + (i * 7) % 220);
}

void BM_Yuv420ToBgra8(benchmark::State& state) {
    TRMediaPlayerImage source, work;
    source.configureSquarePixels(kW, kH, 11, 8, 0);
    fillYuv420(static_cast<uint8_t*>(source.getPixelData()));
    for (auto _ : state) {
        state.PauseTiming();
        // The conversion changes the image it is called on, so each round needs a new 4:2:0 copy.
        // The copying is kept out of the time.
        work.copyPixelsFrom(&source);
        state.ResumeTiming();
        work.convert(6, 8);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Yuv420ToBgra8);

void BM_Yuv420ToBgra8SwsScale(benchmark::State& state) {
    std::vector<uint8_t> yuv(size_t(kW) * kH * 3 / 2), bgra(size_t(kW) * kH * 4);
    fillYuv420(yuv.data());
    // Input and output have the same size, so only the colour conversion and the chroma upsampling
    // remain. The context is built once, outside the timed loop.
    SwsContext* ctx = sws_getContext(int(kW), int(kH), AV_PIX_FMT_YUV420P, int(kW), int(kH), AV_PIX_FMT_BGRA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    // The planes lie back to back: Y at 0, U at 2,073,600 and V at 518,400 bytes after that, at
    // 2,592,000.
    const uint8_t* src[3] = {yuv.data(), yuv.data() + kW * kH, yuv.data() + kW * kH + (kW / 2) * (kH / 2)};
    const int srcStride[3] = {int(kW), int(kW / 2), int(kW / 2)};
    uint8_t* dst[1] = {bgra.data()};
    const int dstStride[1] = {int(kW * 4)};
    for (auto _ : state) {
        sws_scale(ctx, src, srcStride, 0, int(kH), dst, dstStride);
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
}
BENCHMARK(BM_Yuv420ToBgra8SwsScale);

void BM_QuarterTurnBgra8(benchmark::State& state) {
    TRMediaPlayerImage image;
    image.configureSquarePixels(kW, kH, 6, 8, 1);
    image.fill(0.1, 0.2, 0.3, 1.0);
    for (auto _ : state) {
        // The image isn't reset, so each round turns the result of the one before and landscape
        // and portrait input alternate.
        image.rotate(1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_QuarterTurnBgra8);

void BM_PlainTransposeLoop(benchmark::State& state) {
    std::vector<uint32_t> src(size_t(kW) * kH, 0x11223344), dst(size_t(kW) * kH);
    uint32_t w = kW, h = kH;
    for (auto _ : state) {
        // A counter-clockwise quarter turn: the column counted from the right becomes the row. The
        // top right pixel (1919, 0) lands at index 0, the top left one at 1919 * 1080 = 2,072,520.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) dst[size_t(w - 1 - x) * h + y] = src[size_t(y) * w + x];
        // Swapping exchanges the buffers without copying. Both hold w * h pixels, which stays the
        // same when the sides change places.
        src.swap(dst);
        std::swap(w, h);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainTransposeLoop);

// Three chained stages: one item submitted and woken at the head, timed
// until the tail has it.
struct BenchItem : TRMediaPlayerKeyedQueueEntry<unsigned> {
    unsigned getKey() const override { return number; }
    unsigned number = 0;
};

class BenchStage;
// What the worker thread works with: its queue and its own copies of the stage's links.
struct BenchStageData : TRMediaPlayerAsyncManagerMainThreadData {
    TRMediaPlayerKeyedQueue<BenchItem> queue;
    BenchStage* next = nullptr;
    std::atomic<unsigned>* done = nullptr;
};

class BenchStage : public TRMediaPlayerAsyncManager {
public:
    TRStatus start() override {
        return startStage(
            [this]() -> TRMediaPlayerAsyncManagerMainThreadData* {
                auto* d = new BenchStageData();
                // The links are copied here, so next and done have to be set on the stage before
                // start().
                d->next = next;
                d->done = done;
                return d;
            },
            &BenchStage::routine);
    }
    TRStatus stop() override { return stopStage(); }
    // Stops the worker while the BenchStage part of the object still exists.
    ~BenchStage() override { stop(); }
    // Checks that the stage runs and uses its thread data under one hold of the lock. It only
    // queues the item; the caller has to follow with wake(1).
    TRStatus submit(BenchItem* item) {
        gcore::AutoLock hold(stageLock);
        if (!isRunning()) return kTRNotRunning;
        return static_cast<BenchStageData*>(threadData)->queue.add(item);
    }
    BenchStage* next = nullptr;
    std::atomic<unsigned>* done = nullptr;

private:
    static uint32_t routine(void* argument) {
        auto* d = static_cast<BenchStageData*>(argument);
        while (d->waitForWork()) {
            BenchItem* item = nullptr;
            // A wake that finds no item just goes back to waiting.
            if (d->queue.takeFirst(&item) != kTROk) continue;
            if (d->next) {
                d->next->submit(item);
                d->next->wake(1);
            } else {
                // The last use of the item in the chain. The release store pairs with the acquire
                // load in the benchmark, which may then reuse the item.
                d->done->store(item->number, std::memory_order_release);
            }
        }
        return 0;
    }
};

void BM_ThreeStagesSubmitToTail(benchmark::State& state) {
    std::atomic<unsigned> done{0};
    BenchStage a, b, c;
    a.next = &b;
    b.next = &c;
    c.done = &done;
    // Started from tail to head, so that each stage's successor already runs when an item reaches
    // it. A stage that isn't running refuses the item, and the benchmark would wait for it
    // forever.
    c.start();
    b.start();
    a.start();
    BenchItem item;
    unsigned n = 0;
    for (auto _ : state) {
        // One item serves all rounds. Its key may change here because the previous number has
        // already arrived at the tail, so no queue still holds it.
        item.number = ++n;
        a.submit(&item);
        a.wake(1);
        while (done.load(std::memory_order_acquire) != n) std::this_thread::yield();
    }
}
BENCHMARK(BM_ThreeStagesSubmitToTail)->UseRealTime();

// The same chain on plain mutex-and-condition queues.
struct PlainQueue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<unsigned> items;
    bool stopping = false;
    void push(unsigned v) {
        {
            std::lock_guard<std::mutex> l(m);
            items.push_back(v);
        }
        // Notified after the lock is released, so the woken thread doesn't run straight into a
        // held mutex.
        cv.notify_one();
    }
    // Blocks until there is an item or the queue is stopped. Items pushed before stop() are still
    // handed out; false means stopped and empty.
    bool pop(unsigned* v) {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return stopping || !items.empty(); });
        if (items.empty()) return false;
        *v = items.front();
        items.pop_front();
        return true;
    }
    void stop() {
        {
            // Set under the mutex, so that a waiter between its check and its sleep can't miss the
            // change.
            std::lock_guard<std::mutex> l(m);
            stopping = true;
        }
        cv.notify_all();
    }
};

void BM_ThreePlainQueuesToTail(benchmark::State& state) {
    PlainQueue q[3];
    std::atomic<unsigned> done{0};
    std::thread t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = std::thread([&, i] {
            unsigned v;
            while (q[i].pop(&v)) {
                if (i < 2) q[i + 1].push(v);
                else done.store(v, std::memory_order_release);
            }
        });
    unsigned n = 0;
    for (auto _ : state) {
        q[0].push(++n);
        while (done.load(std::memory_order_acquire) != n) std::this_thread::yield();
    }
    // The last item has reached the tail by now, so the queues are empty and each thread leaves
    // its loop. They must be joined before the queues they refer to are destroyed.
    for (auto& queue : q) queue.stop();
    for (auto& thread : t) thread.join();
}
BENCHMARK(BM_ThreePlainQueuesToTail)->UseRealTime();

// A frame's image from the pool, set up and given back: after the first
// frame nothing reaches the heap.
void BM_PoolSteadyState(benchmark::State& state) {
    TRMediaPlayerImageManager pool(nullptr);
    long allocations = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        g_allocations = 0;
        // The first frame has to fill the pool and isn't counted.
        g_countAllocations = frames > 0;
        TRMediaPlayerImageAsyncPipeline* image = nullptr;
        pool.acquireImageChecked(&image, kW, kH);
        image->configureSquarePixels(kW, kH, 6, 8, 1);
        pool.releaseImage(image);
        g_countAllocations = false;
        allocations += g_allocations.load();
        ++frames;
    }
    // Divided by the counted frames only: 9 allocations over 10 frames give 9 / 9 = 1.0. A single
    // frame gives 0.
    state.counters["allocations_per_frame"] = frames > 1 ? double(allocations) / double(frames - 1) : 0.0;
}
BENCHMARK(BM_PoolSteadyState);

// Every image, node and pooled image takes a new identifier.
void BM_IdentifierFromTheSystem(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(generateGuidValue());
}
BENCHMARK(BM_IdentifierFromTheSystem);

void BM_IdentifierPerThreadGenerator(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(TRMediaPlayerUUID());
}
BENCHMARK(BM_IdentifierPerThreadGenerator);

void BM_MallocFreeOfAFrame(benchmark::State& state) {
    int64_t frames = 0;
    long allocations = 0;
    for (auto _ : state) {
        g_allocations = 0;
        g_countAllocations = true;
        void* p = nullptr;
        if (posix_memalign(&p, 16, size_t(kW) * kH * 4) == 0) {
            // Touches only the first byte, so the figure is the cost of getting and returning the
            // block, not of writing a frame.
            static_cast<uint8_t*>(p)[0] = 1;
            benchmark::DoNotOptimize(p);
            free(p);
        }
        g_countAllocations = false;
        allocations += g_allocations.load();
        ++frames;
    }
    state.counters["allocations_per_frame"] = frames ? double(allocations) / double(frames) : 0.0;
}
BENCHMARK(BM_MallocFreeOfAFrame);

}  // namespace

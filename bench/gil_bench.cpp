// Image filter library: throughput of every filter family on the CPU worker
// pool by worker count (full HD, 8-bit unless named), beside memcpy of the same
// bytes (on one thread, and split over the same thread count) and an outside
// tool's multi-threaded filters of the same kind (process start included); the
// run-mode test chain and a pointwise chain per render on the CPU and on the
// GPU (llvmpipe here), merged into one pass and kept apart; and the GPU
// compositing of four full-frame layers.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/gil/gil.h"
#include "testsupport/testsupport.h"

namespace {

// Measures image filters on a worker pool, through pipelines on CPU and GPU, and against plain
// copies and ffmpeg runs of similar filters. Single filters go through runFilter(), which takes
// its extra images and tables from the shared inputs() and drives the pool directly. Whole chains
// are assembled as pipelines and handed to renderLoop(), which also destroys them. Nearly all
// report full-HD pixels a second or time per frame, so the figures can be set side by side.
// Images, threads and pipelines are made outside the timed loops.
constexpr int kWidth = 1920, kHeight = 1080;

// The caller owns the image and must destroy it. Filling it gives the filters defined input and
// touches the memory before timing starts.
gil_image* makeImage(uint32_t format)
{
    gil_intrinsics in;
    gil_intrinsics_default(&in, kWidth, kHeight);
    in.format = format;
    gil_image* img = gil_image_create_empty(&in);
    gil_image_alloc(img);
    std::memset(img->pixels, 0x40, img->size);
    return img;
}

// What some families need besides their images, made once.
struct BenchInputs {
    gil_curve_table* curve = gil_curve_table_create(3, 2.2);
    gil_lut3d* lattice = gil_lut3d_create(33, 33, 33);
    gil_image* second = makeImage(GIL_FORMAT_8);
    gil_image* map = nullptr;
    // The "dmap" key is given the address of this slot, not the image itself. As a member of an
    // object that is never freed, the slot keeps a valid address for the whole run.
    gil_image* mapSlot = nullptr;
    gil_image* table = nullptr;
    gil_intrinsics bgra{}, yuv420{};
    BenchInputs()
    {
        gil_intrinsics d;
        gil_intrinsics_default(&d, kWidth, kHeight);
        d.channels = 2;
        d.format = GIL_FORMAT_FLOAT;
        // Two float channels for each full-HD pixel; the zero bytes written below read as 0.0f.
        map = gil_image_create_empty(&d);
        gil_image_alloc(map);
        std::memset(map->pixels, 0, map->size);
        mapSlot = map;
        gil_intrinsics_default(&d, 160, 10);
        d.format = GIL_FORMAT_FLOAT;
        table = gil_image_create_empty(&d);
        gil_image_alloc(table);
        std::memset(table->pixels, 0, table->size);
        gil_intrinsics_default(&bgra, kWidth, kHeight);
        bgra.channel_order = GIL_ORDER_BGRA;
        gil_intrinsics_default(&yuv420, kWidth, kHeight);
        // Serves twice for the planar filter, as the layout of its input image and as its "format"
        // value, so the two cannot disagree.
        yuv420.planar = 1;
        yuv420.channels = 3;
        yuv420.colormodel = GIL_MODEL_YUV;
        yuv420.subsampling = GIL_SUB_420;
        // Fills 33 * 33 * 33 * 3 = 107811 floats with a repeating ramp from 0 to 96/97, so
        // neighbouring entries differ; entry 100 holds 3/97, about 0.031. The cast relies on the
        // table storing three floats for each node.
        for (int i = 0; i < 33 * 33 * 33 * 3; ++i)
            static_cast<float*>(lattice->data)[i] = float(i % 97) / 97.0f;
    }
};

BenchInputs& inputs()
{
    static BenchInputs* in = new BenchInputs; // lives for the whole run
    return *in;
}

// Offers the same keys to every filter, whatever its type; only "format" and "matrix" depend on
// it. All pointers passed here lead to objects that outlive the filter.
void configureForBench(gil_filter* f, int type)
{
    BenchInputs& in = inputs();
    gil_filter_configure(f, "tonemap", in.curve);
    for (const char* key : {"r_tonemap", "g_tonemap", "b_tonemap"})
        gil_filter_configure(f, key, in.curve);
    gil_filter_configure(f, "map", in.lattice);
    gil_filter_configure(f, "bg", in.second);
    gil_filter_configure(f, "mask", in.second);
    gil_filter_configure(f, "sprite", in.second);
    gil_filter_configure(f, "dmap", &in.mapSlot);
    gil_filter_configure(f, "lut", in.table);
    gil_filter_configure(f, "format", type == GIL_FILTER_PLANAR_TO_RGBA ? &in.yuv420 : &in.bgra);
    // Static, because the filter is given addresses that must still be valid after this function
    // returns. Each three consecutive matrix values add up to 1.
    static float value = 1.4f, matrix[9] = {0.9f, 0.1f, 0, 0.05f, 0.9f, 0.05f, 0, 0.1f, 0.9f};
    for (const char* key : {"brightness", "vibrance", "shadows"})
        gil_filter_configure(f, key, &value);
    if (type == GIL_FILTER_CCMATRIX || type == GIL_FILTER_GEOMMATRIX)
        gil_filter_configure(f, "matrix", matrix);
}

// Renders one filter over full HD on the CPU with a given number of workers;
// an input layout replaces the input image and the filter's "format".
void runFilter(benchmark::State& state, int type, uint32_t format, const gil_intrinsics* layout = nullptr)
{
    gil_image* in = makeImage(format);
    gil_image* out = makeImage(format);
    // The default input is freed before it is replaced, so the clean-up at the end still has
    // exactly one input image to destroy.
    if (layout) {
        gil_image_destroy(in);
        in = gil_image_create_empty(layout);
        gil_image_alloc(in);
        std::memset(in->pixels, 0x60, in->size);
    }
    if (type == GIL_FILTER_PLANAR_TO_RGBA) {
        gil_image_destroy(in);
        in = gil_image_create_empty(&inputs().yuv420);
        gil_image_alloc(in);
        for (int k = 0; k < 3; ++k)
            std::memset(in->planes[k], 0x60, in->size);
    }
    gil_filter* f = gil_filter_create(type);
    configureForBench(f, type);
    // Must come after configureForBench, which has already set a "format" of its own, and before
    // the filter is prepared. The cast is there because the call takes a pointer to non-const.
    if (layout)
        gil_filter_configure(f, "format", const_cast<gil_intrinsics*>(layout));
    gil_filter_prepare(f, GIL_RUNMODE_CPU);
    gil_filter_configure(f, "input", in);
    gil_filter_configure(f, "output", out);
    int workers = int(state.range(0));
    gil_workerpool pool{};
    gil_workerpool_start(&pool, workers);
    pthread_mutex_t m;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A recursive mutex can be locked again by the thread that already holds it, where a default
    // one could deadlock.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m, &attr);
    gil_row_job job{f, &m, 0, kHeight, 0};
    gil_workerpool_set_job(&pool, &job);
    for (auto _ : state) {
        // The job carries its row position from one run to the next, so it goes back to 0 before
        // each. This is done only between runs, since the wait below ends the previous one first.
        job.next_row = 0;
        gil_workerpool_run(&pool);
        gil_workerpool_wait(&pool);
    }
    // One frame is 2.0736 million pixels, so 100 iterations in a second give 207.36.
    state.counters["MPix/s"] =
        benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    // Counts the bytes of the input image only; the output is not added.
    state.SetBytesProcessed(int64_t(state.iterations()) * in->size);
    // The pool stops first, because its job points to the mutex and the filter, and the filter has
    // been given both images.
    gil_workerpool_stop(&pool);
    pthread_mutex_destroy(&m);
    gil_filter_destroy(f);
    gil_image_destroy(in);
    gil_image_destroy(out);
}

void BM_Fliph8(benchmark::State& s) { runFilter(s, GIL_FILTER_FLIPH, GIL_FORMAT_8); }
void BM_Fliph16(benchmark::State& s) { runFilter(s, GIL_FILTER_FLIPH, GIL_FORMAT_16); }
void BM_FliphFloat(benchmark::State& s) { runFilter(s, GIL_FILTER_FLIPH, GIL_FORMAT_FLOAT); }
void BM_Set8(benchmark::State& s) { runFilter(s, GIL_FILTER_SET_R, GIL_FORMAT_8); }
void BM_Set16(benchmark::State& s) { runFilter(s, GIL_FILTER_SET_R, GIL_FORMAT_16); }
void BM_SetFloat(benchmark::State& s) { runFilter(s, GIL_FILTER_SET_R, GIL_FORMAT_FLOAT); }

// Wall time is needed here, as the work is done by pool threads: the calling thread mostly waits,
// and its CPU time would make the rates far too high.
BENCHMARK(BM_Fliph8)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fliph16)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FliphFloat)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Set8)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Set16)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetFloat)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// One member of each family, 8-bit, by worker count.
#define GIL_FAMILY_BENCH(name, type)                                                                               \
    void BM_##name(benchmark::State& s) { runFilter(s, type, GIL_FORMAT_8); }                                     \
    BENCHMARK(BM_##name)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)
// The macro both defines the function and registers it, and leaves off the last semicolon, which
// each use supplies.
GIL_FAMILY_BENCH(Tonemap, GIL_FILTER_TONEMAP);
GIL_FAMILY_BENCH(Ccmatrix, GIL_FILTER_CCMATRIX);
GIL_FAMILY_BENCH(Convolution3x3, GIL_FILTER_CONVOLUTION3X3);
GIL_FAMILY_BENCH(Convolution5x5, GIL_FILTER_CONVOLUTION5X5);
GIL_FAMILY_BENCH(FirHorizontal9, GIL_FILTER_FIR_H9);
GIL_FAMILY_BENCH(Lut3d, GIL_FILTER_LUT3D);
GIL_FAMILY_BENCH(Levels, GIL_FILTER_LEVELS);
GIL_FAMILY_BENCH(Lgg, GIL_FILTER_LGG);
GIL_FAMILY_BENCH(Contrast, GIL_FILTER_CONTRAST);
GIL_FAMILY_BENCH(Brightness, GIL_FILTER_BRIGHTNESS);
GIL_FAMILY_BENCH(Vibrance, GIL_FILTER_VIBRANCE);
GIL_FAMILY_BENCH(Shadows, GIL_FILTER_SHADOWS);
GIL_FAMILY_BENCH(Vignette, GIL_FILTER_VIGNETTE);
GIL_FAMILY_BENCH(BlendDissolve, GIL_FILTER_BLEND_DISSOLVE);
GIL_FAMILY_BENCH(StereoRedCyan, GIL_FILTER_STEREO_RED_CYAN);
GIL_FAMILY_BENCH(RampRadial, GIL_FILTER_RAMP_RADIAL);
GIL_FAMILY_BENCH(Geommatrix, GIL_FILTER_GEOMMATRIX);
GIL_FAMILY_BENCH(GeommatrixLanczos, GIL_FILTER_GEOMMATRIX_LANCZOS);
GIL_FAMILY_BENCH(Displacement, GIL_FILTER_DISPLACEMENTMAP);
GIL_FAMILY_BENCH(DemosaicRggb, GIL_FILTER_DEMOSAIC_RGGB);
GIL_FAMILY_BENCH(DemosaicClasses, GIL_FILTER_DEMOSAIC_LUT3_RGGB);
GIL_FAMILY_BENCH(Sprite, GIL_FILTER_SPRITE);
GIL_FAMILY_BENCH(GeometryFisheye, GIL_FILTER_GEOMETRY + 1);
// No layout is passed, so "format" remains the BGRA description set by configureForBench.
GIL_FAMILY_BENCH(BgraToRgba, GIL_FILTER_INTERLEAVE_TO_RGBA);
GIL_FAMILY_BENCH(Yuv420ToRgba, GIL_FILTER_PLANAR_TO_RGBA);

// The float path of the curve tables and packed 4:2:2 pixels to RGBA.
void BM_TonemapFloat(benchmark::State& s) { runFilter(s, GIL_FILTER_TONEMAP, GIL_FORMAT_FLOAT); }
BENCHMARK(BM_TonemapFloat)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_Yuv422PackedToRgba(benchmark::State& s)
{
    // Packed 4:2:2 takes two bytes a pixel, hence a row stride of 1920 * 2 = 3840. The description
    // is a local, which is enough because runFilter destroys the filter before it returns.
    gil_intrinsics packed;
    gil_intrinsics_default(&packed, kWidth, kHeight);
    packed.colormodel = GIL_MODEL_YUV;
    packed.subsampling = GIL_SUB_422;
    packed.rowstride = kWidth * 2;
    runFilter(s, GIL_FILTER_INTERLEAVE_TO_RGBA, GIL_FORMAT_8, &packed);
}
BENCHMARK(BM_Yuv422PackedToRgba)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// The memory bandwidth ceiling: one copy of the same bytes (4, 8, 16 bytes a pixel).
void BM_Memcpy(benchmark::State& state)
{
    size_t bytes = size_t(kWidth) * kHeight * size_t(state.range(0));
    // Both vectors are written when they are built, so the first touch of their memory is not
    // timed.
    std::vector<char> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["MPix/s"] =
        benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Memcpy)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// The fair anchor for the point filters: the same 8-bit full-HD bytes copied by the
// same number of threads, each taking an equal band, with threads kept between runs
// as the worker pool keeps them.
class CopyBands {
public:
    // The threads start in the constructor body, once the mutex, the conditions and the counters
    // declared after m_threads are initialised; loop() uses them at once.
    explicit CopyBands(int threads) : m_count(threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this, i] { loop(i); });
    }
    // Raising the round wakes the threads through the same test as a new job, and they check
    // m_quit before copying. The inner block releases the lock before the joins, since a thread
    // needs it to wake up and leave.
    ~CopyBands()
    {
        {
            std::lock_guard<std::mutex> l(m_m);
            m_quit = true;
            ++m_round;
        }
        m_go.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    // Publishes one job under the lock and returns only when all bands are copied, so the buffers
    // need to live no longer than the call. It is meant for one caller at a time, because the job
    // fields and m_left describe a single round.
    void run(char* dst, const char* src, size_t bytes)
    {
        std::unique_lock<std::mutex> l(m_m);
        m_dst = dst;
        m_src = src;
        m_bytes = bytes;
        m_left = m_count;
        ++m_round;
        m_go.notify_all();
        m_done.wait(l, [this] { return m_left == 0; });
    }

private:
    void loop(int index)
    {
        // Comparing rounds makes each thread copy once for each job and ignore spurious wake-ups.
        // A thread that starts late still finds round 1 different from 0 and takes its band, and
        // run() waits for it.
        long seen = 0;
        for (;;) {
            std::unique_lock<std::mutex> l(m_m);
            m_go.wait(l, [&] { return m_round != seen; });
            seen = m_round;
            if (m_quit)
                return;
            // The last thread also takes the remainder: 10 bytes on 4 threads give bands of 2, and
            // the last one copies 4 bytes from offset 6.
            size_t band = m_bytes / size_t(m_count), from = band * size_t(index);
            size_t n = index == m_count - 1 ? m_bytes - from : band;
            // The job is copied to locals so that the lock can be released; holding it during the
            // memcpy would make the threads copy one after another.
            char* dst = m_dst;
            const char* src = m_src;
            l.unlock();
            std::memcpy(dst + from, src + from, n);
            l.lock();
            // The thread that finishes last wakes run(), the only waiter on m_done, so notify_one
            // is enough.
            if (--m_left == 0)
                m_done.notify_one();
        }
    }
    int m_count;
    std::vector<std::thread> m_threads;
    std::mutex m_m;
    std::condition_variable m_go, m_done;
    // This and the fields below are shared by run(), loop() and the destructor, and are read and
    // written only with m_m held once the threads run.
    long m_round = 0;
    int m_left = 0;
    bool m_quit = false;
    char* m_dst = nullptr;
    const char* m_src = nullptr;
    size_t m_bytes = 0;
};

void BM_MemcpyThreads(benchmark::State& state)
{
    size_t bytes = size_t(kWidth) * kHeight * 4;
    std::vector<char> a(bytes, 1), b(bytes);
    // Made before the loop, so starting the threads is not timed.
    CopyBands copier(int(state.range(0)));
    for (auto _ : state) {
        copier.run(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["MPix/s"] =
        benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// An outside tool's filter of 100 full-HD frames with 8 threads, per run
// (the counters give its pixel rate, process start included).
void runFfmpeg(benchmark::State& state, const std::string& input, const std::string& filter)
{
    if (!kztest::haveProgram("ffmpeg")) {
        state.SkipWithError("ffmpeg not installed");
        return;
    }
    kztest::TempDir dir;
    std::string cube = dir.file("look.cube");
    std::string text = "LUT_3D_SIZE 17\n";
    // Writes the 17 * 17 * 17 = 4913 entries with red changing fastest, the order a .cube file
    // needs. Dividing green by 17 and blue by 18 keeps the table from being an identity: its last
    // entry is 1, 0.941, 0.889.
    for (int b = 0; b < 17; ++b)
        for (int g = 0; g < 17; ++g)
            for (int r = 0; r < 17; ++r)
                text += std::to_string(r / 16.0) + " " + std::to_string(g / 17.0) + " " + std::to_string(b / 18.0) + "\n";
    kztest::writeFile(cube, text);
    std::string graph = filter;
    // Puts the path of the table in place of the word CUBE; a filter text without that word is
    // used unchanged.
    if (graph.find("CUBE") != std::string::npos)
        graph.replace(graph.find("CUBE"), 4, cube);
    for (auto _ : state) {
        // The decoded frames go to the null output, so no encoding or file writing is timed. Each
        // iteration starts a new process.
        auto r = kztest::runCommand({"ffmpeg", "-v", "error", "-benchmark", "-f", "lavfi", "-i", input,
                                     "-filter_complex", graph, "-threads", "8", "-filter_threads", "8", "-f", "null", "-"});
        if (r.exitCode != 0) {
            state.SkipWithError(("ffmpeg failed: " + r.output).c_str());
            return;
        }
    }
    state.counters["frames"] = 100;
    state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight * 100 * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

// 25 frames a second for 4 seconds make the 100 frames that runFfmpeg's counters assume; another
// rate or duration must change them too.
const char kGrey[] = "color=c=gray:s=1920x1080:r=25:d=4,format=rgba";
void BM_FfmpegHflip(benchmark::State& s) { runFfmpeg(s, kGrey, "hflip"); }
void BM_FfmpegConvolution(benchmark::State& s)
{
    // The kernel adds up to 16, and the factor 1/16 keeps the brightness. Planar GBRA gives each
    // colour a plane of its own; the fourth plane, alpha, gets no kernel and passes through.
    runFfmpeg(s, kGrey, "format=gbrap,convolution=0m='1 2 1 2 4 2 1 2 1':0rdiv=1/16:1m='1 2 1 2 4 2 1 2 1':1rdiv=1/16:"
                        "2m='1 2 1 2 4 2 1 2 1':2rdiv=1/16");
}
void BM_FfmpegColorchannelmixer(benchmark::State& s) { runFfmpeg(s, kGrey, "colorchannelmixer=rr=0.9:rg=0.1:gg=0.9:bb=0.9"); }
void BM_FfmpegLutrgb(benchmark::State& s) { runFfmpeg(s, kGrey, "lutrgb=r='pow(val/255,2.2)*255':g=val:b=val"); }
void BM_FfmpegLut3d(benchmark::State& s) { runFfmpeg(s, kGrey, "format=rgb24,lut3d=file=CUBE"); }
// The blend filter needs two inputs, so the one source is split; the weights 0.7 and 0.3 add up to
// 1.
void BM_FfmpegBlend(benchmark::State& s) { runFfmpeg(s, kGrey, "split[a][b];[a][b]blend=all_expr='A*0.7+B*0.3'"); }
void BM_FfmpegStereo3d(benchmark::State& s)
{
    // The source is twice as wide because it holds the left and right views side by side. The
    // anaglyph that comes out is 1920 wide, the size that the pixel rate counts.
    runFfmpeg(s, "color=c=gray:s=3840x1080:r=25:d=4,format=rgb24", "stereo3d=sbsl:arcc");
}
void BM_FfmpegYuv420ToRgba(benchmark::State& s)
{
    runFfmpeg(s, "color=c=gray:s=1920x1080:r=25:d=4,format=yuv420p", "scale=in_color_matrix=bt709:in_range=tv,format=rgba");
}
// A fixed count replaces the library's search for one, which would start many more processes.
BENCHMARK(BM_FfmpegHflip)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegConvolution)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegColorchannelmixer)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegLutrgb)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegLut3d)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegBlend)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegStereo3d)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegYuv420ToRgba)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Renders full HD through a compiled pipeline, per render.
void renderLoop(benchmark::State& state, gil_pipeline* p)
{
    // Compiling comes before the loop, so only rendering is timed. The function takes over the
    // pipeline and destroys it at the end; callers must not use it afterwards.
    gil_pipeline_filter_compile(p);
    gil_image* in = makeImage(GIL_FORMAT_8);
    gil_image* out = makeImage(GIL_FORMAT_8);
    for (auto _ : state)
        gil_pipeline_render(p, in, out);
    gil_image_destroy(in);
    gil_image_destroy(out);
    gil_pipeline_destroy(p);
}

// The run-mode test chain (fliph, geommatrix, convolution5x5, lgg) per render.
void runChain(benchmark::State& state, int mode)
{
    gil_pipeline* p = gil_pipeline_initialize(mode, nullptr, nullptr, nullptr);
    for (int type : {GIL_FILTER_FLIPH, GIL_FILTER_GEOMMATRIX, GIL_FILTER_CONVOLUTION5X5, GIL_FILTER_LGG})
        gil_pipeline_filter_push_back(p, type, nullptr);
    renderLoop(state, p);
}

void BM_RunmodeChainCpu(benchmark::State& s) { runChain(s, GIL_RUNMODE_CPU); }
void BM_RunmodeChainGpu(benchmark::State& s) { runChain(s, GIL_RUNMODE_GPU); }
BENCHMARK(BM_RunmodeChainCpu)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunmodeChainGpu)->UseRealTime()->Unit(benchmark::kMillisecond);

// Five pointwise filters per render: on the GPU merged into one pass, or kept
// apart by pass-through filters between them (five passes and four copies),
// and on the CPU.
void runPointwiseChain(benchmark::State& state, int mode, bool apart)
{
    gil_pipeline* p = gil_pipeline_initialize(mode, nullptr, nullptr, nullptr);
    const int types[5] = {GIL_FILTER_CCMATRIX, GIL_FILTER_LGG, GIL_FILTER_CONTRAST, GIL_FILTER_VIGNETTE,
                          GIL_FILTER_SHADOWS};
    for (int i = 0; i < 5; ++i) {
        // A pass-through goes before each filter but the first, so the list grows from five
        // filters to nine.
        if (apart && i > 0)
            gil_pipeline_filter_push_back(p, GIL_FILTER_NOP, nullptr);
        gil_pipeline_filter_push_back(p, types[i], nullptr);
    }
    renderLoop(state, p);
}

void BM_PointwiseChainGpuMerged(benchmark::State& s) { runPointwiseChain(s, GIL_RUNMODE_GPU, false); }
void BM_PointwiseChainGpuApart(benchmark::State& s) { runPointwiseChain(s, GIL_RUNMODE_GPU, true); }
void BM_PointwiseChainCpu(benchmark::State& s) { runPointwiseChain(s, GIL_RUNMODE_CPU, false); }
BENCHMARK(BM_PointwiseChainGpuMerged)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointwiseChainGpuApart)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointwiseChainCpu)->UseRealTime()->Unit(benchmark::kMillisecond);

// Four full-frame layers composited onto a full-HD target, per call.
void BM_CompositeFourLayers(benchmark::State& state)
{
    gil_pipeline* p = gil_pipeline_initialize(GIL_RUNMODE_GPU, nullptr, nullptr, nullptr);
    // A GL context has to be current before the textures below can be created, so a failure here
    // skips the benchmark while there is only the pipeline to destroy.
    if (gil_pipeline_context_set(p) != 0) {
        state.SkipWithError("no GL context");
        gil_pipeline_destroy(p);
        return;
    }
    gil_image* cpu = makeImage(GIL_FORMAT_8);
    gil_intrinsics in;
    gil_intrinsics_default(&in, kWidth, kHeight);
    // The first four are the layers and the last is the target, so the composite never reads the
    // image it writes.
    gil_image* textures[5];
    for (gil_image*& t : textures) {
        t = gil_opengl_image_create(&in);
        gil_opengl_copy_cpu_to_gpu(cpu, t);
    }
    gil_pipeline_context_clear(p);
    // The empty braces zero the layer fields that are not set below.
    gil_composite_layer layers[4] = {};
    for (int i = 0; i < 4; ++i)
        layers[i].image = textures[i];
    gil_image* target = textures[4];
    for (auto _ : state)
        gil_pipeline_composite_render(p, layers, 4, nullptr, 0, &target, nullptr);
    // The context was cleared before the loop, and deleting textures needs it current again. The
    // pipeline goes last, after the textures made in its context.
    gil_pipeline_context_set(p);
    for (gil_image* t : textures)
        gil_opengl_image_destroy(t);
    gil_pipeline_context_clear(p);
    gil_image_destroy(cpu);
    gil_pipeline_destroy(p);
}
BENCHMARK(BM_CompositeFourLayers)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

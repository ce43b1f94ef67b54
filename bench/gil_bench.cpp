// Image filter library: flip and set throughput on the CPU worker pool by
// sample width and worker count, beside memcpy of the same bytes and an
// outside tool's multi-threaded flip; and the run-mode test chain per render
// on the CPU and on the GPU (llvmpipe here).
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gil/gil.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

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

// Renders one filter over full HD on the CPU with a given number of workers.
void runFilter(benchmark::State& state, int type, uint32_t format)
{
    gil_image* in = makeImage(format);
    gil_image* out = makeImage(format);
    gil_filter* f = gil_filter_create(type);
    gil_filter_prepare(f, GIL_RUNMODE_CPU);
    gil_filter_configure(f, "input", in);
    gil_filter_configure(f, "output", out);
    int workers = int(state.range(0));
    gil_workerpool pool{};
    gil_workerpool_start(&pool, workers);
    pthread_mutex_t m;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m, &attr);
    gil_row_job job{f, &m, 0, kHeight, 0};
    gil_workerpool_set_job(&pool, &job);
    for (auto _ : state) {
        job.next_row = 0;
        gil_workerpool_run(&pool);
        gil_workerpool_wait(&pool);
    }
    state.counters["MPix/s"] =
        benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * in->size);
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

BENCHMARK(BM_Fliph8)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fliph16)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FliphFloat)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Set8)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Set16)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetFloat)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The memory bandwidth ceiling: one copy of the same bytes (4, 8, 16 bytes a pixel).
void BM_Memcpy(benchmark::State& state)
{
    size_t bytes = size_t(kWidth) * kHeight * size_t(state.range(0));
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

// An outside tool's flip of 100 full-HD frames with 8 threads, per frame.
void BM_FfmpegHflip(benchmark::State& state)
{
    if (!kztest::haveProgram("ffmpeg")) {
        state.SkipWithError("ffmpeg not installed");
        return;
    }
    for (auto _ : state) {
        auto r = kztest::runCommand({"ffmpeg", "-v", "error", "-benchmark", "-f", "lavfi", "-i",
                                     "color=c=gray:s=1920x1080:r=25:d=4,format=rgba", "-vf", "hflip", "-threads",
                                     "8", "-f", "null", "-"});
        if (r.exitCode != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    state.counters["frames"] = 100;
    state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight * 100 * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegHflip)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The run-mode test chain (fliph, geommatrix, convolution5x5, lgg) per render.
void runChain(benchmark::State& state, int mode)
{
    gil_pipeline* p = gil_pipeline_initialize(mode, nullptr, nullptr, nullptr);
    for (int type : {GIL_FILTER_FLIPH, GIL_FILTER_GEOMMATRIX, GIL_FILTER_CONVOLUTION5X5, GIL_FILTER_LGG})
        gil_pipeline_filter_push_back(p, type, nullptr);
    gil_pipeline_filter_compile(p);
    gil_image* in = makeImage(GIL_FORMAT_8);
    gil_image* out = makeImage(GIL_FORMAT_8);
    for (auto _ : state)
        gil_pipeline_render(p, in, out);
    gil_image_destroy(in);
    gil_image_destroy(out);
    gil_pipeline_destroy(p);
}

void BM_RunmodeChainCpu(benchmark::State& s) { runChain(s, GIL_RUNMODE_CPU); }
void BM_RunmodeChainGpu(benchmark::State& s) { runChain(s, GIL_RUNMODE_GPU); }
BENCHMARK(BM_RunmodeChainCpu)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunmodeChainGpu)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

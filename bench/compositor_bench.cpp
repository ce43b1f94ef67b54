// The compositor's hot paths beside their anchors: the row blend against
// memcpy of the same bytes, a synchronous composite of four 1080p layers on
// eight CPU workers and on the GPU (llvmpipe here) against ffmpeg's overlay
// of the same frames, and the asynchronous assembly's frame rate against the
// synchronous composite of the same frames.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../engine/render/tests/compositor_fakes.h"
#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "engine/render/stereo_kernels.h"
#include "gpu_child.h"
#include "testsupport/testsupport.h"

namespace {

// Measures the blend kernel alone, then whole composites of the four layers that fourLayers
// describes, each next to an anchor doing comparable work. compositeSeconds does the synchronous
// work for the CPU benchmarks and for the GPU child, and times only the composite and the
// read-back. BM_CompositeGpu gets its figure from a child process in which BM_GpuChildInternal
// prints a mean. BM_AssemblyFrames instead drives the running assembly with 20 frames and divides
// the elapsed time by that number.
constexpr uint32_t kWidth = 1920, kHeight = 1080;

// The sizes are passed on to ffmpeg from here, but the positions and the opacity of 0.5 are
// written again by hand in the filter string of BM_FfmpegOverlay. A change to either must be made
// in both, or the two no longer composite the same picture.
std::vector<comptest::Layer> fourLayers() {
    comptest::Layer full{kWidth, kHeight};
    comptest::Layer half{kWidth / 2, kHeight / 2, 480, 270};
    comptest::Layer faded{kWidth / 2, kHeight / 2, 100, 100, 0.5};
    comptest::Layer alpha{kWidth / 2, kHeight / 2, 900, 500, 1.0, true, 128};
    // The full frame is not the output's own layout (it blends), so every
    // layer costs a blend as in ffmpeg's chain.
    full.opacity = 0.999;
    return {full, half, faded, alpha};
}

void BM_BlendRowOver(benchmark::State& state) {
    const bool sourceAlpha = state.range(0) != 0;
    std::vector<uint8_t> source(size_t(kWidth) * kHeight * 4, 180), destination(source.size(), 60);
    // Sets only the alpha bytes, cut to 8 bits: the first pixels get 21, 49 and 77, and the series
    // repeats every 64 pixels. The run with source alpha therefore meets many different alphas,
    // not one constant.
    for (size_t i = 3; i < source.size(); i += 4) source[i] = uint8_t(i * 7);
    for (auto _ : state) {
        // The destination is not reset between iterations, so each pass blends over the result of
        // the last. A reset would add a copy to the time measured.
        for (uint32_t row = 0; row < kHeight; ++row)
            blendRowOver(&source[size_t(row) * kWidth * 4], &destination[size_t(row) * kWidth * 4], kWidth, kWidth, 0.5,
                         0, sourceAlpha);
        benchmark::DoNotOptimize(destination.data());
    }
    // Each iteration counts the 8,294,400 source bytes once, as BM_MemcpyRows does, so the two
    // rates can be compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_BlendRowOver)->Arg(0)->Arg(1)->Name("blendRowOver 1080p opacity 0.5 (arg: source alpha)");

void BM_MemcpyRows(benchmark::State& state) {
    std::vector<uint8_t> source(size_t(kWidth) * kHeight * 4, 180), destination(source.size(), 60);
    for (auto _ : state) {
        // Copies one row per call, so the memory is walked in the same steps as in the blend.
        for (uint32_t row = 0; row < kHeight; ++row)
            std::memcpy(&destination[size_t(row) * kWidth * 4], &source[size_t(row) * kWidth * 4], kWidth * 4);
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_MemcpyRows)->Name("anchor: memcpy of the same rows");

// Seconds per synchronous composite of the four layers, in the run mode the
// process has.
double compositeSeconds(int frames) {
    comptest::FakeRenderer renderer;
    TRMediaPlayerCompositorManager stage(&renderer, &renderer);
    double total = 0;
    for (int i = 0; i < frames; ++i) {
        // The layers' render info and the result set are made anew for each frame, before the
        // clock starts.
        auto info = comptest::renderInfo(renderer.pool, kWidth, kHeight, fourLayers());
        TRMediaPlayerImageSetAsyncPipeline set;
        const auto start = std::chrono::steady_clock::now();
        stage.compositeRenderInfo(info.get(), &set);
        // The count comes first because operator[] on a missing key would insert a null pointer,
        // which would then be followed. The read-back lies inside the timed part, so a GPU figure
        // covers pixels that the CPU can use.
        if (set.images.count(8) && !set.images[8]->isCpuCurrent()) set.images[8]->downloadFromGPU();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Hands the images back to the pool after the clock has stopped and before the next frame
        // asks for its own.
        renderer.pool.releaseImageSet(&set);
    }
    // The number of frames must be at least 1, as 0 would give 0 / 0, which is NaN.
    return total / frames;
}

void BM_CompositeCpu(benchmark::State& state) {
    gil_set_runmode(GIL_RUNMODE_CPU);
    // Each iteration makes a new renderer and manager for its single frame, untimed. BM_SyncFrames
    // instead sends five frames through one manager.
    for (auto _ : state) state.SetIterationTime(compositeSeconds(1));
}
BENCHMARK(BM_CompositeCpu)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Name("composite four 1080p layers, 8 CPU workers (includes the download on GPU)");

// The GPU run mode is fixed per process: a child of this program measures it.
void BM_CompositeGpu(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        // A successful child leaves a value above zero, so it is started once and the other
        // iterations repeat its mean.
        if (seconds == 0) {
            seconds = gpuChildSeconds("KZ_COMPOSITOR_BENCH_GPU_CHILD");
            if (seconds <= 0) {
                state.SkipWithError("no GPU child result");
                return;
            }
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_CompositeGpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)
    ->Name("composite four 1080p layers on the GPU, with the read-back (mean of 5 in a child)");

// ffmpeg's overlay chain over the same four raw frames (process start included).
void BM_FfmpegOverlay(benchmark::State& state) {
    if (!kztest::haveProgram("ffmpeg")) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    kztest::TempDir dir;
    comptest::FakeRenderer renderer;
    const std::vector<comptest::Layer> layers = fourLayers();
    for (size_t i = 0; i < layers.size(); ++i) {
        TRMediaPlayerImageAsyncPipeline* image =
            comptest::poolImage(renderer.pool, layers[i].width, layers[i].height, unsigned(i + 1), layers[i].alpha);
        // The size is passed explicitly because pixel data can contain zero bytes, at which a
        // plain C string would end.
        kztest::writeFile(dir.file(std::to_string(i) + ".raw"),
                          std::string(static_cast<const char*>(image->getPixelData()), size_t(image->getPixelDataSize())));
        renderer.pool.releaseImage(image);
    }
    // The -y lets every iteration after the first overwrite out.raw; without it ffmpeg would
    // refuse the existing file.
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-benchmark"};
    // The order of the inputs fixes their numbers in the filter string: layer i becomes stream
    // [i].
    for (size_t i = 0; i < layers.size(); ++i)
        for (const std::string& a : {std::string("-f"), std::string("rawvideo"), std::string("-pix_fmt"),
                                     std::string("bgra"), std::string("-s"),
                                     std::to_string(layers[i].width) + "x" + std::to_string(layers[i].height), std::string("-i"),
                                     dir.file(std::to_string(i) + ".raw")})
            argv.push_back(a);
    // Stream 2 first has its alpha scaled by 0.5. Then stream 1 goes over stream 0 at 480,270, the
    // faded one over that at 100,100, and stream 3 on top at 900,500, which follows the order of
    // fourLayers.
    argv.insert(argv.end(), {"-filter_complex",
                             "[2]colorchannelmixer=aa=0.5[f];[0][1]overlay=480:270:format=rgb[a];"
                             "[a][f]overlay=100:100:format=rgb[b];[b][3]overlay=900:500:format=rgb",
                             "-f", "rawvideo", "-pix_fmt", "bgra", dir.file("out.raw")});
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const kztest::CommandResult r = kztest::runCommand(argv);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (r.exitCode != 0) {
            state.SkipWithError(r.output.c_str());
            return;
        }
    }
}
BENCHMARK(BM_FfmpegOverlay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)
    ->Name("anchor: ffmpeg -filter_complex three overlays (includes a process start)");

// Frames through the running assembly: all images submitted, then waited for.
void BM_AssemblyFrames(benchmark::State& state) {
    gil_set_runmode(GIL_RUNMODE_CPU);
    const uint32_t frames = 20;
    for (auto _ : state) {
        // Each iteration sets up an assembly of its own. The size and the layers are set before
        // the frames are made, and both parts are started before anything is submitted.
        comptest::AssemblyRenderer r;
        r.width = kWidth;
        r.height = kHeight;
        r.layers = fourLayers();
        r.pipelineDispatcher.start();
        r.compositor.start();
        r.makeFrames(frames);
        // The 20 * 4 = 80 images are collected before the clock starts, so that looking them up is
        // not timed.
        std::vector<TRMediaPlayerImageAsyncPipeline*> images;
        for (uint32_t f = 0; f < frames; ++f)
            for (size_t i = 0; i < r.layers.size(); ++i) images.push_back(r.nodeImage(f, i));
        const auto start = std::chrono::steady_clock::now();
        for (TRMediaPlayerImageAsyncPipeline* image : images) r.submit(image);
        // The clock stops after the wait for the last frame, number 19. A run of 2 s would be
        // reported as 2 / 20 = 100 ms per frame.
        kztest::eventually([&] { return r.finishedFrame(frames - 1); }, 120000);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                               frames);
    }
}
BENCHMARK(BM_AssemblyFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)
    ->Name("asynchronous assembly, per frame of four 1080p layers");

void BM_SyncFrames(benchmark::State& state) {
    gil_set_runmode(GIL_RUNMODE_CPU);
    // compositeSeconds already returns a mean over its five frames, so this is a time per frame
    // like that of BM_AssemblyFrames.
    for (auto _ : state) state.SetIterationTime(compositeSeconds(5));
}
BENCHMARK(BM_SyncFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)
    ->Name("anchor: synchronous composite of the same frames");

// The GPU child's part (run by BM_CompositeGpu in a process of its own):
// prints the mean seconds of five composites.
void BM_GpuChildInternal(benchmark::State& state) {
    if (!std::getenv("KZ_COMPOSITOR_BENCH_GPU_CHILD") || !TRMediaPlayerGLContext::getInstance()->isGPU()) {
        state.SkipWithError("runs only as the GPU benchmark's child");
        return;
    }
    // A first composite whose time is dropped, so that one-time work in this process does not fall
    // into the mean.
    compositeSeconds(1);
    const double seconds = compositeSeconds(5);
    std::printf("seconds %.6f\n", seconds);
    std::fflush(stdout);
    for (auto _ : state) state.SetIterationTime(seconds);
}
BENCHMARK(BM_GpuChildInternal)->UseManualTime()->Iterations(1)->Name("internal: GPU child");

}  // namespace

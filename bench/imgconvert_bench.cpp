// The processor scalers beside ffmpeg's swscale on the same raw frame:
// Lanczos 3840x2160 -> 1920x1080 and bilinear 1920x1080 -> 1280x720 in
// Mpixel/s of destination, by thread count (the ffmpeg runs include a
// process start and the raw read, so they are an upper bound on its time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "engine/render/lib-imgconvert/image_scaler.h"
#include "testsupport/testsupport.h"

namespace {

std::vector<uint8_t> noisyFrame(int width, int height) {
    std::vector<uint8_t> px(size_t(width) * height * 4);
    std::mt19937 rng(7);
    for (auto& b : px)
        b = static_cast<uint8_t>(rng());
    return px;
}

void BM_Lanczos(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const auto src = noisyFrame(3840, 2160);
    std::vector<uint8_t> dst(size_t(1920) * 1080 * 4);
    imgconvert::CMemAlloc alloc;
    imgconvert::CImageScaler scaler(&alloc, threads);
    for (auto _ : state)
        scaler.scaleLanczos(src.data(), 3840, 2160, 3840 * 4, dst.data(), 1920, 1080, 1920 * 4);
    state.counters["Mpixel/s"] = benchmark::Counter(1920.0 * 1080 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Lanczos)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Name("Lanczos 3840x2160 to 1920x1080 (arg: threads)");

void BM_Bilinear(benchmark::State& state) {
    const auto src = noisyFrame(1920, 1080);
    std::vector<uint8_t> dst(size_t(1280) * 720 * 4);
    for (auto _ : state)
        imgconvert::scaleBilinear(nullptr, src.data(), 1920, 1080, 1920 * 4, dst.data(), 1280, 720, 1280 * 4, false,
                                  false);
    state.counters["Mpixel/s"] = benchmark::Counter(1280.0 * 720 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Bilinear)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Name("bilinear 1920x1080 to 1280x720 (always two threads)");

// ffmpeg scaling the same frame read as rawvideo; the whole run is timed.
void BM_FfmpegScale(benchmark::State& state, int sw, int sh, int dw, int dh, const char* flags) {
    if (!kztest::haveProgram("ffmpeg")) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    kztest::TempDir dir;
    const auto src = noisyFrame(sw, sh);
    kztest::writeFile(dir.file("in.raw"), std::string(src.begin(), src.end()));
    const std::string size = std::to_string(sw) + "x" + std::to_string(sh);
    const std::string filter = "scale=" + std::to_string(dw) + ":" + std::to_string(dh) + ":flags=" + flags;
    const std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-benchmark", "-f", "rawvideo", "-pix_fmt",
                                           "bgra", "-s", size, "-i", dir.file("in.raw"), "-vf", filter,
                                           "-filter_threads", std::to_string(state.range(0)), "-pix_fmt", "bgra",
                                           "-f", "null", "-"};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const kztest::CommandResult r = kztest::runCommand(argv);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (r.exitCode != 0) {
            state.SkipWithError(r.output.c_str());
            return;
        }
    }
    state.counters["Mpixel/s"] = benchmark::Counter(double(dw) * dh / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_FfmpegScale, lanczos, 3840, 2160, 1920, 1080, "lanczos")
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond)
    ->Name("anchor: ffmpeg scale lanczos 3840x2160 to 1920x1080 (arg: filter threads; process start included)");
BENCHMARK_CAPTURE(BM_FfmpegScale, bilinear, 1920, 1080, 1280, 720, "bilinear")
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond)
    ->Name("anchor: ffmpeg scale bilinear 1920x1080 to 1280x720 (arg: filter threads; process start included)");

}  // namespace

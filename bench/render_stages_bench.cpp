// The converter's band workers and the finisher's CPU anaglyph on 1080p
// frames beside ffmpeg doing the same conversion (whole run timed, process
// start and raw read included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "engine/gil/gil.h"
#include "engine/render/converter.h"
#include "engine/render/finisher.h"
#include "engine/render/stage/image_manager.h"
#include "testsupport/testsupport.h"

namespace {

// Initialising this constant switches to CPU mode before main starts, and so before any benchmark
// runs. The constant is true whatever the call returns.
const bool g_benchCpuMode = gil_set_runmode(GIL_RUNMODE_CPU) == 0 || true;

// The least a finisher needs from its renderer: an image pool. There are no sample buffers, and a
// delivered frame is answered with a failure.
class BenchRenderer : public TRMediaPlayerFinisherRendererInterface {
public:
    BenchRenderer() : pool(this) { pool.maxPooledImages = 16; }
    bool isSetUp() const override { return true; }
    TRMediaPlayerImageManager* getImageManager() override { return &pool; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return nullptr; }
    TRStatus deliverFrame(uint32_t, TRMediaPlayerImageSetAsyncPipeline*) override { return kTRFailed; }
    TRMediaPlayerImageManager pool;
};

// Fills the whole pixel buffer with the low bytes of a seeded generator, so every run works on the
// same picture.
void fillNoise(TRMediaPlayerImage& image, unsigned seed) {
    void* p = nullptr;
    image.getPixelsForWriting(&p, nullptr);
    std::mt19937 rng(seed);
    auto* b = static_cast<uint8_t*>(p);
    for (int64_t i = 0; i < image.getPixelDataSize(); ++i) b[i] = uint8_t(rng());
}

void BM_Convert420(benchmark::State& state) {
    TRMediaPlayerImage source, destination;
    source.configureSquarePixels(1920, 1080, 11, 8, 0);
    fillNoise(source, 1);
    destination.configureSquarePixels(1920, 1080, 6, 8, 1);
    // Built before the loop, so creating the workers isn't part of the time.
    TRMediaPlayerConverterWorkers workers(4);
    for (auto _ : state) workers.convert(&source, &destination);
}
BENCHMARK(BM_Convert420)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Name("converter 1080p 4:2:0 to BGRA, 4 band workers");

void BM_Anaglyph(benchmark::State& state) {
    BenchRenderer renderer;
    TRMediaPlayerFinisherManager finisher(&renderer);
    TRMediaPlayerImageAsyncPipeline left, right, output;
    for (auto* image : {&left, &right, &output}) image->configureSquarePixels(1920, 1080, 6, 8, 1);
    fillNoise(left, 1);
    fillNoise(right, 2);
    TRMediaPlayerImageSetAsyncPipeline set;
    // Keys 8 and 16 hold the two noise pictures, key 32 the image for the result.
    set.images = {{8, &left}, {16, &right}, {32, &output}};
    for (auto _ : state) finisher.finishSync(&set);
    // The images are locals of this function, so the set is emptied before its destructor runs and
    // finds none of them.
    set.images.clear();
}
BENCHMARK(BM_Anaglyph)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Name("finisher red/cyan anaglyph of a 1080p pair, 4 workers");

void BM_Ffmpeg(benchmark::State& state, const char* inFormat, int inWidth, const char* filter) {
    if (!kztest::haveProgram("ffmpeg")) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    kztest::TempDir dir;
    // One 4:2:0 frame is 3,110,400 bytes, and a 3840 wide BGRA pair 16,588,800. The 4:2:0 size is
    // fixed at a width of 1920, so inWidth has to be 1920 for that format.
    const size_t bytes = std::string(inFormat) == "yuv420p" ? size_t(1920) * 1080 * 3 / 2 : size_t(inWidth) * 1080 * 4;
    std::string raw(bytes, '\0');
    std::mt19937 rng(3);
    for (auto& c : raw) c = char(rng());
    kztest::writeFile(dir.file("in.raw"), raw);
    // The null output discards the result, so neither encoding nor writing a file adds to the
    // time.
    const std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", inFormat, "-s",
                                           std::to_string(inWidth) + "x1080", "-i", dir.file("in.raw"), "-vf", filter,
                                           "-filter_threads", "4", "-f", "null", "-"};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const kztest::CommandResult r = kztest::runCommand(argv);
        // The work happens in a child process, so its wall time is measured here and handed over
        // by hand. This only counts together with UseManualTime at the registration.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (r.exitCode != 0) {
            // What the command printed becomes the reason shown for the skip.
            state.SkipWithError(r.output.c_str());
            return;
        }
    }
}
BENCHMARK_CAPTURE(BM_Ffmpeg, convert, "yuv420p", 1920, "format=bgra")
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond)
    ->Name("anchor: ffmpeg format=bgra of a 1080p 4:2:0 frame, 4 filter threads (process start included)");
// The input is 3840 wide because both 1920 wide eyes lie side by side in one frame.
BENCHMARK_CAPTURE(BM_Ffmpeg, anaglyph, "bgra", 3840, "stereo3d=sbsl:arcc")
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond)
    ->Name("anchor: ffmpeg stereo3d=sbsl:arcc of a 1080p pair, 4 filter threads (process start included)");

}  // namespace

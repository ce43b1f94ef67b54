// The scaler stage's scale and turn of a 1080p image on the GPU (the matrix
// filter; upload included, the result left on the GPU or downloaded) beside
// the same step on the CPU (bilinear for previews, Lanczos for exports; a
// plain quarter turn is a rotation in place). On a machine without a GPU the
// GPU figures are those of the software renderer.
#include <benchmark/benchmark.h>

#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "engine/render/image_scaler.h"
#include "engine/render/stage/image_manager.h"

namespace {

const bool g_benchGpuMode = gil_set_runmode(GIL_RUNMODE_GPU) == 0 || true;

class ScalerBenchRenderer : public TRMediaPlayerScalerRendererInterface {
public:
    ScalerBenchRenderer() : pool(this) { pool.maxPooledImages = 8; }
    bool isSetUp() const override { return true; }
    TRMediaPlayerImageManager* getImageManager() override { return &pool; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return nullptr; }
    TRStatus routeScaledImage(TRMediaPlayerImageAsyncPipeline*) override { return kTRFailed; }
    TRMediaPlayerImageManager pool;
};

// Each round scales a fresh 1920 x 1080 pool image (pooled after the first
// rounds, as in a running stage) and hands the result back to the pool.
void scaleRounds(benchmark::State& state, bool gpu, int32_t mode, double scale, bool download) {
    if (gpu && !TRMediaPlayerGLContext::getInstance()->isGPU()) {
        state.SkipWithError("no GPU context");
        return;
    }
    ScalerBenchRenderer renderer;
    TRMediaPlayerScalerTools tools(mode);
    auto round = [&]() {
        TRMediaPlayerImageAsyncPipeline* image = nullptr;
        if (renderer.pool.acquireImageChecked(&image, 1920, 1080) != kTROk || !image ||
            image->configureSquarePixels(1920, 1080, 6, 8, 1) != kTROk) {
            state.SkipWithError("no pool image");
            return false;
        }
        const bool done = scaleAndTurn(&renderer, &tools, gpu, scale, scale, 1, &image) == kTROk;
        if (done && download && image->getGPUTexture()) image->downloadFromGPU();
        renderer.pool.releaseImage(image);
        if (!done) state.SkipWithError("scale and turn failed");
        return done;
    };
    // The first round builds the pipeline and fills the pool.
    if (!round()) return;
    for (auto _ : state)
        if (!round()) return;
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}

void BM_GpuScaleTurn(benchmark::State& state, double scale, bool download) {
    scaleRounds(state, true, kTRRenderModePreview, scale, download);
}
void BM_CpuScaleTurn(benchmark::State& state, int32_t mode, double scale) {
    scaleRounds(state, false, mode, scale, false);
}

BENCHMARK_CAPTURE(BM_GpuScaleTurn, turn, 1.0, false)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Name("GPU quarter turn of 1080p, result on the GPU");
BENCHMARK_CAPTURE(BM_GpuScaleTurn, turnDownload, 1.0, true)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Name("GPU quarter turn of 1080p, result downloaded");
BENCHMARK_CAPTURE(BM_GpuScaleTurn, half, 0.5, false)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Name("GPU 1080p at 0.5 with a quarter turn, result on the GPU");
BENCHMARK_CAPTURE(BM_CpuScaleTurn, turn, kTRRenderModePreview, 1.0)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Name("CPU quarter turn of 1080p (in place)");
BENCHMARK_CAPTURE(BM_CpuScaleTurn, bilinear, kTRRenderModePreview, 0.5)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Name("CPU 1080p at 0.5 with a quarter turn, bilinear");
BENCHMARK_CAPTURE(BM_CpuScaleTurn, lanczos, kTRRenderModeFinal, 0.5)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Name("CPU 1080p at 0.5 with a quarter turn, Lanczos");

}  // namespace

// One thumbnail per frame as the thumbnail thread makes it (render on the
// shared controller, copy into a 32-bit RGB image, JPEG in Base64 for the
// page), beside ffmpeg making a 300x150 JPEG of the same frame (process start
// included) and beside decoding that frame alone with the engine's importer;
// the JPEG of a finished thumbnail alone shows the page's share.
// The frames step through the 10-second 1080p clip the way a thumbnail strip
// does, far enough apart that each one is a seek.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <chrono>

#include "engine/gil/gil_image.h"
#include "engine/import/h26x_importer.h"
#include "engine/import/sample_buffer_pipeline.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "hd_clip.h"
#include "lib-desktop-veduviruvuz/app_thumbnail_playlist_thread.h"
#include "lib-desktop-veduviruvuz/thumbnail_playlist.h"

namespace {

constexpr uint32_t kStride = 37;  // frames between two thumbnails (prime to the clip's 250)

uint32_t nextFrame(uint32_t* i) { return (*i)++ * kStride % kzbench::kClipFrames; }

void ensureApplication() {
    static int argc = 1;
    static char name[] = "thumbnail_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

void BM_Thumbnail300x150(benchmark::State& state) {
    const std::string& clip = kzbench::hdClipPath();
    if (clip.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    ensureApplication();
    std::unique_ptr<ThumbnailPlaylist> list = ThumbnailPlaylist::fromMediaFile(clip, 300, 150);
    if (!list) return state.SkipWithError("no thumbnail play list");
    uint32_t i = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        QImage image;
        if (!list->renderFrame(int(nextFrame(&i)), &image)) return state.SkipWithError("render failed");
        bytes += size_t(thumbnailJpegBase64(image).size());
    }
    state.counters["base64 bytes"] = double(bytes) / double(state.iterations());
    list.reset();
    releaseThumbnailRenderController();
}

void BM_FfmpegThumbnail300x150(benchmark::State& state) {
    const std::string& clip = kzbench::hdClipPath();
    if (clip.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    kztest::TempDir dir;
    uint32_t i = 0;
    for (auto _ : state) {
        const std::string at = std::to_string(double(nextFrame(&i)) / 25.0);
        const auto start = std::chrono::steady_clock::now();
        const kztest::CommandResult r = kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-ss", at, "-i", clip,
                                                            "-frames:v", "1", "-s", "300x150", dir.file("t.jpg")});
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (r.exitCode != 0) return state.SkipWithError("ffmpeg failed");
    }
}

// The Base64 JPEG of one rendered 1080p thumbnail alone: the page's share of the cost.
void BM_ThumbnailJpegOnly(benchmark::State& state) {
    const std::string& clip = kzbench::hdClipPath();
    if (clip.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    ensureApplication();
    std::unique_ptr<ThumbnailPlaylist> list = ThumbnailPlaylist::fromMediaFile(clip, 300, 150);
    QImage image;
    if (!list || !list->renderFrame(100, &image)) return state.SkipWithError("render failed");
    for (auto _ : state) benchmark::DoNotOptimize(thumbnailJpegBase64(image).size());
    list.reset();
    releaseThumbnailRenderController();
}

// The frame decoded into B, G, R, A (the renderer's decode format), nothing more.
void BM_DecodeFrameOnly(benchmark::State& state) {
    const std::string& clip = kzbench::hdClipPath();
    if (clip.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    TRMediaPlayerImageManager images(nullptr);
    TRMediaPlayerSampleBufferManager buffers;
    TRMediaPlayerImporterH264MediaFoundationPseudoSync importer(&images, &buffers, "b", clip, 2, 1);
    uint32_t i = 0;
    for (auto _ : state) {
        TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync node;
        node.sourceFrameIndex = nextFrame(&i);
        importer.requestFrame(&node, 6, 0, 8, 1, false);
        if (importer.waitForFrame() != kTROk) return state.SkipWithError("frame failed");
        images.releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(node.leftEyeImage.release()));
    }
}

}  // namespace

BENCHMARK(BM_Thumbnail300x150)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();
BENCHMARK(BM_FfmpegThumbnail300x150)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_ThumbnailJpegOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeFrameOnly)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

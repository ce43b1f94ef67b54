// The generating stages per 1080p frame: a two-line 96 px title at full and
// quarter size beside ffmpeg's drawtext on a black frame (a process start per
// run, so per frame over a run of frames); a gauge overlay drawn and reused
// from the cache beside memcpy of the frame (the recording overlay engine
// draws almost nothing, so this is the stage's own cost); solid-colour frames
// beside memset of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/entries/telemetry_entry.h"
#include "engine/render/pipeline/solid_color_generator.h"
#include "engine/render/pipeline/telemetry_renderer.h"
#include "engine/render/pipeline/title_generator.h"
#include "pipeline_fakes.h"
#include "telemetry/gauges/fakes/fake_overlay_engine.h"
#include "testsupport/testsupport.h"

namespace {

using namespace pipelinetest;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const uint32_t kWidth = 1920, kHeight = 1080;

template <class Node>
Node* addSyncNode(TRMediaPlayerPlayListRenderInfoVisual* info) {
    auto node = std::make_unique<Node>();
    Node* raw = node.get();
    NodePtr owned = std::move(node);
    info->addNode(owned, true);
    return raw;
}

void BM_TitleFrame(benchmark::State& state) {
    FakePipeline p;
    TRMediaPlayerTitleGeneratorManager titles(&p);
    TRMediaPlayerPlayListRenderInfoVisualSync info;
    info.width = kWidth;
    info.height = kHeight;
    info.decodeResolution = int32_t(state.range(0));
    auto* node = addSyncNode<TRMediaPlayerPlayListRenderInfoVisualNodeTitleSync>(&info);
    node->text = "Kavex Zuno\nSummer 2026";
    node->style.setFontName(kFont);
    node->style.setHeight(96);
    node->style.setDrawDropShadow(false);
    node->originX = 200;
    node->originY = 400;
    for (auto _ : state) {
        if (titles.renderSync(&info) != kTROk) state.SkipWithError("title not drawn");
        p.pool.releaseNodeImages(&info);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TitleFrame)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// ffmpeg draws the same text on 50 black 1080p frames; the time is per frame.
void BM_FfmpegDrawtextFrame(benchmark::State& state) {
    const int frames = 50;
    const std::vector<std::string> command = {
        "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=black:s=1920x1080", "-frames:v", std::to_string(frames),
        "-vf", std::string("drawtext=fontfile=") + kFont + ":fontsize=96:fontcolor=white:x=200:y=400:text=Kavex Zuno",
        "-f", "null", "-"};
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        if (kztest::runCommand(command).exitCode != 0) state.SkipWithError("ffmpeg failed");
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / frames);
    }
}
BENCHMARK(BM_FfmpegDrawtextFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Drawn: every frame 300 ms after the last; reused: 40 ms after the drawing.
void BM_OverlayFrame(benchmark::State& state) {
    Kinetrax::FakeOverlayEngine engine;
    TRMediaPlayerTelemetryEntry entry;
    int32_t index = -1;
    entry.addDataFile("ride.csv", &index);
    FakePipeline p;
    TRMediaPlayerTelemetryRendererManager overlays(&p);
    overlays.playMode = 1;
    const bool reuse = state.range(0) != 0;
    TRMediaPlayerPlayListRenderInfoVisualSync info;
    info.width = kWidth;
    info.height = kHeight;
    info.decodeResolution = 1;
    auto* node = addSyncNode<TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlaySync>(&info);
    node->setTelemetryEntry(TRMediaPlayerTelemetryEntry::clone(&entry, true, false));
    node->telemetryRenderPoint = 1000;
    overlays.renderTelemetryNodes(&info);
    p.pool.releaseNodeImages(&info);
    // A reused drawing keeps its time, so 1040 stays inside its window.
    int32_t time = 1000;
    for (auto _ : state) {
        time = reuse ? 1040 : time + 300;
        node->telemetryRenderPoint = time;
        if (overlays.renderTelemetryNodes(&info) != kTROk) state.SkipWithError("overlay failed");
        p.pool.releaseNodeImages(&info);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OverlayFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint8_t> from(size_t(kWidth) * kHeight * 4, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

void BM_SolidColorFrame(benchmark::State& state) {
    FakePipeline p;
    TRMediaPlayerSolidColorGeneratorManager solids(&p);
    solids.initialised = 1;
    TRMediaPlayerPlayListRenderInfoVisualSync info;
    info.width = kWidth;
    info.height = kHeight;
    info.decodeResolution = 1;
    auto* node = addSyncNode<TRMediaPlayerPlayListRenderInfoVisualNodeSolidColorSync>(&info);
    node->red = 0.2, node->green = 0.4, node->blue = 0.6, node->alpha = 1.0;
    for (auto _ : state) {
        if (solids.generateSync(&info) != kTROk) state.SkipWithError("no colour");
        p.pool.releaseNodeImages(&info);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SolidColorFrame)->Unit(benchmark::kMicrosecond);

void BM_MemsetFrame(benchmark::State& state) {
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        std::memset(frame.data(), 0x5a, frame.size());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemsetFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

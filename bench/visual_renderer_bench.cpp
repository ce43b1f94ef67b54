// The visual renderer on a 10-second 1080p H.264 clip (blurred test pattern,
// BT.709), frames per second:
// - the export build rendering synchronously: the clip at half size placed
//   over a colour, and the clip at opacity 0.5 over a colour;
// - beside ffmpeg doing the same operations (-threads 1 and 2; the even mix
//   as blend's average mode, as fast as ffmpeg mixes two frames), and beside
//   ffmpeg decoding alone, the limit; the ratios are printed last;
// - the preview build's asynchronous pipeline at depth 5 on colour frames
//   (the clip's codec has no asynchronous importer, so its frames would
//   never finish there);
// - runStagesSync per 1080p colour frame beside the stages' own work on the
//   same render description (solid colour, compositor, finisher).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/entries/entry.h"
#include "engine/entries/entry_solid_color.h"
#include "engine/entries/entry_video.h"
#include "engine/gil/gil_runmode.h"
#include "engine/import/decode_runtime.h"
#include "engine/import/gl_context.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list.h"
#include "engine/render/compositor.h"
#include "engine/render/finisher.h"
#include "engine/render/pipeline/solid_color_generator.h"
#include "engine/render/renderer_visual.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "testsupport/testsupport.h"

#include "hd_clip.h"

namespace {

using kzbench::BenchList;
using kzbench::kClipFrames;

const std::string& clipPath() { return kzbench::hdClipPath(); }

// Frames per second of each case, for the ratios.
std::map<std::string, double>& rates() {
    // The keys are the contract between the benchmarks that store a rate and BM_Ratios, which
    // rebuilds the same strings; a key changed on one side only is silently read as 0.
    static std::map<std::string, double> r;
    return r;
}

// Kind 0: the clip at half size at (480, 270) over red; 1: at opacity 0.5 over blue.
std::unique_ptr<BenchList> clipList(int kind) {
    auto list = std::make_unique<BenchList>();
    TRMediaPlayerPlayList::setFormat(list.get(), 1920, 1080, 1, 25, 48000, 1.0);
    // The colour lasts for the whole clip on track 0, so each rendered frame has a background to
    // mix with; the clip goes on track 1 above it.
    auto colour = TRMediaPlayerPlayListEntryVisualSolidColor::create(kind == 0 ? 1 : 0, 0, kind == 0 ? 0 : 1, 1.0,
                                                                     kClipFrames, 1, 25);
    list->InsertVisualEntry(colour.get(), 0, 0, false, nullptr);
    auto video = TRMediaPlayerPlayListEntryVisualVideo::create(clipPath());
    if (!video) return nullptr;
    // Automatic fitting is turned off so that the explicit scale and origin decide the placement:
    // 1920x1080 at 0.5 is 960x540, and 480 and 270 are half of the remaining width and height. The
    // first ffmpeg graph uses the same numbers.
    if (kind == 0) {
        video->setAutoFit(autoFitNone);
        video->setScalingFactors(0.5, 0.5);
        video->setOrigin(480, 270);
    } else {
        video->setOpacity(0.5);
    }
    list->InsertVisualEntry(video.get(), 1, 0, false, nullptr);
    // Runs after both inserts so the layout takes in both tracks. The second argument is
    // 4294967295, the largest uint32_t, so no frame number lies beyond it.
    list->UpdateTrackLayout(0, uint32_t(-1), true);
    return list;
}

void BM_ExportSync(benchmark::State& state) {
    if (clipPath().empty()) return state.SkipWithError("no clip");
    const int kind = int(state.range(0));
    auto list = clipList(kind);
    // Declared after the list so that it is destroyed first; it is given only a raw pointer to the
    // list.
    TRMediaPlayerRendererVisual renderer(TRMediaPlayerRendererVisual::kPurposeExport);
    renderer.setPlayList(list.get());
    renderer.setResolution(1);
    double total = 0;
    for (auto _ : state) {
        // The time is also taken by hand because the rate is needed later in BM_Ratios, outside
        // this benchmark's own report.
        const auto started = std::chrono::steady_clock::now();
        for (uint32_t f = 0; f < uint32_t(kClipFrames); ++f) {
            TRMediaPlayerImageSetAsyncPipeline set;
            if (renderer.renderFrame(f, &set) != kTROk) return state.SkipWithError("frame failed");
            // Each image set is handed back before the next frame is rendered, so the loop does
            // not gather 1080p images over the length of the clip.
            renderer.releaseImageSet(&set);
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    // Items are frames, so the items per second in the report read as frames per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * kClipFrames);
    if (total > 0) rates()["renderer ops " + std::to_string(kind)] = double(state.iterations()) * kClipFrames / total;
}

// ffmpeg's frames per second for a command over the clip.
double ffmpegRate(benchmark::State& state, const std::vector<std::string>& command) {
    // Each iteration is one complete run of the program, so its start-up and the opening of the
    // clip count towards the rate.
    double total = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        if (kztest::runCommand(command).exitCode != 0) state.SkipWithError("ffmpeg failed");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The benchmarks that call this are registered with UseManualTime, which reports only the
        // time handed over here.
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kClipFrames);
    return total > 0 ? double(state.iterations()) * kClipFrames / total : 0;
}

// Indexed by the same kind as clipList. The colour sources have no end of their own, so shortest=1
// stops the output with the clip. Averaging equals opacity 0.5 over an opaque colour: a red value
// of 200 over blue's 0 gives 100 either way.
const char* const kOps[] = {
    "color=red:s=1920x1080:r=25,format=bgra[c];[0]scale=in_color_matrix=bt709:in_range=tv,format=bgra,"
    "scale=960:540:flags=lanczos[s];[c][s]overlay=480:270:format=rgb:shortest=1,format=bgra",
    "color=blue:s=1920x1080:r=25,format=gbrap[c];[0]scale=in_color_matrix=bt709:in_range=tv,format=gbrap[v];"
    "[v][c]blend=all_mode=average:shortest=1,format=bgra"};

void BM_FfmpegOps(benchmark::State& state) {
    if (clipPath().empty()) return state.SkipWithError("no clip");
    const int kind = int(state.range(0));
    const std::string threads = std::to_string(state.range(1));
    // The thread count stands before -i and so applies to decoding the clip. The null output
    // discards the frames, which keeps encoding and disk writes out of the time.
    const double fps = ffmpegRate(state, {"ffmpeg", "-v", "error", "-threads", threads, "-i", clipPath(),
                                          "-filter_complex", kOps[kind], "-f", "null", "-"});
    rates()["ffmpeg ops " + std::to_string(kind) + " threads " + threads] = fps;
}

void BM_FfmpegDecode(benchmark::State& state) {
    if (clipPath().empty()) return state.SkipWithError("no clip");
    const std::string threads = std::to_string(state.range(0));
    rates()["ffmpeg decode threads " + threads] =
        ffmpegRate(state, {"ffmpeg", "-v", "error", "-threads", threads, "-i", clipPath(), "-f", "null", "-"});
}

// 1080p colour frames: a background and a colour at half size.
std::unique_ptr<BenchList> colourList(uint32_t frames) {
    auto list = std::make_unique<BenchList>();
    TRMediaPlayerPlayList::setFormat(list.get(), 1920, 1080, 1, 25, 48000, 1.0);
    // One entry per frame, its red running through 0, 0.25, 0.5, 0.75 and 1 and then starting
    // again, so neighbouring frames never share a background. Frame 3, which the two single-frame
    // benchmarks use, has red 0.75.
    for (uint32_t i = 0; i < frames; ++i) {
        auto c = TRMediaPlayerPlayListEntryVisualSolidColor::create((i % 5) / 4.0, 0.3, 0.6, 1.0, 1, 1, 25);
        list->InsertVisualEntry(c.get(), 0, i, false, nullptr);
    }
    auto half = TRMediaPlayerPlayListEntryVisualSolidColor::create(0.9, 0.9, 0.1, 1.0, frames, 1, 25);
    half->setAutoFit(autoFitNone);
    half->setScalingFactors(0.5, 0.5);
    half->setOrigin(480, 270);
    list->InsertVisualEntry(half.get(), 1, 0, false, nullptr);
    list->UpdateTrackLayout(0, uint32_t(-1), true);
    return list;
}

void BM_PreviewAsyncColour(benchmark::State& state) {
    clipPath();
    const uint32_t frames = 250;
    // Ten frames more than are taken, so that a pipeline of depth 5 still finds content ahead of
    // it when the last frame, 249, is collected.
    auto list = colourList(frames + 10);
    TRMediaPlayerRendererVisual renderer(TRMediaPlayerRendererVisual::kPurposePreview);
    renderer.setPlayList(list.get());
    renderer.setResolution(1);
    for (auto _ : state) {
        if (renderer.startPipeline(0, 5, 0) != kTROk) return state.SkipWithError("no start");
        // Frames are taken strictly in order, with a 200 microsecond sleep between checks while
        // one is not ready. Each set is released before the wait for the next, so this thread
        // holds one frame at a time.
        for (uint32_t f = 0; f < frames; ++f) {
            while (!renderer.hasReadyFrame(f)) std::this_thread::sleep_for(std::chrono::microseconds(200));
            TRMediaPlayerImageSetAsyncPipeline set;
            if (renderer.takeFrame(f, &set) != kTROk) return state.SkipWithError("take failed");
            renderer.releaseImageSet(&set);
        }
        // Stopped inside the loop because each iteration starts the pipeline anew; starting and
        // stopping are therefore part of the measured time.
        renderer.stopPipeline();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

void BM_RunStagesSyncColourFrame(benchmark::State& state) {
    clipPath();
    // The list and the frame number must stay the same as in BM_StagesOwnWorkColourFrame: the gap
    // between the two rows is what renderFrame costs on top of its stages.
    auto list = colourList(10);
    TRMediaPlayerRendererVisual renderer(TRMediaPlayerRendererVisual::kPurposeExport);
    renderer.setPlayList(list.get());
    renderer.setResolution(1);
    for (auto _ : state) {
        TRMediaPlayerImageSetAsyncPipeline set;
        if (renderer.renderFrame(3, &set) != kTROk) return state.SkipWithError("frame failed");
        renderer.releaseImageSet(&set);
    }
    state.SetItemsProcessed(state.iterations());
}

// The same frame's stages called directly: description, solid colours,
// scaler, compositor, finisher.
void BM_StagesOwnWorkColourFrame(benchmark::State& state) {
    clipPath();
    auto list = colourList(10);
    // Used here only as the owner of the stages. It gets no play list, because the render
    // description is asked of the list directly.
    TRMediaPlayerRendererVisual renderer(TRMediaPlayerRendererVisual::kPurposeExport);
    auto* solid = dynamic_cast<TRMediaPlayerSolidColorGeneratorManager*>(renderer.getSolidColorConsumer());
    auto* scaler = renderer.getImageScaler();
    for (auto _ : state) {
        TRMediaPlayerPlayListRenderInfoVisualSync info;
        list->GetRenderInfoVisual(3, &info, false, 1);
        // These fields are filled in by hand since renderFrame is not called here; they have to be
        // set before the first stage reads the description.
        info.decodeResolution = 1;
        info.rendererMode = 1;
        info.auxiliaryFormat = 8;
        TRMediaPlayerImageSetAsyncPipeline set;
        // The order is fixed by the data: the colours are generated into the description, scaled
        // there, composited from it into the image set, and the set is finished last. A stage runs
        // only if the one before it succeeded.
        TRStatus s = solid->generateSync(&info);
        if (s == kTROk) s = scaler->renderScaling(&info);
        if (s == kTROk) s = renderer.getCompositor()->compositeRenderInfo(&info, &set);
        if (s == kTROk) s = renderer.getFinisher()->finishSync(&set);
        if (s != kTROk) return state.SkipWithError("stage failed");
        // There are two things to release, the images attached to the description and the
        // composited set. Dropping either call would leave images held from every iteration.
        renderer.getImageManager()->releaseNodeImages(&info);
        renderer.releaseImageSet(&set);
    }
    state.SetItemsProcessed(state.iterations());
}

// Prints renderer / ffmpeg ratios from the runs above (benchmarks run in
// registration order).
void BM_Ratios(benchmark::State& state) {
    // The loop is empty but has to be there, as the library expects every benchmark to run through
    // its state; the printing stays outside the timing.
    for (auto _ : state) {
    }
    auto& r = rates();
    // Printed before the lookups below, because operator[] on the map adds missing keys with the
    // value 0 and those would show up as rates.
    for (const auto& entry : r) std::printf("%s: %.1f frames/s\n", entry.first.c_str(), entry.second);
    for (int kind = 0; kind < 2; ++kind) {
        const double ours = r["renderer ops " + std::to_string(kind)];
        for (const char* threads : {"1", "2"}) {
            const double ops = r["ffmpeg ops " + std::to_string(kind) + " threads " + threads];
            const double decode = r[std::string("ffmpeg decode threads ") + threads];
            // Rates of 0 stand for runs that were skipped or filtered out, and are kept from being
            // divisors. Above 1 the renderer is faster: 100 frames/s against ffmpeg's 80 prints
            // 1.25.
            if (ops > 0 && decode > 0)
                std::printf("ops %d: renderer / ffmpeg -threads %s = %.2f; renderer / decode alone = %.2f\n", kind,
                            threads, ours / ops, ours / decode);
        }
    }
}

}  // namespace

// The export and ffmpeg benchmarks must stay registered ahead of BM_Ratios, which only reads what
// they have stored.
BENCHMARK(BM_ExportSync)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// Each pair is the operation kind, then the thread count; BM_Ratios looks up exactly these four
// combinations.
BENCHMARK(BM_FfmpegOps)->Args({0, 1})->Args({0, 2})->Args({1, 1})->Args({1, 2})->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_FfmpegDecode)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PreviewAsyncColour)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RunStagesSyncColourFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StagesOwnWorkColourFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
// The fixed single iteration keeps the library from repeating the function to find an iteration
// count, which would print the table several times.
BENCHMARK(BM_Ratios)->Iterations(1);

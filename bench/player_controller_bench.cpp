// The player controller playing a 10-second 1080p H.264 list at speed 1 with
// the asynchronous pipeline at depth 5, onto an OpenGL visualizer over a
// 1920x1080 pbuffer view (llvmpipe), paced by the system timers:
// - presented frames per second and the wake-ups that dropped frames, beside
//   the list's own 25 frames a second (the real-time budget) and beside
//   ffmpeg decoding the clip alone (-threads 1 and 2, process start
//   included);
// - the sendCommandAndWait round trip through the command thread, beside a
//   bare mutex-and-condition round trip between two threads.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/entries/entry.h"
#include "engine/entries/entry_video.h"
#include "engine/gil/gil_runmode.h"
#include "engine/import/decode_runtime.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list.h"
#include "engine/render/player_controller.h"
#include "testsupport/testsupport.h"

#include "gl_playback.h"
#include "hd_clip.h"

namespace {

using kzbench::BenchList;
using kzbench::kClipFrames;

const std::string& clipPath() { return kzbench::hdClipPath(); }

void BM_PlaybackOfA1080pList(benchmark::State& state) {
    const std::string& clip = clipPath();
    if (clip.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    auto list = std::make_unique<BenchList>();
    TRMediaPlayerPlayList::setFormat(list.get(), 1920, 1080, 1, 25, 48000, 1.0);
    auto video = TRMediaPlayerPlayListEntryVisualVideo::create(clip);
    if (!video || list->InsertVisualEntry(video.get(), 0, 0, false, nullptr) != 0)
        return state.SkipWithError("the clip cannot be placed");
    list->UpdateTrackLayout(0, uint32_t(-1), true);

    kzbench::GlOutput out;
    if (!out.visualizer) return state.SkipWithError("no OpenGL visualizer");

    double presented = 0, dropped = 0, seconds = 0;
    for (auto _ : state) {
        const kzbench::PlayRun run = kzbench::playAtSpeed1(list.get(), out, 5);
        state.SetIterationTime(run.seconds);
        seconds += run.seconds;
        presented += double(run.presented);
        dropped += double(run.droppingWakeups);
    }
    const double runs = double(state.iterations());
    state.counters["presented_fps"] = presented / seconds;
    state.counters["list_fps"] = 25.0;
    state.counters["dropping_wakeups"] = dropped / runs;
    state.counters["frames"] = double(kClipFrames);
}
BENCHMARK(BM_PlaybackOfA1080pList)->Name("player: 10 s 1080p list at speed 1, depth 5, to a GL view")
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FfmpegDecodeAlone(benchmark::State& state) {
    const std::string& clip = clipPath();
    if (clip.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    double seconds = 0;
    for (auto _ : state) {
        const double s = kzbench::ffmpegDecodeSeconds(clip, int(state.range(0)));
        if (s < 0) return state.SkipWithError("ffmpeg failed");
        state.SetIterationTime(s);
        seconds += s;
    }
    state.counters["decoded_fps"] = double(kClipFrames) * double(state.iterations()) / seconds;
}
BENCHMARK(BM_FfmpegDecodeAlone)->Name("anchor: ffmpeg decode alone (arg: threads; process start included)")
    ->Arg(1)->Arg(2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SendCommandAndWait(benchmark::State& state) {
    TRMediaPlayerController c;
    for (auto _ : state) benchmark::DoNotOptimize(c.sendCommandAndWait(0));
}
BENCHMARK(BM_SendCommandAndWait)->Name("player: sendCommandAndWait round trip (stopped, rate 0)");

void BM_MutexConditionRoundTrip(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable posted, done;
    uint64_t asked = 0, answered = 0;
    bool running = true;
    std::thread server([&] {
        std::unique_lock<std::mutex> hold(lock);
        while (true) {
            posted.wait(hold, [&] { return !running || asked > answered; });
            if (!running) break;
            answered = asked;
            done.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> hold(lock);
        const uint64_t ticket = ++asked;
        posted.notify_one();
        done.wait(hold, [&] { return answered >= ticket; });
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        running = false;
    }
    posted.notify_all();
    server.join();
}
BENCHMARK(BM_MutexConditionRoundTrip)->Name("anchor: bare mutex-and-condition round trip between two threads");

}  // namespace

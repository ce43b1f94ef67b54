// The player controller playing 10 s camera clips (H.264 and HEVC, 1080p and
// 2160p, 30 and 60 frames a second, camera bit rates, a key frame every
// second) at speed 1 with the asynchronous pipeline at depth 5, onto an
// OpenGL visualizer over a 1920x1080 pbuffer view (llvmpipe), paced by the
// system timers. Each clip reports, from the swaps of the view:
// - due: frames whose time came after the one shown on opening;
// - presented: those drawn and swapped in; dropped: due - presented;
// - drift_frames: how far the presented clock fell behind the wall clock
//   from the first frame presented to the last (negative: ahead);
// - late_max_frames: the most it fell behind at any frame;
// - longest_skip: the most frames dropped in a row (drops evenly spread
//   keep it at the drop rate's own run length);
// beside ffmpeg decoding the same file alone at the player's decode thread
// count (process start included).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/entries/entry_video.h"
#include "engine/import/decode_runtime.h"
#include "testsupport/testsupport.h"

#include "gl_playback.h"
#include "hd_clip.h"

namespace {

using kzbench::BenchList;
using kzbench::Clock;

constexpr int kSeconds = 10;

struct Footage {
    const char* label;
    const char* encoder;
    const char* preset;  // the cheapest that keeps the camera's stream structure (B-frames, CABAC)
    int width;
    int height;
    int fps;
    int mbps;
};

constexpr Footage kFootage[] = {
    {"H.264 1080p30", "libx264", "veryfast", 1920, 1080, 30, 30},
    {"H.264 1080p60", "libx264", "veryfast", 1920, 1080, 60, 45},
    {"H.264 2160p30", "libx264", "veryfast", 3840, 2160, 30, 60},
    {"HEVC 1080p60", "libx265", "ultrafast", 1920, 1080, 60, 40},
    {"HEVC 2160p30", "libx265", "ultrafast", 3840, 2160, 30, 60},
};
constexpr int kFootageCount = int(sizeof kFootage / sizeof kFootage[0]);

// Made on first use and kept for the run; empty when ffmpeg failed.
const std::string& footagePath(int index) {
    static kztest::TempDir dir;
    static std::string paths[kFootageCount];
    static bool tried[kFootageCount] = {};
    kzbench::startEngineMedia();
    std::string& path = paths[index];
    if (tried[index]) return path;
    tried[index] = true;
    const Footage& f = kFootage[index];
    const std::string fps = std::to_string(f.fps), rate = std::to_string(f.mbps) + "M";
    path = dir.file("footage" + std::to_string(index) + ".mp4");
    // Temporal noise keeps the bits a camera spends on sensor detail: a clean
    // test pattern would reach the bit rate only with empty padding.
    std::vector<std::string> argv = {
        "ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
        "testsrc2=s=" + std::to_string(f.width) + "x" + std::to_string(f.height) + ":rate=" + fps +
            ",noise=alls=16:allf=t",
        "-frames:v", std::to_string(f.fps * kSeconds), "-c:v", f.encoder, "-preset", f.preset, "-b:v", rate,
        "-maxrate", rate, "-bufsize", rate, "-g", fps, "-keyint_min", fps, "-pix_fmt", "yuv420p", "-colorspace",
        "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"};
    if (std::string(f.encoder) == "libx265") {
        // hvc1, the parameter sets in the sample description, as cameras write it.
        argv.insert(argv.end(), {"-x265-params", "log-level=error:scenecut=0:open-gop=0", "-tag:v", "hvc1"});
    } else {
        argv.insert(argv.end(), {"-sc_threshold", "0"});
    }
    argv.push_back(path);
    if (kztest::runCommand(argv).exitCode != 0) path.clear();
    return path;
}

struct Tally {
    double due = 0, presented = 0, dropped = 0, drift = 0, lateMax = 0, startMs = 0, longestSkip = 0;
};

// The first swap of each frame past the opening one, in order: a frame swapped
// again (the clear at the stop) is not presented twice. The playhead may pass
// the end on the last wake-up, which draws the last frame.
Tally tally(const kzbench::PlayRun& run, uint32_t openedAt, uint32_t frames, double fps) {
    std::vector<kzbench::SwapStamp> shown;
    uint32_t last = openedAt;
    for (auto s : run.stamps) {
        s.frame = std::min(s.frame, frames - 1);
        if (s.frame <= last) continue;
        shown.push_back(s);
        last = s.frame;
    }
    Tally t;
    if (shown.empty()) {  // nothing drawn: every frame to the end was dropped
        t.due = t.dropped = double(frames - 1 - openedAt);
        return t;
    }
    t.due = double(last - openedAt);
    t.presented = double(shown.size());
    t.dropped = t.due - t.presented;
    auto behind = [&](const kzbench::SwapStamp& s) {
        return std::chrono::duration<double>(s.at - shown[0].at).count() * fps - double(s.frame - shown[0].frame);
    };
    for (const auto& s : shown) t.lateMax = std::max(t.lateMax, behind(s));
    uint32_t previous = openedAt;
    for (const auto& s : shown) {
        t.longestSkip = std::max(t.longestSkip, double(s.frame - previous - 1));
        previous = s.frame;
    }
    t.drift = behind(shown.back());
    t.startMs = std::chrono::duration<double, std::milli>(shown[0].at - run.started).count();
    return t;
}

void playFootage(benchmark::State& state, int index) {
    const Footage& f = kFootage[index];
    const std::string& clip = footagePath(index);
    if (clip.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    auto list = std::make_unique<BenchList>();
    TRMediaPlayerPlayList::setFormat(list.get(), uint32_t(f.width), uint32_t(f.height), 1, uint32_t(f.fps), 48000,
                                     1.0);
    auto video = TRMediaPlayerPlayListEntryVisualVideo::create(clip);
    if (!video || list->InsertVisualEntry(video.get(), 0, 0, false, nullptr) != 0)
        return state.SkipWithError("the clip cannot be placed");
    list->UpdateTrackLayout(0, uint32_t(-1), true);
    uint32_t frames = 0;
    if (list->GetNumPlayableFrames(&frames) != 0 || frames == 0) return state.SkipWithError("the list has no frames");
    kzbench::GlOutput out;
    if (!out.visualizer) return state.SkipWithError("no OpenGL visualizer");

    Tally sum;
    double wakeups = 0, counted = 0, late = 0, skippedAhead = 0;
    for (auto _ : state) {
        list->SetFrameIndexPlayheadLocation(0, false);
        const kzbench::PlayRun run = kzbench::playAtSpeed1(list.get(), out, 5, true, frames);
        if (!run.reachedEnd) return state.SkipWithError("playback did not reach the end within a minute");
        state.SetIterationTime(run.seconds);
        const Tally t = tally(run, 0, frames, f.fps);
        sum.due += t.due;
        sum.presented += t.presented;
        sum.dropped += t.dropped;
        sum.drift += t.drift;
        sum.lateMax = std::max(sum.lateMax, t.lateMax);
        sum.longestSkip = std::max(sum.longestSkip, t.longestSkip);
        sum.startMs += t.startMs;
        wakeups += run.droppingWakeups;
        late += double(run.late);
        skippedAhead += double(run.skippedAhead);
        counted += double(run.presented);
    }
    const double runs = double(state.iterations());
    state.counters["due"] = sum.due / runs;
    state.counters["presented"] = sum.presented / runs;
    state.counters["dropped"] = sum.dropped / runs;
    state.counters["drift_frames"] = sum.drift / runs;
    state.counters["late_max_frames"] = sum.lateMax;
    state.counters["longest_skip"] = sum.longestSkip;
    state.counters["first_frame_ms"] = sum.startMs / runs;
    // The controller's own counts, to check the view's against.
    state.counters["dropping_wakeups"] = wakeups / runs;
    state.counters["controller_presented"] = counted / runs;
    state.counters["late"] = late / runs;
    state.counters["skipped_ahead"] = skippedAhead / runs;
    state.counters["clip_frames"] = frames;
    state.counters["clip_mbps"] = double(std::filesystem::file_size(clip)) * 8e-6 / kSeconds;
}

void ffmpegDecodeFootage(benchmark::State& state, int index) {
    const std::string& clip = footagePath(index);
    if (clip.empty()) return state.SkipWithError("ffmpeg could not make the clip");
    // The importer's own thread count, so that both decode on as many threads.
    const int threads = decodeThreadCount();
    double seconds = 0;
    for (auto _ : state) {
        const double s = kzbench::ffmpegDecodeSeconds(clip, threads);
        if (s < 0) return state.SkipWithError("ffmpeg failed");
        state.SetIterationTime(s);
        seconds += s;
    }
    state.counters["decoded_fps"] = double(kFootage[index].fps * kSeconds) * double(state.iterations()) / seconds;
    state.counters["threads"] = threads;
}

[[maybe_unused]] const bool registered = [] {
    for (int i = 0; i < kFootageCount; ++i) {
        const std::string label = kFootage[i].label;
        benchmark::RegisterBenchmark(("player: " + label + " camera clip, 10 s at speed 1, depth 5, to a GL view").c_str(),
                                     playFootage, i)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            ("anchor: ffmpeg decode alone, " + label + " (player's decode threads; process start included)").c_str(),
            ffmpegDecodeFootage, i)
            ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace

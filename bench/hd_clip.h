#pragma once
// The 10-second 1080p H.264 clip (BT.709, 25 frames a second) that the render
// and playback benchmarks play, made once per process with ffmpeg, and the
// plain play list they put it in. Starts the engine's media services, the
// decode runtime and the CPU run mode with it.
#include <chrono>
#include <string>

#include "engine/entries/entry.h"
#include "engine/gil/gil_runmode.h"
#include "engine/import/decode_runtime.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list.h"
#include "testsupport/testsupport.h"

namespace kzbench {

constexpr int kClipFrames = 250;  // 10 s at 25 frames a second

class BenchList : public TRMediaPlayerPlayList {
public:
    uint32_t GetPlayListType() const override { return 99; }
};

// The engine's media services, the decode runtime and the CPU run mode, once.
inline void startEngineMedia() {
    static const bool started = [] {
        installEntryMediaServices();
        loadMediaFoundation();
        gil_set_runmode(GIL_RUNMODE_CPU);
        return true;
    }();
    (void)started;
}

// Seconds of `ffmpeg -threads N -i clip -f null -`, its start included; negative when it failed.
inline double ffmpegDecodeSeconds(const std::string& clip, int threads) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = kztest::runCommand(
        {"ffmpeg", "-v", "error", "-threads", std::to_string(threads), "-i", clip, "-f", "null", "-"});
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r.exitCode == 0 ? s : -1.0;
}

// Empty when ffmpeg could not make it.
inline const std::string& hdClipPath() {
    struct Clip {
        kztest::TempDir dir;
        std::string path;
    };
    static Clip* clip = [] {
        auto* c = new Clip;
        c->path = c->dir.file("clip.mp4");
        const auto r = kztest::runCommand(
            {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:rate=25,gblur=sigma=2",
             "-frames:v", std::to_string(kClipFrames), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
             "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
             "-video_track_timescale", "25", c->path});
        if (r.exitCode != 0) c->path.clear();
        startEngineMedia();
        return c;
    }();
    return clip->path;
}

}  // namespace kzbench

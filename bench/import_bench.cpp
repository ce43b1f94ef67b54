// Probing a 4K clip's video stream: getVideoFileProperties (the atom library
// reads the movie structure) beside running "ffprobe -show_streams" on the
// same file, which is what a caller without the engine would do.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/import/media_probe.h"
#include "testsupport/testsupport.h"

namespace {

// Two seconds of 3840x2160 H.264 at 29.97, made once.
const std::string& uhdClip() {
    static kztest::TempDir dir;
    static const std::string path = [] {
        const std::string p = dir.file("uhd.mp4");
        const kztest::CommandResult r = kztest::runCommand(
            {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=3840x2160:rate=30000/1001",
             "-frames:v", "60", "-c:v", "libx264", "-preset", "ultrafast", p});
        return r.exitCode == 0 ? p : std::string();
    }();
    return path;
}

void BM_GetVideoFileProperties4K(benchmark::State& state) {
    const std::string& path = uhdClip();
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    for (auto _ : state) {
        VideoFileProperties p;
        benchmark::DoNotOptimize(getVideoFileProperties(path, &p));
        benchmark::DoNotOptimize(p.frameCount);
    }
}
BENCHMARK(BM_GetVideoFileProperties4K)->Unit(benchmark::kMicrosecond);

void BM_FfprobeShowStreams4K(benchmark::State& state) {
    const std::string& path = uhdClip();
    if (path.empty() || !kztest::haveProgram("ffprobe")) {
        state.SkipWithError("no clip or no ffprobe");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(kztest::runCommand({"ffprobe", "-v", "error", "-show_streams", path}));
}
BENCHMARK(BM_FfprobeShowStreams4K)->Unit(benchmark::kMicrosecond);

}  // namespace

#pragma once
// The story benchmarks' material: ten 2-second 640x360 clips with sound, and
// ffprobe of each as their outside reference.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace kzbench {

inline std::vector<std::string> makeTenClips(kztest::TempDir& dir) {
    std::vector<std::string> clips;
    for (int i = 0; i < 10; ++i) {
        clips.push_back(dir.file("clip" + std::to_string(i) + ".mp4"));
        kztest::makeTestMp4(clips.back(), 2.0, 640, 360, 30, true);
    }
    return clips;
}

inline void ffprobeEach(benchmark::State& state, const std::vector<std::string>& clips) {
    for (auto _ : state)
        for (const std::string& clip : clips)
            benchmark::DoNotOptimize(kztest::runCommand({"ffprobe", "-v", "error", "-show_streams", clip}).exitCode);
}

}  // namespace kzbench

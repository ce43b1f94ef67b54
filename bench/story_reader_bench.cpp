// Reading a 30-entry story over 10 clips: cold (every clip probed, a new
// file cache each time) and warm (one cache kept across readings), beside
// `ffprobe -show_streams` of the same 10 files for scale.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/entries/entry_visual.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list_storyboard.h"
#include "engine/story/edit_list_reader.h"
#include "engine/story/file_cache.h"
#include "testsupport/testsupport.h"
#include "ten_clips.h"

namespace {

// Builds one edit list over ten clips, then times parsing it and turning it into a storyboard.
// Both reading benchmarks go through readStory and differ in how long the FileCache they pass
// lives. The document holds paths into dir, so the folder has to outlast the readings; storyClips
// keeps all three together in a static.
struct StoryClips {
    kztest::TempDir dir;
    std::vector<std::string> clips;
    std::string document;
};

// The lambda behind made runs once, on the first call, and fills c. The benchmarks reach it before
// their timed loops, so making the clips is not measured.
StoryClips& storyClips() {
    static StoryClips c;
    static bool made = [] {
        installEntryMediaServices();
        c.clips = kzbench::makeTenClips(c.dir);
        std::string entries;
        // i % 10 makes entries 0, 10 and 20 name the same clip, so one reading meets each path
        // three times.
        for (int i = 0; i < 30; ++i)
            entries += std::string(i ? "," : "") + R"({"version":1,"type":"video","file_path":")" + c.clips[i % 10] +
                       R"(","point_in_seconds":0.5,"playback_duration_seconds":1,
                       "transition":{"version":1,"type":"dissolve","duration_seconds":0.25}})";
        c.document = R"({"version":1,"video_tracks":{"0":{"version":1,"has_attached_audio_track":"true","entries":[)" +
                     entries + "]}}}";
        return true;
    }();
    (void)made;
    return c;
}

void readStory(benchmark::State& state, kz::story::FileCache* cache) {
    // Parsing the JSON is part of the measured time.
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> doc(cJSON_Parse(storyClips().document.c_str()), cJSON_Delete);
    auto board = kz::story::CreatePlayList_templateEDLUser_CJSON(doc.get(), cache, 1280, 720, 1001, 30000, 48000, 1.0,
                                                                 false);
    if (!board) state.SkipWithError("the story was not read");
    benchmark::DoNotOptimize(board.get());
}

void BM_ReadStoryCold(benchmark::State& state) {
    storyClips();
    for (auto _ : state) {
        // A new cache per iteration keeps nothing from earlier readings.
        kz::story::FileCache cache;
        readStory(state, &cache);
    }
}
BENCHMARK(BM_ReadStoryCold)->Unit(benchmark::kMillisecond);

void BM_ReadStoryWarm(benchmark::State& state) {
    kz::story::FileCache cache;
    // Fills the cache before timing starts.
    readStory(state, &cache);
    for (auto _ : state) readStory(state, &cache);
}
BENCHMARK(BM_ReadStoryWarm)->Unit(benchmark::kMillisecond);

void BM_FfprobeTenClips(benchmark::State& state) {
    kzbench::ffprobeEach(state, storyClips().clips);
}
BENCHMARK(BM_FfprobeTenClips)->Unit(benchmark::kMillisecond);

}  // namespace

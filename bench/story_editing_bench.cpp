// A trim of the clip in the middle of a 200-entry storyboard through its
// asset-editing list (the edit on source and copy, both lay-outs and the
// parent's playhead), beside the storyboard's own track lay-out.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/entries/entry_visual.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list_storyboard.h"
#include "engine/story/edit_list_reader.h"
#include "engine/story/source_visual_video.h"
#include "testsupport/testsupport.h"

namespace {

using VideoList = TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVideo;

struct EditedStory {
    kztest::TempDir dir;
    std::unique_ptr<TRMediaPlayerPlayListStoryboard> board;
    VideoList* list = nullptr;
};

// 200 clips of ten 4 s files with their sound and dissolves; the 100th open.
EditedStory& editedStory() {
    static EditedStory s;
    static bool made = [] {
        installEntryMediaServices();
        std::vector<std::string> clips;
        for (int i = 0; i < 10; ++i) {
            clips.push_back(s.dir.file("clip" + std::to_string(i) + ".mp4"));
            kztest::makeTestMp4(clips.back(), 4.0, 320, 240, 30, true);
        }
        std::string entries;
        for (int i = 0; i < 200; ++i)
            entries += std::string(i ? "," : "") + R"({"version":1,"type":"video","file_path":")" + clips[i % 10] +
                       R"(","point_in_seconds":0.5,"playback_duration_seconds":2,
                       "transition":{"version":1,"type":"dissolve","duration_seconds":0.25}})";
        const std::string text =
            R"({"version":1,"video_tracks":{"0":{"version":1,"has_attached_audio_track":"true","entries":[)" + entries +
            "]}}}";
        std::unique_ptr<cJSON, decltype(&cJSON_Delete)> doc(cJSON_Parse(text.c_str()), cJSON_Delete);
        s.board = kz::story::CreatePlayList_templateEDLUser_CJSON(doc.get(), nullptr, 1280, 720, 1, 30, 48000, 1.0,
                                                                  false);
        if (!s.board) return false;
        TRMediaPlayerPlayListAssetEditing* out = nullptr;
        s.board->ExtractForEditing(s.board->GetPlayListEntryVisual(0, 100), 10, &out);
        s.list = dynamic_cast<VideoList*>(out);
        return s.list != nullptr;
    }();
    (void)made;
    return s;
}

void BM_TrimThroughChild(benchmark::State& state) {
    VideoList* list = editedStory().list;
    if (!list) return state.SkipWithError("the story was not read");
    // In points 0.125 and 0.15 of the 4 s media, alternately.
    bool other = false;
    for (auto _ : state) {
        if (list->setInPoint(other ? 0.15 : 0.125, false) != 0) return state.SkipWithError("the trim failed");
        other = !other;
    }
}
BENCHMARK(BM_TrimThroughChild)->Unit(benchmark::kMicrosecond);

void BM_StoryboardLayout(benchmark::State& state) {
    TRMediaPlayerPlayListStoryboard* board = editedStory().board.get();
    if (!board || !editedStory().list) return state.SkipWithError("the story was not read");
    for (auto _ : state)
        if (board->UpdateTrackLayout(0, 0, true) != 0) return state.SkipWithError("the lay-out failed");
}
BENCHMARK(BM_StoryboardLayout)->Unit(benchmark::kMicrosecond);

}  // namespace

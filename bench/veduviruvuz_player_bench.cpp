// The player bridge's SetPlayList of a 10-entry story over 10 clips: cold
// (the current key reloads, so every clip is probed and the list built at the
// probing and the recommended format, with its frame-extraction list) and on
// a cached key (the built lists re-attached), beside `ffprobe -show_streams`
// of the same 10 files.
#include <benchmark/benchmark.h>

#include <QString>
#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

#include "engine/import/decode_runtime.h"
#include "engine/import/gl_context.h"
#include "engine/import/media_probe.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_player.h"
#include "testsupport/testsupport.h"
#include "ten_clips.h"

namespace {

struct StoryClips {
    kztest::TempDir dir;
    std::vector<std::string> clips;
    QString document;
};

StoryClips& storyClips() {
    static StoryClips c;
    static bool made = [] {
        // The loader logs every document at debug level.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg) fprintf(stderr, "%s\n", qPrintable(text));
        });
        installEntryMediaServices();
        loadMediaFoundation();
        TRMediaPlayerGLContext::getInstance();
        c.clips = kzbench::makeTenClips(c.dir);
        std::string entries;
        for (const std::string& clip : c.clips)
            entries += std::string(entries.empty() ? "" : ",") + R"({"version":1,"type":"video","file_path":")" +
                       clip + R"(","point_in_seconds":0.5,"playback_duration_seconds":1})";
        c.document = QString::fromStdString(
            R"({"version":1,"playlist_interpretation_method":"template_edl_user","playlist":{"version":1,)"
            R"("video_tracks":{"0":{"version":1,"has_attached_audio_track":"true","entries":[)" +
            entries + "]}}}}");
        return true;
    }();
    (void)made;
    return c;
}

void BM_SetPlayListCold(benchmark::State& state) {
    const QString document = storyClips().document;
    KavexEditQtPlayer player(nullptr);
    for (auto _ : state)
        if (player.SetPlayList(document) != 0) state.SkipWithError("the story was not loaded");
}
BENCHMARK(BM_SetPlayListCold)->Unit(benchmark::kMillisecond);

void BM_SetPlayListCached(benchmark::State& state) {
    const QString document = storyClips().document;
    KavexEditQtPlayer player(nullptr);
    if (player.SetPlayList("story", document, false, 16, 9) != 0) state.SkipWithError("the story was not loaded");
    for (auto _ : state)
        if (player.SetPlayList("story", document, false, 16, 9) != 0) state.SkipWithError("not re-attached");
}
BENCHMARK(BM_SetPlayListCached)->Unit(benchmark::kMillisecond);

void BM_FfprobeTenClips(benchmark::State& state) {
    kzbench::ffprobeEach(state, storyClips().clips);
}
BENCHMARK(BM_FfprobeTenClips)->Unit(benchmark::kMillisecond);

}  // namespace

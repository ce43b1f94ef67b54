// The storyteller page in the host's window on an X server of its own (Xvfb,
// llvmpipe), with the services a run has: the media service holding six 1080p
// clips, the music service with a 30-second song from its cloud, the host's job
// dispatcher and the export worker.
//
// Saving: a 30-second story of six moments, one of each clip, from the page's
// request ("userSaveEdit") through clip-and-share, the dispatcher, the export
// worker and the media service to the page hearing of the new edit; beside
// ffmpeg making the same cut list (trim, concat, scale, the song as its sound)
// in the source format the save dialog offers, with the story job's x264 preset
// and bit rates (process start included).
//
// Scrubbing: the storyboard's scrub from the page's publish to the frame drawn
// and swapped onto the page's native output, on the document the player has
// loaded and on one it loads afresh.
#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/player_controller.h"
#include "engine/render/visualizer_opengl.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_player.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_visualizer.h"
#include "story_page_fixture.h"
#include "testsupport/xvfb/xvfb_application.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMoments = 6;
constexpr double kSongSeconds = 30.0;
constexpr int kSaveMs = 600000;
constexpr int kScrubMs = 60000;

// One 30-second cut with mark sets for one to six moments, each mark in the middle of its share.
storyview::SongPackage song() {
    std::string marks;
    for (int n = 1; n <= kMoments; ++n) {
        marks += n > 1 ? ",[" : "[";
        for (int i = 0; i < n; ++i)
            marks += std::string(i ? "," : "") + R"({"version":1,"music_seconds":)" +
                     std::to_string((i + 0.5) * kSongSeconds / n) + "}";
        marks += "]";
    }
    return {kSongSeconds,
            R"({"version":1,"music_title":{"en":"Harbour"},"genre":"Rock","vibes":["bright"],)"
            R"("beats_per_minute":120.0,"tracks":[{"version":1,"duration_seconds":30.0,)"
            R"("music_source_file_short_name":"harbour.mp3","waveform_data_cache_file_short_name":"harbour.dat",)"
            R"("inferred_cut_method":"beat","initial_beat_offset_seconds":0.0,)"
            R"("beat_description_precise":[{"beats_per_minute_precise":120.0,"initial_beat_offset_seconds":0.0}],)"
            R"("marks":[)" + marks + "]}]}"};
}

// Runs the event loop until pred holds or timeoutMs passed, looking every fraction of a millisecond:
// a scrub takes milliseconds.
bool closelyUntil(const std::function<bool()>& pred, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The page's own output with a note of what it drew: each frame is drawn and swapped onto the
// native output first, then the play head it was drawn at is kept.
class NotingOutput : public TRMediaPlayerVisualizer {
public:
    NotingOutput(TRMediaPlayerVisualizerOpenGL* inner, TRMediaPlayerController* controller)
        : m_inner(inner), m_controller(controller) {}

    // Frames drawn so far and the play head of the last one.
    uint64_t drawn(double* location) const {
        std::lock_guard<std::mutex> hold(m_lock);
        *location = m_location;
        return m_drawn;
    }

    TRStatus draw(const TRMediaPlayerImage* left, const TRMediaPlayerImage* right) override {
        const TRStatus s = m_inner->draw(left, right);
        double location = -1;
        m_controller->getNormalizedPlayheadLocation(&location);
        std::lock_guard<std::mutex> hold(m_lock);
        m_location = location;
        ++m_drawn;
        return s;
    }
    TRStatus present() override { return m_inner->present(); }
    TRStatus clear() override { return m_inner->clear(); }
    TRStatus mapViewPointToImage(double viewX, double viewY, uint32_t frameWidth, uint32_t frameHeight,
                                 double pixelAspect, double* x, double* y) override {
        return m_inner->mapViewPointToImage(viewX, viewY, frameWidth, frameHeight, pixelAspect, x, y);
    }
    TRStatus getViewSize(int32_t* width, int32_t* height) override { return m_inner->getViewSize(width, height); }
    TRStatus getDisplayedSize(int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight) override {
        return m_inner->getDisplayedSize(width, height, outWidth, outHeight);
    }
    uint32_t getOutputFlags() override { return m_inner->getOutputFlags(); }
    bool isPresentDeferred() override { return m_inner->isPresentDeferred(); }
    TRStatus setPresentDeferred(bool deferred) override { return m_inner->setPresentDeferred(deferred); }
    TRStatus setSwapEyes(bool swap) override { return m_inner->setSwapEyes(swap); }
    TRStatus setCodecSetting(uint8_t value) override { return m_inner->setCodecSetting(value); }
    TRStatus show() override { return m_inner->show(); }
    TRStatus hide() override { return m_inner->hide(); }
    TRStatus maximize() override { return m_inner->maximize(); }
    TRStatus minimize() override { return m_inner->minimize(); }
    TRStatus beginPresenting() override { return m_inner->beginPresenting(); }
    TRStatus endPresenting() override { return m_inner->endPresenting(); }

private:
    TRMediaPlayerVisualizerOpenGL* m_inner;
    TRMediaPlayerController* m_controller;
    mutable std::mutex m_lock;
    double m_location = -1;
    uint64_t m_drawn = 0;
};

struct Cut {
    std::string file;
    double pointIn, duration;
};

// Made once: the run, the page opened with the six clips and the story on them.
struct Rig {
    std::string error;
    std::unique_ptr<storyview::StoryRun> run;
    std::unique_ptr<storyview::StoryPage> page;
    std::vector<Cut> cuts;
    TRMediaPlayerController* controller = nullptr;
    std::unique_ptr<NotingOutput> output;
    QJsonObject exportFormat;  // what the save dialog sends for the source's format
    int saves = 0;

    Rig() {
        if (!kztest::xvfbApplication(&error)) return;
        setenv("ALSOFT_DRIVERS", "null", 1);
        run = std::make_unique<storyview::StoryRun>(song());
        if (const auto started = run->start(); !started) {
            error = started.message();
            return;
        }
        if (!run->startJobs()) {
            error = "no job dispatcher";
            return;
        }
        std::vector<QJsonObject> clips;
        // Camera-like sources: 1080p30 H.264 at 15 Mbit/s with a key frame each second.
        for (int i = 0; i < kMoments; ++i) {
            const std::string file = run->dir().file("KAVX010" + std::to_string(i) + ".MP4");
            if (kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30",
                                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "8", "-vf",
                                    "hue=h=" + std::to_string(60 * i), "-c:v", "libx264", "-preset", "veryfast", "-b:v",
                                    "15M", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", file})
                    .exitCode != 0) {
                error = "ffmpeg could not make a source";
                return;
            }
            clips.push_back(run->library().add(file, "video"));
            if (clips.back().isEmpty()) {
                error = "the media service did not take a clip";
                return;
            }
        }
        page = std::make_unique<storyview::StoryPage>(run->port(), run->offloadFolder());
        if (!page->plugin() || !page->settingsReady()) {
            error = "the storyteller plug-in did not load";
            return;
        }
        // Signed in: a saved story opens the media library, and the bench goes back to the storyteller.
        page->host()->identityAnswered(true);
        if (!page->openWith(clips) || !page->dismissStartDialogs()) {
            error = "the storyteller did not open with the clips";
            return;
        }
        // No outro: the story is the song's 30 s.
        page->publish("userOpenBumpers", "{}");
        page->publish("userSelectBumper", "{\"id\": -1}");
        page->publish("userApplyBumpers", "{}");
        if (page->model("music.track.duration_seconds").toInt() != int(kSongSeconds)) {
            error = "the song's 30-second track is not the story's";
            return;
        }
        page->js("(function () { var m = KavexApp.controller.models.story.metadata; Object.keys(m).forEach("
                 "function (z, i) { var d = m[z], at = 0.3 + 0.05 * i, total = Math.floor(Number(d.frame_count) || 0);"
                 " KavexApp.publish('userAddMoment', { position: at, frame: Math.floor(at * total),"
                 " total_frames: total, zemi: z, duration: Number(d.duration) }, true); }); })()");
        if (!hosttest::processUntil([&] {
                return page->model("storyboard.result.playable_moments.length").toInt() == kMoments;
            }, 30000)) {
            error = "the storyboard did not take six moments";
            return;
        }
        const QJsonArray playable =
            QJsonDocument::fromJson(page->model("storyboard.getPlayableMoments().length && JSON.stringify("
                                                "KavexApp.controller.models.storyboard.getPlayableMoments())")
                                        .toString()
                                        .toUtf8())
                .array();
        for (const QJsonValue& v : playable) {
            const QJsonObject m = v.toObject();
            for (const QJsonObject& c : clips)
                if (c.value("zemi") == m.value("zemi"))
                    cuts.push_back({c.value("file_path").toString().toStdString(), m.value("point_in").toDouble(),
                                    m.value("duration").toDouble()});
        }
        if (int(cuts.size()) != kMoments) {
            error = "the playable moments do not name the clips";
            return;
        }
        page->record({"modelCompletedClipSave", "modelClipFailed"});

        // The page's output, noted.
        KavexEnginePlugin* shell = page->shell();
        if (!shell || !shell->playerBridge() || !shell->visualizerBridge() || !shell->playerBridge()->controller()) {
            error = "the page has no player bridge";
            return;
        }
        controller = shell->playerBridge()->controller();
        TRMediaPlayerVisualizerOpenGL* gl = shell->visualizerBridge()->videoOutput();
        output = std::make_unique<NotingOutput>(gl, controller);
        shell->playerBridge()->SetPlaySpeed(0);
        if (controller->removeVisualizer(gl) != kTROk || controller->addVisualizer(output.get()) != kTROk) {
            error = "the page's output could not be noted";
            return;
        }
        // The story loaded, its source format is the one the save dialog offers first.
        if (!scrub(0.5)) {
            error = "the storyboard did not scrub";
            return;
        }
        exportFormat = {{"width", page->js("KavexEditPlayer.exportPropertyFrameWidth").toInt()},
                        {"height", page->js("KavexEditPlayer.exportPropertyFrameHeight").toInt()},
                        {"rate", page->js("KavexEditPlayer.exportPropertyFrameRate").toInt()},
                        {"scale", page->js("KavexEditPlayer.exportPropertyFrameScale").toInt()}};
        if (exportFormat.value("width").toInt() <= 0 || exportFormat.value("rate").toInt() <= 0)
            error = "the player offers no export format";
    }

    // Back in the storyteller after a save opened the media library.
    bool backToStory() {
        KavexPlugin* story = page->plugin();
        if (page->host()->currentPlugin() != story) page->host()->showPluginWidget(storyview::kStoryName, "{}", false);
        return hosttest::processUntil([&] { return page->host()->currentPlugin() == story; }, 30000) &&
               page->settle();
    }

    // A storyboard scrub to the position; true once the frame there is drawn.
    bool scrub(double position) {
        double at = -1;
        const uint64_t before = output->drawn(&at);
        page->publish("userScrubStoryboard", QString("{\"position\": %1}").arg(position, 0, 'f', 6));
        // The play head lands on a frame: within one of the story's 900.
        return closelyUntil([&] { return output->drawn(&at) > before && std::abs(at - position) < 2.0 / 900; },
                            kScrubMs);
    }
};

Rig* rig() {
    // Lives to the process's end; its services must not outlive it.
    static Rig* made = [] {
        Rig* r = new Rig;
        std::atexit([] {
            rig()->page.reset();
            rig()->run.reset();
        });
        return r;
    }();
    return made;
}

void BM_StorySave(benchmark::State& state) {
    Rig* r = rig();
    if (!r->error.empty()) return state.SkipWithError(r->error.c_str());
    for (auto _ : state) {
        if (!r->backToStory()) return state.SkipWithError("the storyteller did not come back");
        const int before = r->page->seen("modelCompletedClipSave").size();
        const auto start = Clock::now();
        const QJsonObject save{{"title", QString("bench story %1").arg(++r->saves)},
                               {"custom_export_options", r->exportFormat}};
        r->page->publish("userSaveEdit", QString::fromUtf8(QJsonDocument(save).toJson(QJsonDocument::Compact)));
        const bool saved = pageview::waitFor([&] { return r->page->seen("modelCompletedClipSave").size() > before; },
                                             kSaveMs);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!saved) return state.SkipWithError("the story was not added to the library");
    }
}
BENCHMARK(BM_StorySave)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FfmpegSameCutList(benchmark::State& state) {
    Rig* r = rig();
    if (!r->error.empty()) return state.SkipWithError(r->error.c_str());
    std::vector<std::string> argv{"ffmpeg", "-y", "-v", "error", "-nostdin"};
    std::string graph, joined;
    // The story's size and rate (its frame lasts rate / scale seconds).
    const std::string size = std::to_string(r->exportFormat.value("width").toInt()) + ":" +
                             std::to_string(r->exportFormat.value("height").toInt());
    const std::string fps = std::to_string(r->exportFormat.value("scale").toInt()) + "/" +
                            std::to_string(r->exportFormat.value("rate").toInt());
    for (size_t i = 0; i < r->cuts.size(); ++i) {
        argv.insert(argv.end(), {"-i", r->cuts[i].file});
        const std::string n = std::to_string(i);
        graph += "[" + n + ":v]trim=start=" + std::to_string(r->cuts[i].pointIn) +
                 ":duration=" + std::to_string(r->cuts[i].duration) +
                 ",setpts=PTS-STARTPTS,scale=" + size + ",fps=" + fps + "[v" + n + "];";
        joined += "[v" + n + "]";
    }
    graph += joined + "concat=n=" + std::to_string(r->cuts.size()) + ":v=1:a=0[v]";
    const std::string out = r->run->dir().file("ffmpeg-story.mp4");
    argv.insert(argv.end(), {"-i", r->run->songFile(), "-filter_complex", graph, "-map", "[v]", "-map",
                             std::to_string(r->cuts.size()) + ":a", "-t", std::to_string(kSongSeconds), "-c:v",
                             "libx264", "-preset", "veryfast", "-b:v", "15M", "-g", "30", "-pix_fmt", "yuv420p",
                             "-c:a", "aac", "-b:a", "128k", out});
    for (auto _ : state) {
        const auto start = Clock::now();
        const kztest::CommandResult done = kztest::runCommand(argv);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (done.exitCode != 0) return state.SkipWithError(("ffmpeg failed: " + done.output).c_str());
    }
}
BENCHMARK(BM_FfmpegSameCutList)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The document the player has: only the play head moves.
void BM_ScrubCachedDocument(benchmark::State& state) {
    Rig* r = rig();
    if (!r->error.empty()) return state.SkipWithError(r->error.c_str());
    if (!r->backToStory() || !r->scrub(0.5)) return state.SkipWithError("the storyboard did not scrub");
    int n = 0;
    for (auto _ : state) {
        const double position = ++n % 2 ? 0.25 : 0.75;
        const auto start = Clock::now();
        const bool drawn = r->scrub(position);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!drawn) return state.SkipWithError("the scrubbed frame was not drawn");
    }
}
BENCHMARK(BM_ScrubCachedDocument)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// The player unloaded before each scrub: the page loads the story's document afresh (play lists
// built, sources opened), then moves the play head.
void BM_ScrubFreshDocument(benchmark::State& state) {
    Rig* r = rig();
    if (!r->error.empty()) return state.SkipWithError(r->error.c_str());
    if (!r->backToStory()) return state.SkipWithError("the storyteller did not come back");
    int n = 0;
    for (auto _ : state) {
        r->page->model("preview.unload()");
        r->page->js("KavexEditPlayer.FreePlayListCache()");
        const double position = ++n % 2 ? 0.25 : 0.75;
        const auto start = Clock::now();
        const bool drawn = r->scrub(position);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!drawn) return state.SkipWithError("the scrubbed frame was not drawn");
    }
}
BENCHMARK(BM_ScrubFreshDocument)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

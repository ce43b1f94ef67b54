// The engine's native output window under Xvfb (llvmpipe, GPU run mode): a
// 4-second 1440x720 H.264 list stepped frame by frame through the player
// controller's stopped refresh, each frame decoded, drawn into the window's
// context and swapped onto the X server; frames presented per second beside
// ffmpeg decoding the same clip alone (-benchmark's real time, without the
// process start).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QX11Info>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

#include "engine/entries/entry.h"
#include "engine/entries/entry_video.h"
#include "engine/gil/gil_opengl.h"
#include "engine/import/decode_runtime.h"
#include "engine/import/gl_context.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list.h"
#include "engine/render/lib-openglplayer/openglplayer.h"
#include "engine/render/player_controller.h"
#include "engine/render/visualizer_opengl.h"
#include "lib-desktop-veduviruvuz/app_opengl_widget.h"
#include "testsupport/testsupport.h"
#include "testsupport/xvfb/xvfb_application.h"

namespace {

// Steps a generated clip through the player controller into a real X window and reports frames per
// second, with ffmpeg's decode of the same clip as the yardstick. Both benchmarks get the clip
// from rig(), which builds everything once and keeps the first failure as text; with such a text
// they skip. Both supply their own seconds as manual time, one from a clock around the refresh
// loop and the other from the figure that ffmpeg prints.
constexpr int kWidth = 1440, kHeight = 720, kFrames = 100;

class BenchList : public TRMediaPlayerPlayList {
public:
    uint32_t GetPlayListType() const override { return 99; }
};

// dir must stay ahead of clip, whose initialiser asks it for a path. An empty error means that the
// whole setup succeeded; otherwise the members after the failed step are still null.
struct Rig {
    kztest::TempDir dir;
    std::string clip = dir.file("clip.mp4");
    std::string error;
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<AppOpenGLWidget> output;
    std::unique_ptr<TRMediaPlayerVisualizerOpenGL> visualizer;
    std::unique_ptr<BenchList> list;
    std::unique_ptr<TRMediaPlayerPlayListEntryVisualVideo> video;
};

// Once per process (never deleted: render objects outlive the benchmarks).
Rig* rig() {
    // The static initialiser runs once, so a failed setup is not tried again: later callers get
    // the same Rig with the same error.
    static Rig* made = [] {
        auto* r = new Rig;
        if (!kztest::xvfbApplication(&r->error)) return r;
        // 100 frames at 25 per second make the 4 seconds of the clip.
        if (kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                "testsrc2=s=1440x720:rate=25", "-frames:v", std::to_string(kFrames), "-c:v",
                                "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", r->clip})
                .exitCode != 0) {
            r->error = "ffmpeg could not make the clip";
            return r;
        }
        // Set ahead of the gil calls below; the 1 overwrites a value inherited from the shell.
        setenv("KAVEX_GIL_RUNMODE", "gpu", 1);
        // The host's shared context, as the host makes it on X11, published before the engine's.
        gil_context* shared = gil_opengl_create_shared_context_on_display(QX11Info::display());
        if (!shared) {
            r->error = "no shared context on the X11 display";
            return r;
        }
        publishPluginGLContext(gil_opengl_get_context(shared), gil_opengl_get_display(shared));
        installEntryMediaServices();
        loadMediaFoundation();
        // The returned instance is not used here. The call stands at this point so that the
        // published context is already in place.
        TRMediaPlayerGLContext::getInstance();

        r->window = std::make_unique<QMainWindow>();
        r->window->menuBar()->addMenu("File");
        r->window->setCentralWidget(new QWidget);
        // The extra 40 make the window 1440 by 760, taller than the output widget laid over it.
        r->window->resize(kWidth, kHeight + 40);
        r->window->show();
        r->output = std::make_unique<AppOpenGLWidget>(r->window.get(), shared);
        r->output->setGeometry(0, 0, kWidth, kHeight);
        // X answers the show request with events that arrive later. The rounds let Qt handle those
        // that have come in before the widget's context is used.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        OpenGLPlayerCreateInfo info;
        info.view = r->output->platformContext();
        r->visualizer.reset(TRMediaPlayerVisualizerOpenGL::create(1, info));
        if (!r->visualizer) {
            r->error = "no OpenGL output on the window";
            return r;
        }
        r->list = std::make_unique<BenchList>();
        TRMediaPlayerPlayList::setFormat(r->list.get(), kWidth, kHeight, 1, 25, 48000, 1.0);
        r->video = TRMediaPlayerPlayListEntryVisualVideo::create(r->clip);
        if (!r->video || r->list->InsertVisualEntry(r->video.get(), 0, 0, false, nullptr) != 0) {
            r->error = "the clip cannot be placed";
            return r;
        }
        r->list->UpdateTrackLayout(0, uint32_t(-1), true);
        return r;
    }();
    return made;
}

void BM_PresentIntoNativeWindow(benchmark::State& state) {
    Rig* r = rig();
    if (!r->error.empty()) return state.SkipWithError(r->error.c_str());
    // The controller lives for one benchmark while the visualizer and list belong to the rig. The
    // visualizer is therefore removed again before the controller goes.
    TRMediaPlayerController c;
    c.setPlayList(r->list.get());
    c.setResolution(1);
    c.addVisualizer(r->visualizer.get());
    double seconds = 0;
    int presented = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t frame = 0; frame < uint32_t(kFrames); ++frame) {
            r->list->SetFrameIndexPlayheadLocation(frame, true);
            // Only successful refreshes count, while the time of a failed one still does, so
            // failures lower the reported rate.
            if (c.refreshVideo(true) == kTROk) ++presented;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The time is taken before the event processing below, which therefore stays out of it.
        state.SetIterationTime(s);
        seconds += s;
        // The window's own events (expose, configure) between runs, as the GUI thread would.
        QCoreApplication::processEvents();
    }
    c.removeVisualizer(r->visualizer.get());
    // Both numbers are totals over all iterations: 300 frames in 2 seconds would give 150,
    // whatever the single runs took.
    state.counters["presented_fps"] = presented / seconds;
    state.counters["frames"] = kFrames;
}
BENCHMARK(BM_PresentIntoNativeWindow)
    ->Name("output window: 1440x720 clip decoded, drawn and swapped frame by frame under Xvfb")
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FfmpegDecodeOnly(benchmark::State& state) {
    Rig* r = rig();
    if (!r->error.empty()) return state.SkipWithError(r->error.c_str());
    double seconds = 0;
    for (auto _ : state) {
        // The null output discards the frames after decoding, so nothing is encoded or written to
        // disk.
        const kztest::CommandResult out =
            kztest::runCommand({"ffmpeg", "-nostdin", "-benchmark", "-i", r->clip, "-f", "null", "-"});
        std::smatch m;
        // The seconds are cut out of ffmpeg's text: "rtime=0.512s" yields 0.512. A failed run or a
        // missing figure skips the benchmark, since there is no time to report.
        if (out.exitCode != 0 || !std::regex_search(out.output, m, std::regex("rtime=([0-9.]+)s")))
            return state.SkipWithError("ffmpeg -benchmark gave no time");
        const double s = std::atof(m[1].str().c_str());
        state.SetIterationTime(s);
        seconds += s;
    }
    // Relies on each run decoding all 100 frames of the clip; three runs are divided by their
    // summed seconds.
    state.counters["decoded_fps"] = double(kFrames) * double(state.iterations()) / seconds;
}
BENCHMARK(BM_FfmpegDecodeOnly)->Name("anchor: ffmpeg -benchmark decoding the same clip (real time, no start)")
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The audio bridge: the OpenAL output it makes and its volume, on OpenAL
// Soft's null and wave back ends. OpenAL reads its configuration once per
// process, so each case runs in a child of this program.
#include <gtest/gtest.h>

#include <QMutexLocker>
#include <atomic>
#include <cjson/cJSON.h>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "engine/import/audiblizer.h"
#include "engine/import/gl_context.h"
#include "engine/entries/entry.h"
#include "engine/playlist/play_list_storyboard.h"
#include "engine/render/lib-openglplayer/pbuffer_view.h"
#include "engine/render/player_controller.h"
#include "engine/render/renderinfo/listeners.h"
#include "engine/render/visualizer_opengl.h"
#include "engine/story/edit_list_reader.h"
#include "engine/story/file_cache.h"
#include "engine/story/single_media_document.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_audiblizer.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_global_statics.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_visualizer.h"
#include "output_bridges_fixtures.h"

namespace audiblizertest {

// Exit codes name the first check that failed.
KZTEST_CHILD_ROLE(AudiblizerOnNullDevice) {
    KavexEditQtAudiblizer bridge(nullptr);
    if (bridge.SetNormalizedVolume(0.5) != 1 || bridge.GetNormalizedVolume() != 0.0) return 10;
    if (bridge.InitWithOpenAL() != 0 || !bridge.audioOutput()) return 11;
    TRMediaPlayerAudiblizerOpenAL* first = bridge.audioOutput();
    if (bridge.SetNormalizedVolume(0.25) != 0 || bridge.GetNormalizedVolume() != 0.25) return 12;
    if (bridge.InitWithOpenAL() != 8 || bridge.audioOutput() != first) return 13;
    if (bridge.GetNormalizedVolume() != 0.25) return 14;
    if (bridge.SetNormalizedVolume(1.5) != 2 || bridge.GetNormalizedVolume() != 0.25) return 18;
    if (bridge.NullifyObject() != 0 || bridge.audioOutput()) return 15;
    if (bridge.SetNormalizedVolume(0.5) != 1 || bridge.GetNormalizedVolume() != 0.0) return 16;
    if (bridge.InitWithOpenAL() != 0 || !bridge.audioOutput()) return 17;
    return 0;
}

KZTEST_CHILD_ROLE(AudiblizerWithoutDevice) {
    KavexEditQtAudiblizer bridge(nullptr);
    if (bridge.InitWithOpenAL() != 6 || bridge.audioOutput()) return 10;
    if (bridge.SetNormalizedVolume(0.5) != 1 || bridge.GetNormalizedVolume() != 0.0) return 11;
    return 0;
}

// The plug-in's start-up order: statics, then the outputs handed to a
// player controller, which plays $KZ_CLIP to its end at $KZ_VOLUME.
KZTEST_CHILD_ROLE(AudiblizerPlaysAClip) {
    const std::string clip = std::getenv("KZ_CLIP");
    const double volume = std::atof(std::getenv("KZ_VOLUME"));
    KavexEditQtGlobalStatics statics(nullptr);
    if (!statics.AcquireStatics(1)) return 10;
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> doc(cJSON_Parse(kz::story::singleMediaDocument(clip).c_str()),
                                                         cJSON_Delete);
    kz::story::FileCache cache;
    auto list = kz::story::CreatePlayList(cJSON_GetObjectItem(doc.get(), "playlist"), &cache, "reinterpret", 320,
                                          240, 1, 25, 48000, 1.0, false);
    if (!list) return 11;

    OpenGLViewLockHooks hooks;
    hooks.lock = [](void*) { TRMediaPlayerGLContext::getInstance()->lock(); };
    hooks.unlock = [](void*) { TRMediaPlayerGLContext::getInstance()->unlock(); };
    OpenGLPbufferView window(320, 240, nullptr, nullptr, hooks);
    KavexEditQtVisualizer visualizer(nullptr, &window);
    visualizer.initialize();
    if (!visualizer.videoOutput()) return 12;
    KavexEditQtAudiblizer audio(nullptr);
    if (audio.InitWithOpenAL() != 0) return 13;
    if (audio.SetNormalizedVolume(volume) != 0) return 14;
    {
        TRMediaPlayerController controller;
        std::atomic<int> stops{0};
        PlaybackStoppedInternallyCallback stopped(&stops, [&] { stops.fetch_add(1); });
        if (controller.addPlaybackStoppedInternallyListener(&stopped) != kTROk) return 15;
        if (controller.setPlayList(list.get()) != kTROk) return 15;
        {
            QMutexLocker hold(audio.lock());
            if (controller.setAudiblizer(audio.audioOutput()) != kTROk) return 16;
        }
        if (controller.addVisualizer(visualizer.videoOutput()) != kTROk) return 16;
        if (controller.sendCommandAndWait(1) != kTROk) return 17;
        // The page keeps setting the volume while the audio thread plays.
        const bool ended = kztest::eventually(
            [&] { return audio.SetNormalizedVolume(volume) == 0 && audio.GetNormalizedVolume() == volume &&
                         stops.load() > 0; },
            60000);
        if (!ended) return 18;
        if (!kztest::eventually([&] { return !controller.isOneShotRunning(); })) return 18;
        controller.removeVisualizer(visualizer.videoOutput());
        controller.setAudiblizer(nullptr);
    }
    if (window.swapCount() == 0) return 19;
    // The wave writer finishes its file when the device closes.
    return audio.NullifyObject() == 0 ? 0 : 20;
}

// The played tone against the clip's own decoded sound, in tenths of a
// second across the tone: for each, the best normalised correlation with
// the clip's steady sine over one period of lags and the gain that fits the
// played samples to it; the medians (a stall of a loaded machine may leave a
// gap), and the tone's length in seconds.
constexpr const char* kCorrelate = R"(
import subprocess, sys
import numpy as np
played_path, clip = sys.argv[1], sys.argv[2]
def pcm(path, channels):
    out = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:a', '-ac', channels, '-ar', '48000',
                          '-f', 'f32le', '-'], capture_output=True, check=True).stdout
    return np.frombuffer(out, dtype='<f4').reshape(-1, int(channels))[:, 0]
played = pcm(played_path, '2')
ref = pcm(clip, '1')[24000:24000 + 4800 + 48]
loud = np.nonzero(np.abs(played) > 0.01)[0]
coefs, gains = [], []
for start in range(loud[0] + 4800, loud[-1] - 9600, 4800):
    seg = played[start:start + 4800]
    best = max(range(48), key=lambda k: np.dot(seg, ref[k:k + 4800]))
    r = ref[best:best + 4800]
    coefs.append(np.dot(seg, r) / np.sqrt(np.dot(seg, seg) * np.dot(r, r)))
    gains.append(np.dot(seg, r) / np.dot(r, r))
print('%.4f %.4f %.2f' % (np.median(coefs), np.median(gains), (loud[-1] - loud[0]) / 48000.0))
)";

TEST(KavexEditAudibilizer, OutputAndVolumeOnTheNullDevice) {
    static const std::map<int, const char*> failures = {
        {10, "without an output the volume calls did not answer 1 and 0.0"},
        {11, "InitWithOpenAL did not make an output"},
        {12, "the volume set is not the volume read"},
        {13, "a second InitWithOpenAL did not answer 8 keeping the first output"},
        {14, "a second InitWithOpenAL changed the volume"},
        {15, "NullifyObject left an output"},
        {16, "after NullifyObject the volume calls did not answer 1 and 0.0"},
        {17, "no new output after NullifyObject"},
        {18, "a volume above 1 was not refused with 2"},
    };
    const kztest::CommandResult r = outputstest::runRole("AudiblizerOnNullDevice", {"ALSOFT_DRIVERS=null"});
    const auto failure = failures.find(r.exitCode);
    EXPECT_EQ(0, r.exitCode) << (failure != failures.end() ? failure->second : "crashed") << "\n" << r.output;
}

TEST(KavexEditAudibilizer, NoDeviceAnswersSixAndLeavesNoOutput) {
    kztest::TempDir dir;
    const std::string conf = dir.file("alsoft.conf");
    std::ofstream(conf) << "[general]\ndrivers = no-such-backend\n";
    const kztest::CommandResult r = outputstest::runRole(
        "AudiblizerWithoutDevice", {"ALSOFT_DRIVERS=no-such-backend", "ALSOFT_CONF=" + conf});
    EXPECT_EQ(0, r.exitCode) << r.output;
}

TEST(KavexEditAudibilizer, ThePlayedSamplesAreTheClipsSineAtTheSetVolume) {
    for (const char* tool : {"ffmpeg", "/usr/bin/python3"})
        if (!kztest::haveProgram(tool)) return kztest::reportMissingTool(tool);
    kztest::TempDir dir;
    const std::string clip = dir.file("tone.mp4");
    ASSERT_TRUE(outputstest::makeClip(clip, "320x240", "25", 2.0, true));
    struct Played {
        double coef = 0, gain = 0, seconds = 0;
    };
    auto play = [&](const std::string& volume) {
        Played p;
        const std::string played = dir.file("played-" + volume + ".wav");
        const std::string conf = dir.file("alsoft-" + volume + ".conf");
        std::ofstream(conf) << "[general]\ndrivers = wave\nfrequency = 48000\nchannels = stereo\n"
                               "sample-type = int16\n[wave]\nfile = "
                            << played << "\n";
        const kztest::CommandResult r = outputstest::runRole(
            "AudiblizerPlaysAClip", {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf, "KAVEX_GIL_RUNMODE=cpu",
                                     "KZ_CLIP=" + clip, "KZ_VOLUME=" + volume});
        EXPECT_EQ(0, r.exitCode) << "volume " << volume << "\n" << r.output;
        const kztest::CommandResult measured =
            kztest::runCommand({"/usr/bin/python3", "-c", kCorrelate, played, clip});
        EXPECT_EQ(0, measured.exitCode) << measured.output;
        EXPECT_EQ(3, std::sscanf(measured.output.c_str(), "%lf %lf %lf", &p.coef, &p.gain, &p.seconds))
            << measured.output;
        return p;
    };
    // The output's own mixing of a stereo source is the same at both
    // volumes; what the volume changes is the ratio.
    const Played full = play("1.0"), half = play("0.5");
    for (const Played& p : {full, half}) {
        EXPECT_GT(p.coef, 0.98);
        // The controller's stop at the natural end flushes what is still queued
        // (about two frames' worth of the 2 s).
        EXPECT_GE(p.seconds, 1.8) << "the clip's sound was not played through";
    }
    ASSERT_GT(full.gain, 0.5);
    EXPECT_NEAR(0.5, half.gain / full.gain, 0.02) << half.gain << " / " << full.gain;
}

}  // namespace audiblizertest

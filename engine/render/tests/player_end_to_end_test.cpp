// A clip with a tone played to its end through the real outputs: the OpenAL
// output on OpenAL Soft's wave writer and an OpenGL visualizer over a
// pbuffer view, paced by the system timers and the audio clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "engine/entries/entry_audio_file.h"
#include "engine/import/decode_runtime.h"
#include "engine/import/gl_context.h"
#include "engine/import/media_probe.h"
#include "engine/render/lib-openglplayer/openglplayer.h"
#include "engine/render/lib-openglplayer/pbuffer_view.h"
#include "engine/render/renderinfo/listeners.h"
#include "player_controller_fixtures.h"

namespace {

// Makes a three-second clip with ffmpeg, plays it once through the controller into an off-screen
// view and a wave file, then measures both results with ffmpeg and sox. The order matters
// throughout: the OpenAL settings are in place before the output is created, the controller lives
// in an inner block so that it goes before the outputs it uses, and the audio output is destroyed
// before its wave file is read. The counters are copied out of that block for the checks after it.
constexpr int kWidth = 320, kHeight = 240, kFrames = 75;  // 3 s at 25 frames a second

// Returns the number after "name:" in sox's report, or -1 when there is none, a value outside each
// range checked below. The name goes into the pattern as it is, so callers escape parentheses and
// match sox's spacing exactly.
double soxStat(const std::string& output, const std::string& name) {
    std::smatch m;
    const std::regex line(name + R"(:\s+(-?[0-9.]+))");
    return std::regex_search(output, m, line) ? std::stod(m[1]) : -1.0;
}

TEST(PlayerEndToEnd, AClipWithItsTonePlaysToItsEnd) {
    for (const char* tool : {"ffmpeg", "sox"})
        if (!kztest::haveProgram(tool)) return kztest::reportMissingTool(tool);
    kztest::TempDir dir;
    const std::string played = dir.file("played.wav");
    const std::string conf = dir.file("alsoft.conf");
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before OpenAL Soft can read it.
    std::ofstream(conf) << "[general]\ndrivers = wave\nfrequency = 48000\nchannels = stereo\n"
                           "sample-type = int16\n[wave]\nfile = "
                        << played << "\n";
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);

    const std::string clip = dir.file("tone.mp4");
    // The track timescale of 25 makes a frame last one unit, in step with the 1/25 s frames of the
    // list below. The bt709 tags match the matrix named in the reference conversion further down.
    const kztest::CommandResult made = kztest::runCommand(
        {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x240:rate=25,gblur=sigma=2", "-f",
         "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "3", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
         "bt709", "-c:a", "aac", "-video_track_timescale", "25", clip});
    ASSERT_EQ(0, made.exitCode) << made.output;

    installEntryMediaServices();
    loadMediaFoundation();
    auto list = rvtest::makeList(kWidth, kHeight, 1, 25);
    auto video = TRMediaPlayerPlayListEntryVisualVideo::create(clip);
    auto sound = TRMediaPlayerPlayListEntryAudibleClipAudio::create(clip, 0);
    ASSERT_TRUE(video && sound);
    ASSERT_EQ(0u, list->InsertVisualEntry(video.get(), 0, 0, false, nullptr));
    ASSERT_EQ(0u, list->InsertAudibleEntry(sound.get(), 0, 0, false, nullptr));
    rvtest::layOut(list.get());
    uint32_t count = 0;
    ASSERT_EQ(0u, list->GetNumPlayableFrames(&count));
    // 3 s at 25 frames a second gives 75 playable frames, with indices 0 to 74.
    ASSERT_EQ(uint32_t(kFrames), count);

    TRMediaPlayerGLContext::getInstance();
    // Both hooks lead to the one shared GL context, so locking the view takes that context's own
    // lock.
    OpenGLViewLockHooks hooks;
    hooks.lock = [](void*) { TRMediaPlayerGLContext::getInstance()->lock(); };
    hooks.unlock = [](void*) { TRMediaPlayerGLContext::getInstance()->unlock(); };
    OpenGLPbufferView view(kWidth, kHeight, nullptr, nullptr, hooks);
    OpenGLPlayerCreateInfo info;
    info.view = &view;
    std::unique_ptr<TRMediaPlayerVisualizerOpenGL> visualizer(TRMediaPlayerVisualizerOpenGL::create(1, info));
    ASSERT_TRUE(visualizer);
    std::unique_ptr<TRMediaPlayerAudiblizerOpenAL> output(createAudiblizerOpenAL(200, 4));
    ASSERT_TRUE(output);

    uint64_t presented = 0, advanced = 0;
    uint32_t dropped = 0, last = 0;
    {
        TRMediaPlayerController c;
        std::atomic<int> stops{0};
        PlaybackStoppedInternallyCallback stopped(&stops, [&] { stops.fetch_add(1); });
        ASSERT_EQ(kTROk, c.addPlaybackStoppedInternallyListener(&stopped));
        ASSERT_EQ(kTROk, c.setPlayList(list.get()));
        ASSERT_EQ(kTROk, c.setAudiblizer(output.get()));
        ASSERT_EQ(kTROk, c.addVisualizer(visualizer.get()));
        ASSERT_EQ(kTROk, c.setResolution(1));
        ASSERT_EQ(kTROk, c.sendCommandAndWait(1));
        // Speed 1 with an audio output attached is the case in which finished audio blocks, not
        // the frame timer, pace the picture.
        EXPECT_TRUE(c.isAudioClocked());
        ASSERT_TRUE(kztest::eventually([&] { return stops.load() > 0; }, 60000));
        // The callback is called from within the one-shot stop, so a count of 1 does not yet mean
        // that the stop is over. The rate and the counters are read after it ends.
        ASSERT_TRUE(kztest::eventually([&] { return !c.isOneShotRunning(); }));
        EXPECT_EQ(1, stops.load());
        EXPECT_EQ(0, pctest::rateOf(c));
        presented = c.getPresentedFrameCount();
        advanced = c.getFramesAdvanced();
        dropped = c.getNumDroppedFrames();
        last = pctest::playheadOf(c);
        EXPECT_GT(c.getAudioBlocksQueued(), 0u);
        ASSERT_EQ(kTROk, c.removeVisualizer(visualizer.get()));
    }
    // Every wake-up shows one frame and passes over the rest it collected.
    EXPECT_GE(last, uint32_t(kFrames - 1));
    // Play starts at frame 0 and each advance moves one frame, so the playhead equals the advance
    // count. A wake-up that collects three frames adds three to advanced, but one each to
    // presented and dropped, which gives the two upper bounds below.
    EXPECT_EQ(uint64_t(last), advanced);
    EXPECT_GE(presented, 1u);
    EXPECT_LE(presented, advanced);
    EXPECT_LE(uint64_t(dropped), presented);

    // The last frame on the view against ffmpeg's.
    const size_t frameBytes = size_t(kWidth) * kHeight * 4;
    const auto reference = rvtest::ffmpegFrames(
        {"-i", clip, "-vf", "scale=in_color_matrix=bt709:in_range=tv,format=bgra"}, dir.file("ref.bgra"), frameBytes);
    ASSERT_EQ(size_t(kFrames), reference.size());
    const std::vector<uint8_t> shown = view.readPixels();
    ASSERT_EQ(frameBytes, shown.size());
    std::ofstream a(dir.file("shown.ppm"), std::ios::binary), b(dir.file("last.ppm"), std::ios::binary);
    a << "P6\n320 240\n255\n";
    b << "P6\n320 240\n255\n";
    const std::string& ref = reference.back();
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
        a.write(reinterpret_cast<const char*>(&shown[i * 4]), 3);
        // ffmpeg wrote BGRA, while the view's pixels start with red, so the reference is swapped
        // here to give both PPM files RGB order.
        const char rgb[3] = {ref[i * 4 + 2], ref[i * 4 + 1], ref[i * 4]};
        b.write(rgb, 3);
    }
    // Closing flushes both files; psnr opens them by name and could otherwise read cut-off
    // pictures.
    a.close();
    b.close();
    // 40 dB allows a root mean square error of about 2.55 out of 255, room for rounding in the two
    // colour conversions but not for a different frame.
    EXPECT_GE(kztest::psnr(dir.file("shown.ppm"), dir.file("last.ppm")), 40.0);

    // The wave writer finishes its file when the device closes.
    output.reset();
    // The silence the device wrote before and after playback goes; the tone
    // left lasts as long as the blocks queued (3 s). One channel is measured:
    // sox's rough frequency of interleaved stereo is not the tone's.
    const std::string tone = dir.file("tone.wav");
    // The silence effect trims from the start only, so the sound is reversed to trim its tail the
    // same way and then turned back.
    const kztest::CommandResult trimmed = kztest::runCommand(
        {"sox", played, tone, "silence", "1", "0.01", "0.5%", "reverse", "silence", "1", "0.01", "0.5%", "reverse"});
    ASSERT_EQ(0, trimmed.exitCode) << trimmed.output;
    const kztest::CommandResult stat = kztest::runCommand({"sox", tone, "-n", "remix", "1", "stat"});
    ASSERT_EQ(0, stat.exitCode) << stat.output;
    EXPECT_NEAR(1000.0, soxStat(stat.output, "Rough   frequency"), 30.0) << stat.output;
    // Guards against a recording that is almost silent, which the frequency check alone would not
    // rule out.
    EXPECT_GT(soxStat(stat.output, "RMS     amplitude"), 0.02) << stat.output;
    EXPECT_NEAR(3.0, soxStat(stat.output, "Length \\(seconds\\)"), 0.15) << stat.output;
}

}  // namespace

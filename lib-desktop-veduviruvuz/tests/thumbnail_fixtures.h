#pragma once
// Shared by the thumbnail tests: the offscreen application, the engine's
// media services, clips made by ffmpeg once for every test process, a capture
// of Qt's log lines and ffmpeg's picture of one frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/import/decode_runtime.h"
#include "engine/import/gl_context.h"
#include "engine/import/media_probe.h"
#include "sdk-core/gcore/logger.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"
#include "qt_fixture.h"

namespace thumbtest {

// The test program's one application: another test file may have made it.
inline QCoreApplication* app() { return hosttest::qtApp(); }

// Runs the event loop until pred holds or the time is up; pred's last answer.
inline bool processUntil(const std::function<bool()>& pred, int timeoutMs = 60000) {
    return hosttest::processUntil(pred, timeoutMs);
}

inline void prepareEngine() {
    static const bool done = [] {
        installEntryMediaServices();
        loadMediaFoundation();
        // The run-mode choice prints its line once; get it out of the way of
        // the tests that read standard output.
        TRMediaPlayerGLContext::getInstance()->isGPU();
        return true;
    }();
    (void)done;
}

// A clip in the shared fixture folder, made once (under a temporary name,
// then renamed, so that test processes running at once never see half a file).
inline std::string fixtureClip(const std::string& name, const std::vector<std::string>& args) {
    const std::string path = kzmedia::fixtureFolder() + "/" + name;
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string temp = path + "." + std::to_string(getpid()) + ".mp4";
    std::vector<std::string> all = args;
    all.push_back(temp);
    if (!kzmedia::ffmpeg(all) || std::rename(temp.c_str(), path.c_str()) != 0) return {};
    return path;
}

// 2 s of testsrc2 and a sine at 1080p 29.97.
inline std::string hdClip() {
    return fixtureClip("thumb_hd.mp4",
                       {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30000/1001:duration=2", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset", "ultrafast",
                        "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// 1 s of testsrc2 at 640x480 29.97 without sound.
inline std::string fourThreeClip() {
    return fixtureClip("thumb_43.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=30000/1001:duration=1",
                                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

// A 640x480 JPEG still of testsrc2.
inline std::string fixtureStill() {
    const std::string path = kzmedia::fixtureFolder() + "/thumb_still.jpg";
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string temp = path + "." + std::to_string(getpid()) + ".jpg";
    if (!kzmedia::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x480", "-frames:v", "1", temp}) ||
        std::rename(temp.c_str(), path.c_str()) != 0)
        return {};
    return path;
}

#define REQUIRE_THUMB_CLIP(path)                                                  \
    if (!kztest::haveProgram("ffmpeg")) return kztest::reportMissingTool("ffmpeg"); \
    ASSERT_FALSE((path).empty()) << "ffmpeg could not make the clip"

// The process log's lines, from any thread, while one capture lives. Kept in
// standard containers: Qt's shared ones copy on write inside the
// uninstrumented Qt core, which thread checkers cannot follow.
class LogCapture {
public:
    LogCapture() {
        std::lock_guard<std::mutex> hold(lock());
        lines().clear();
        gcore::initGlobalLoggerWithMasks(gcore::kLogTrace, 0, gcore::kLogCategory, gcore::kLogToCallbacks, "");
        auto& callbacks = gcore::Logger::getInstance()->sink()->callbacks;
        callbacks.clear();
        callbacks.push_back([](const char* line) {
            std::lock_guard<std::mutex> holdLines(lock());
            lines().push_back(line);
        });
    }
    ~LogCapture() {
        gcore::Logger::getInstance()->sink()->callbacks.clear();
        gcore::reconfigureGlobalLogger(0, 0, 0, 0, "");
    }
    int count(const std::string& text) const {
        std::lock_guard<std::mutex> hold(lock());
        int n = 0;
        for (const std::string& line : lines()) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
};

// ffmpeg's frame n of a 29.97 clip (seeking a quarter frame before it),
// scaled to width x height as a PNG file. The frame is taken out whole first
// and then scaled as a picture, the way a thumbnail is scaled: scaling the
// decoded planes directly treats colour edges otherwise (about 31 dB apart).
inline bool ffmpegFrame(const std::string& clip, int frame, int width, int height, const std::string& png) {
    char at[32];
    std::snprintf(at, sizeof at, "%.6f", (frame * 1001.0 - 250.0) / 30000.0);
    const std::string whole = png + ".whole.png";
    return kzmedia::ffmpeg({"-ss", at, "-i", clip, "-frames:v", "1", whole}) &&
           kzmedia::ffmpeg({"-i", whole, "-s", std::to_string(width) + "x" + std::to_string(height), png});
}

}  // namespace thumbtest

#pragma once
// Shared by the OS player's tests: GStreamer set up once per program, clips
// made by ffmpeg once per program and served by the loopback HTTPS fake, a
// video sink that counts what it shows, a recording logger and a session
// whose events are pumped on a thread of the test's own.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib-win-osplayer/os_player_event_window.h"
#include "lib-win-osplayer/tr_media_player_media_foundation.h"
#include "testsupport/https_fake.h"
#include "testsupport/testsupport.h"

namespace osptest {

// GStreamer's registry in the build folder (scanned once, not per test process); false without ffmpeg.
bool ready();

struct Clips {
    std::string plain;    // 20 s of h264 + aac, 320x240 at 30 frames a second, moov first
    std::string brief;    // the same, 1.5 s
    std::string camera;   // 3 s with a timecode and a data track, as a camera writes them
    std::string garbage;  // text, no medium
};
const Clips& clips();

// The clips over HTTPS: "/plain.mp4", "/brief.mp4", "/camera.mp4", "/garbage.mp4";
// "/slow.mp4" (the plain clip at 12 kB/s, some 40 s); "/trickle.mp4" (the brief one at
// 4 kB/s, slower than it plays); "/held.mp4" (its first 2000 bytes,
// then nothing for a while). Anything else: 404.
kztest::HttpsFake& server();

// A video sink (a GstVideoSink with the overlay interface) that counts the
// frames it shows and its exposes and keeps the last render rectangle.
GstElement* makeCountingSink();
int shownFrames(GstElement* countingSink);
int exposes(GstElement* countingSink);
std::pair<int, int> renderSize(GstElement* countingSink);  // {-1, -1} until set
GstElement* makeFakeAudioSink();  // fakesink in step with the clock

class RecordingLogger : public IFMediaPlayerMediaFoundationLogger {
public:
    void log(const char* text, int level) override;
    bool contains(const std::string& part) const;
    int count(const std::string& part) const;
    bool containsAt(const std::string& part, int level) const;
    std::vector<std::string> lines() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_lines;
};

// The program log (gcore's global logger) captured for one test; its lines
// arrive from the pump's thread too, so they are kept under a lock.
class ProgramLog {
public:
    ProgramLog();
    ~ProgramLog();
    bool contains(const std::string& part) const;
    std::vector<std::string> lines() const;
};

// Fake sinks for a session or a bridge; the newest counting sink is kept for the test.
class SinkSet {
public:
    ~SinkSet();
    void addTo(OSPlayerOptions& options);
    int frames() const;
    GstElement* video() const;  // the newest, or null

private:
    mutable std::mutex m_mutex;
    GstElement* m_video = nullptr;
};

// One session, its event window pumped on a thread that records each event's
// type after HandleEvent; the pump can be held to keep completions back.
class SessionHarness {
public:
    explicit SessionHarness(OSPlayerOptions options = {});
    ~SessionHarness();
    SessionHarness(const SessionHarness&) = delete;
    SessionHarness& operator=(const SessionHarness&) = delete;

    TRMediaPlayerMediaFoundation* operator->() const { return m_player; }
    TRMediaPlayerMediaFoundation* player() const { return m_player; }
    RecordingLogger& logger() { return m_logger; }
    SinkSet& sinks() { return m_sinks; }

    bool waitState(int state, int timeoutMs = 60000);
    bool waitEvent(int type, int timeoutMs = 60000);
    std::vector<int> events() const;
    void clearEvents();
    // While held, the pump handles nothing.
    void holdEvents();
    void releaseEvents();

private:
    RecordingLogger m_logger;
    SinkSet m_sinks;
    OSPlayerEventWindow m_window;
    TRMediaPlayerMediaFoundation* m_player = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_gate;
    bool m_held = false;
    std::vector<int> m_events;
    std::thread m_pump;
};

// gst-discoverer-1.0's duration (ms) and seekability of an address of the
// server, run with the server's CA as the only trusted one (in a mount
// namespace of its own); false with the reason when that cannot be done.
bool discover(const std::string& url, int64_t* durationMs, bool* seekable, std::string* why);

}  // namespace osptest

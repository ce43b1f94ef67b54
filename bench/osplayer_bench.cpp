// The OS player's session over loopback HTTPS: OpenUrl to the first frame at
// the video sink, and a seek while paused to its frame, beside
// gst-launch-1.0's playbin reaching PLAYING on the same address (process start
// included; it runs with the server's CA in a mount namespace of its own).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <gst/gst.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib-win-osplayer/os_player_event_window.h"
#include "lib-win-osplayer/tr_media_player_media_foundation.h"
#include "testsupport/https_fake.h"
#include "testsupport/testsupport.h"

// Measures the time from an open or seek call to the next frame at a player's video sink, and from
// starting a gst-launch-1.0 process to the awaited text in its output. All three benchmarks share
// one clip and one server, made on first use by served(). A BenchSession gives the player counting
// fake sinks and handles its events on a thread of its own. The player benchmarks read the frame
// count before a command and then wait for it to rise, and they let the player settle with the
// timer paused.
extern char** environ;

namespace {

// The folder is declared first and so removed last, after the server that serves the clip from it.
// ok turns true only when every step has succeeded, and each benchmark skips without it.
struct Served {
    kztest::TempDir dir;
    std::unique_ptr<kztest::HttpsFake> server;
    std::string url;
    bool ok = false;
};

Served& served() {
    // Destroyed at exit, which stops the server process.
    static std::unique_ptr<Served> s = [] {
        auto out = std::make_unique<Served>();
        const std::string clip = out->dir.file("clip.mp4");
        if (!kztest::makeTestMp4(clip, 10.0, 1280, 720, 30, true))
            return out;
        out->server = std::make_unique<kztest::HttpsFake>();
        if (!out->server->running())
            return out;
        kztest::HttpsFakeAnswer a;
        a.bodyFile = clip;
        out->server->route("GET", "/clip.mp4", a);
        out->url = out->server->url("/clip.mp4");
        out->ok = true;
        return out;
    }();
    return *s;
}

// Frames reaching the video sink (preroll included), with a wait for the next one.
struct FrameCounter {
    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0;

    static void onFrame(GstElement*, GstBuffer*, GstPad*, gpointer self) {
        auto* c = static_cast<FrameCounter*>(self);
        std::lock_guard<std::mutex> lock(c->mutex);
        // Runs on a GStreamer streaming thread, so the count changes under the mutex that
        // waitPast() holds while it checks.
        ++c->frames;
        c->changed.notify_all();
    }
    int now() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
    // Compares against a count taken before the command, so a frame that arrives before this call
    // still satisfies it. Returns false after 30 seconds without one.
    bool waitPast(int seen) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return frames > seen; });
    }
};

class BenchSession {
public:
    BenchSession() {
        OSPlayerOptions options;
        options.caFile = served().server->caFile();
        options.videoSink = [this] {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            // fakesink emits its handoff signals only with signal-handoffs on, and sync makes it
            // hold buffers to the clock as a real sink would.
            g_object_set(sink, "sync", TRUE, "signal-handoffs", TRUE, nullptr);
            // A paused pipeline delivers its frame as preroll and a playing one through handoff.
            // Both are connected, so a seek while paused counts too.
            g_signal_connect(sink, "preroll-handoff", G_CALLBACK(&FrameCounter::onFrame), &m_counter);
            g_signal_connect(sink, "handoff", G_CALLBACK(&FrameCounter::onFrame), &m_counter);
            return sink;
        };
        options.audioSink = [] {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "sync", TRUE, nullptr);
            return sink;
        };
        // The player is created before the pump thread starts, because that thread uses m_player
        // without a lock.
        TRMediaPlayerMediaFoundation::Create(0, &m_window, &m_player, nullptr, options);
        m_pump = std::thread([this] {
            m_window.run([this](OSPlayerEventPtr e) {
                m_player->HandleEvent(e.get());
                // Counted after HandleEvent has returned, so a higher starts() means that the
                // player has already processed the event.
                if (e->type == osplayer::kEventSessionStarted)
                    ++m_starts;
            });
        });
    }
    // The join waits until the event loop has returned. Release comes after it because the pump
    // thread still calls HandleEvent on the player up to then.
    ~BenchSession() {
        m_player->Shutdown();
        m_pump.join();
        m_player->Release();
    }
    TRMediaPlayerMediaFoundation* player() { return m_player; }
    FrameCounter& counter() { return m_counter; }
    int starts() const { return m_starts.load(); }

private:
    std::atomic<int> m_starts{0};
    FrameCounter m_counter;
    OSPlayerEventWindow m_window;
    TRMediaPlayerMediaFoundation* m_player = nullptr;
    std::thread m_pump;
};

bool waitPaused(TRMediaPlayerMediaFoundation* p) {
    return kztest::eventually([&] { return p->state() == TRMediaPlayerMediaFoundation::kPaused; }, 30000);
}

void BM_OpenUrlToFirstFrame(benchmark::State& state) {
    if (!served().ok) {
        state.SkipWithError("no clip or server");
        return;
    }
    BenchSession s;
    for (auto _ : state) {
        const int seen = s.counter().now();
        if (s.player()->OpenURL(served().url.c_str(), false, true) != osplayer::kOk || !s.counter().waitPast(seen)) {
            state.SkipWithError("open failed");
            return;
        }
        // Reaching the paused state is left out of the time, but it is awaited so that the next
        // open does not meet a player still in transition.
        state.PauseTiming();
        waitPaused(s.player());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenUrlToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SeekToFirstFrame(benchmark::State& state) {
    if (!served().ok) {
        state.SkipWithError("no clip or server");
        return;
    }
    BenchSession s;
    if (s.player()->OpenURL(served().url.c_str(), false, true) != osplayer::kOk || !waitPaused(s.player())) {
        state.SkipWithError("open failed");
        return;
    }
    uint32_t at = 1000;
    for (auto _ : state) {
        const int seen = s.counter().now();
        // Read before the seek, so a start event that arrives quickly is still seen as new.
        const int started = s.starts();
        if (s.player()->SetPosition(at) != osplayer::kOk || !s.counter().waitPast(seen)) {
            state.SkipWithError("seek failed");
            return;
        }
        state.PauseTiming();
        // The seek completes at the event thread; the next one must not queue behind it.
        kztest::eventually([&] { return s.starts() > started; }, 30000);
        // Cycles through eight positions: 1000, 2000 and so on to 8000, where 8000 % 8000 + 1000
        // leads back to 1000. Two seeks in a row never ask for the same one.
        at = at % 8000 + 1000;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SeekToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// gst-launch-1.0 prints "New clock" once its pipeline is PLAYING.
void BM_GstLaunchPlaybinToPlaying(benchmark::State& state) {
    if (!served().ok || !kztest::haveProgram("gst-launch-1.0") || !kztest::haveProgram("unshare")) {
        state.SkipWithError("no clip, server, gst-launch-1.0 or unshare");
        return;
    }
    // The CA file is bound over the system bundle inside the private mount namespace only. The
    // exec replaces the shell, so the spawned pid ends up as gst-launch-1.0 itself and the kill
    // below reaches it.
    const std::string script = "mount --bind '" + served().server->caFile() +
                               "' /etc/ssl/certs/ca-certificates.crt && exec gst-launch-1.0 playbin uri='" +
                               served().url + "' video-sink=fakesink audio-sink=fakesink";
    // Root needs just a mount namespace. Other users add -r, which maps them to root in a user
    // namespace so that the mount is permitted.
    std::vector<std::string> argv = {"unshare", geteuid() == 0 ? "-m" : "-rm", "sh", "-c", script};
    std::vector<char*> args;
    // The pointers lead into the strings of argv, which must stay unchanged while args is in use.
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    for (auto _ : state) {
        int fds[2];
        // Close-on-exec drops both pipe ends in the child; the copy that dup2 makes at descriptor
        // 1 is kept.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, "unshare", &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        // With the parent's write end closed, a child that exits early ends the read with 0
        // instead of leaving poll to run out its time.
        close(fds[1]);
        std::string out;
        bool playing = false;
        pollfd p{fds[0], POLLIN, 0};
        char buf[512];
        while (rc == 0 && !playing && poll(&p, 1, 30000) > 0) {
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            // Output is gathered across reads because the searched text may be split between two
            // of them.
            out.append(buf, size_t(n));
            playing = out.find("New clock") != std::string::npos;
        }
        close(fds[0]);
        state.PauseTiming();
        // pid stays -1 when nothing was started, and kill with -1 would signal every process this
        // user may signal.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        state.ResumeTiming();
        if (!playing) {
            state.SkipWithError(("gst-launch-1.0 did not reach PLAYING: " + out).c_str());
            return;
        }
    }
}
BENCHMARK(BM_GstLaunchPlaybinToPlaying)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

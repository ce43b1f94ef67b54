/*
 * Lets a test step a player controller by hand, without real time or devices. The test moves the
 * clock, fires timers by their period and scripts how many audio blocks were played; the
 * controller's draws and queued audio land in the recorders. Frame numbers travel as colour: a
 * ramp list gives each frame its own red, the recorder reads that byte back, and redOfFrame() says
 * what to expect. The recorders are called from controller threads while the test reads them,
 * hence their locks and atomic counters.
 */
#pragma once
// Shared by the player controller's tests: timers the test fires itself, a
// video output that records what it is asked to show, a scripted audio
// output, and play lists of solid colours whose frames tell themselves apart.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/gil/gil_runmode.h"
#include "engine/import/audiblizer.h"
#include "engine/import/audio_chunk.h"
#include "engine/render/player_controller.h"
#include "engine/render/visualizer_opengl.h"
#include "renderer_visual_fixtures.h"

namespace pctest {

// The renderer on the CPU, for every controller test (child processes of
// the GPU tests choose their own mode).
inline const bool g_cpuMode = std::getenv("KZTEST_CHILD_ROLE") || gil_set_runmode(GIL_RUNMODE_CPU) == 0 || true;

// Timer periods (nanoseconds) of a 30000/1001 list.
constexpr uint64_t kFrameTimer = 33366667;
// Timers are told apart by period alone, so these values (8 ms and 2 s) must equal what the
// controller asks for, or fire() finds nothing.
constexpr uint64_t kAudioClock = 8000000;
constexpr uint64_t kAudioFeed = 2000000000;
// The frame timer of that list at a rate.
inline uint64_t framePeriod(int32_t rate) { return uint64_t(std::llround(1001e9 / (30000.0 * std::abs(rate)))); }

// Timers that tick only when the test fires them, and a clock that moves
// only when the test advances it.
class FakeTimers : public TRMediaPlayerTimerSource {
public:
    struct Timer {
        uint64_t period;
        Callback callback;
        void* user;
    };

    // Ids start at 1, which leaves 0 to mean that no timer was started, as for a zero period.
    // started keeps every accepted period, even after the timer is stopped.
    uint32_t startTimer(uint64_t periodNs, Callback callback, void* user) override {
        std::lock_guard<std::recursive_mutex> hold(lock);
        if (periodNs == 0) return 0;
        const uint32_t id = nextId++;
        running[id] = Timer{periodNs, callback, user};
        started.push_back(periodNs);
        return id;
    }
    // Waits for a fire() running on another thread, because the lock is held during callbacks;
    // once this returns, that timer's callback is no longer running there. An unknown id is
    // ignored.
    void stopTimer(uint32_t id) override {
        std::lock_guard<std::recursive_mutex> hold(lock);
        running.erase(id);
    }
    uint64_t nowMicroseconds() override { return now.load(); }

    // Fires every running timer of that period once; false when none runs.
    bool fire(uint64_t period) {
        // The lock is recursive because a callback runs under it and may call back into this
        // object on the same thread.
        std::lock_guard<std::recursive_mutex> hold(lock);
        bool any = false;
        for (auto& [id, timer] : running)
            if (timer.period == period) {
                timer.callback(timer.user);
                any = true;
            }
        return any;
    }
    // In the order the timers were started, since the map is sorted by rising id.
    std::vector<uint64_t> runningPeriods() {
        std::lock_guard<std::recursive_mutex> hold(lock);
        std::vector<uint64_t> out;
        for (auto& [id, timer] : running) out.push_back(timer.period);
        return out;
    }
    // Moves the clock only; no timer fires because of it.
    void advanceMs(uint64_t ms) { now.fetch_add(ms * 1000); }

    std::recursive_mutex lock;
    std::map<uint32_t, Timer> running;
    std::vector<uint64_t> started;
    uint32_t nextId = 1;
    std::atomic<uint64_t> now{1000000000};
};

// The red byte of an image's first pixel (B, G, R, A order), -1 for none.
inline int redOf(const TRMediaPlayerImage* image) {
    void* pixels = nullptr;
    if (!image || image->getPixels(&pixels, nullptr) != kTROk || !pixels) return -1;
    return static_cast<const uint8_t*>(pixels)[2];
}

// Records every call; draws may be held at a gate to keep the visual thread busy.
class RecordingVisualizer : public TRMediaPlayerVisualizer {
public:
    // The red value is read at draw time, so it stays valid after the image is reused. The
    // pointers serve to compare identity, not to read pixels later.
    struct Draw {
        const TRMediaPlayerImage* left;
        const TRMediaPlayerImage* right;
        int red;
        std::thread::id thread;
    };

    explicit RecordingVisualizer(uint32_t outputFlags = 1) : flags(outputFlags) {}

    TRStatus draw(const TRMediaPlayerImage* left, const TRMediaPlayerImage* right) override {
        {
            std::unique_lock<std::mutex> hold(lock);
            // Waiting gives up the lock, so the test can still read the records or open the gate
            // while a draw is held here.
            gateCondition.wait(hold, [this] { return !gateClosed; });
            draws.push_back(Draw{left, right, redOf(left), std::this_thread::get_id()});
        }
        // Counted after the record is stored, so a test that sees n draws finds at least n entries
        // in drawsSoFar().
        drawCount.fetch_add(1);
        return kTROk;
    }
    TRStatus present() override {
        presents.fetch_add(1);
        return kTROk;
    }
    TRStatus clear() override {
        clears.fetch_add(1);
        return kTROk;
    }
    // A fixed scale that ignores the image size: view point 50, 20 maps to 0.5, 0.2.
    TRStatus mapViewPointToImage(double viewX, double viewY, uint32_t, uint32_t, double, double* x,
                                 double* y) override {
        *x = viewX / 100.0;
        *y = viewY / 100.0;
        return kTROk;
    }
    TRStatus getViewSize(int32_t* width, int32_t* height) override {
        *width = shownWidth;
        *height = shownHeight;
        return kTROk;
    }
    TRStatus getDisplayedSize(int32_t, int32_t, int32_t* outWidth, int32_t* outHeight) override {
        *outWidth = shownWidth;
        *outHeight = shownHeight;
        return kTROk;
    }
    uint32_t getOutputFlags() override { return flags; }
    bool isPresentDeferred() override { return deferred; }
    TRStatus setPresentDeferred(bool value) override {
        deferred = value;
        return kTROk;
    }
    TRStatus beginPresenting() override {
        begins.fetch_add(1);
        return kTROk;
    }
    TRStatus endPresenting() override {
        ends.fetch_add(1);
        // Set endResult to make the end of a presentation fail.
        return endResult;
    }

    void closeGate() {
        std::lock_guard<std::mutex> hold(lock);
        gateClosed = true;
    }
    void openGate() {
        {
            std::lock_guard<std::mutex> hold(lock);
            gateClosed = false;
        }
        gateCondition.notify_all();
    }
    std::vector<Draw> drawsSoFar() {
        std::lock_guard<std::mutex> hold(lock);
        return draws;
    }
    // -1 means either that nothing was drawn yet or that the last draw had no readable left image.
    int lastRed() {
        std::lock_guard<std::mutex> hold(lock);
        return draws.empty() ? -1 : draws.back().red;
    }

    uint32_t flags;
    bool deferred = false;
    TRStatus endResult = kTROk;
    int32_t shownWidth = 640, shownHeight = 360;
    std::atomic<int> drawCount{0}, presents{0}, clears{0}, begins{0}, ends{0};
    std::mutex lock;
    std::condition_variable gateCondition;
    bool gateClosed = false;
    std::vector<Draw> draws;
};

// An audio output whose played-block answers the test scripts.
class ScriptedAudiblizer : public TRMediaPlayerAudiblizer {
public:
    TRStatus setGain(double) override { return kTROk; }
    TRStatus getGain(double* out) override {
        *out = 1.0;
        return kTROk;
    }
    // Only counts the call; the queued total and the scripted answers stay as they are.
    TRStatus reset() override {
        resets.fetch_add(1);
        return kTROk;
    }
    TRStatus queueChunkSet(TRMediaPlayerAudioChunkSet*, bool) override { return kTRNotSupported; }
    // A batch is taken whole or not at all: every set must hold a stereo chunk before the totals
    // change. queueCalls rises first, so refused batches count too. The sets are not kept.
    TRStatus queueChunkSets(const std::vector<TRMediaPlayerAudioChunkSet*>* sets, bool) override {
        queueCalls.fetch_add(1);
        if (!sets || sets->empty()) return kTRBadArgument;
        if (failQueue.load()) return kTRFailed;
        for (TRMediaPlayerAudioChunkSet* set : *sets)
            if (!set || !set->findChunk(kTRAudioLayoutStereo)) return kTRBadArgument;
        std::lock_guard<std::mutex> hold(lock);
        lastBatch = sets->size();
        queued += sets->size();
        return kTROk;
    }
    // The running total of sets accepted; nothing here lowers it as blocks are played.
    TRStatus getQueuedBufferCount(uint32_t* out) override {
        std::lock_guard<std::mutex> hold(lock);
        *out = uint32_t(queued);
        return kTROk;
    }
    TRStatus getFreeBufferCount(uint32_t* out) override {
        *out = freeBuffers.load();
        return kTROk;
    }
    TRStatus queueSilence(uint32_t, uint32_t) override { return kTRNotSupported; }
    TRStatus beginMark(int64_t*) override { return kTRNotSupported; }
    TRStatus endMark(int64_t) override { return kTRNotSupported; }
    TRStatus waitForMark(int64_t) override { return kTRNotSupported; }
    TRStatus waitForMarks(std::vector<int64_t>*, uint64_t) override { return kTRNotSupported; }
    TRStatus recycleProcessedBuffers(uint32_t*) override { return kTRNotSupported; }
    TRStatus cancelWaits(bool) override { return kTROk; }
    uint32_t getSupportedLayouts() override { return 4; }
    TRStatus stop() override { return reset(); }
    // Hands out one scripted answer per call, then 0 once they run out: after script(3) and
    // script(5) the answers are 3, 5, 0, 0.
    TRStatus getPlayedBlockCount(uint32_t* out) override {
        std::lock_guard<std::mutex> hold(lock);
        *out = 0;
        if (!played.empty()) {
            *out = played.front();
            played.pop_front();
        }
        return kTROk;
    }
    // Counts both directions separately, and repeated calls with the same value count again.
    TRStatus setPaused(bool paused) override {
        (paused ? pauses : runs).fetch_add(1);
        return kTROk;
    }

    void script(uint32_t blocks) {
        std::lock_guard<std::mutex> hold(lock);
        played.push_back(blocks);
    }
    size_t queuedSoFar() {
        std::lock_guard<std::mutex> hold(lock);
        return queued;
    }

    std::atomic<uint32_t> freeBuffers{1000};
    std::atomic<bool> failQueue{false};
    std::atomic<int> queueCalls{0}, resets{0}, pauses{0}, runs{0};
    std::mutex lock;
    std::deque<uint32_t> played;
    size_t queued = 0;
    size_t lastBatch = 0;
};

// A list whose frame i is one solid frame with red = 8 * i modulo 256.
inline std::unique_ptr<rvtest::TestList> rampList(uint32_t count, uint32_t rate = 1001, uint32_t scale = 30000) {
    auto list = rvtest::makeList(64, 36, rate, scale);
    // Dividing by 255 makes the 8-bit result the intended integer: frame 5 gives 40 / 255, so red
    // is 40. Frame 32 wraps to 0 and looks like frame 0.
    for (uint32_t i = 0; i < count; ++i) rvtest::addSolid(list.get(), 0, i, double((8 * i) % 256) / 255.0, 0.0, 0.0, 1, rate, scale);
    rvtest::layOut(list.get());
    return list;
}

// Must use the same formula as rampList(). Any 32 frames in a row have different values; frames 32
// apart share one.
inline int redOfFrame(uint32_t frame) { return int((8 * frame) % 256); }

// A gate a listener waits at, so a test can hold a controller thread there.
struct Latch {
    // Reports arrival before blocking, so the test knows the thread is held. The latch never
    // closes again: once opened, later waits pass straight through.
    void wait() {
        std::unique_lock<std::mutex> hold(lock);
        reached = true;
        condition.notify_all();
        condition.wait(hold, [this] { return opened; });
    }
    // False after ten seconds without an arrival, so a stuck controller fails the test instead of
    // hanging it.
    bool waitReached() {
        std::unique_lock<std::mutex> hold(lock);
        return condition.wait_for(hold, std::chrono::seconds(10), [this] { return reached; });
    }
    void open() {
        {
            std::lock_guard<std::mutex> hold(lock);
            opened = true;
        }
        condition.notify_all();
    }
    std::mutex lock;
    std::condition_variable condition;
    bool reached = false;
    bool opened = false;
};

inline uint32_t playheadOf(TRMediaPlayerController& c) {
    uint32_t frame = 0;
    c.getFrameIndexPlayheadLocation(&frame);
    return frame;
}

inline int32_t rateOf(TRMediaPlayerController& c) {
    // A value that is no ordinary speed, so a call that writes nothing is not mistaken for a
    // paused player.
    int32_t r = -99;
    c.getPlaySpeed(&r);
    return r;
}

}  // namespace pctest

#pragma once
// One play of a play list at speed 1 with the player controller onto an
// OpenGL visualizer over a pbuffer view (llvmpipe), paced by the system
// timers, as the player benchmarks measure real-time playback. The view
// stamps each frame it swaps in with the playhead, so that the presented
// clock can be set against the wall clock.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/import/gl_context.h"
#include "engine/playlist/play_list.h"
#include "engine/render/lib-openglplayer/openglplayer.h"
#include "engine/render/lib-openglplayer/pbuffer_view.h"
#include "engine/render/player_controller.h"
#include "engine/render/renderinfo/listeners.h"
#include "engine/render/visualizer_opengl.h"

namespace kzbench {

using Clock = std::chrono::steady_clock;

struct SwapStamp {
    Clock::time_point at;
    uint32_t frame = 0;  // the playhead while the frame was drawn
};

class StampingPbufferView : public OpenGLPbufferView {
public:
    StampingPbufferView(int width, int height, const OpenGLViewLockHooks& hooks)
        : OpenGLPbufferView(width, height, nullptr, nullptr, hooks) {}

    // The visual thread moves the playhead only once the frame is drawn and
    // swapped, so reading it here names the frame being swapped.
    int swapBuffers() override {
        const int r = OpenGLPbufferView::swapBuffers();
        const auto at = Clock::now();
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_list) {
            uint32_t frame = 0;
            m_list->GetFrameIndexPlayheadLocation(&frame);
            m_stamps.push_back({at, frame});
        }
        return r;
    }
    void startStamping(const TRMediaPlayerPlayList* list, size_t frames) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stamps.clear();
        m_stamps.reserve(frames + 16);
        m_list = list;
    }
    std::vector<SwapStamp> stopStamping() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_list = nullptr;
        return std::move(m_stamps);
    }

private:
    std::mutex m_lock;
    const TRMediaPlayerPlayList* m_list = nullptr;
    std::vector<SwapStamp> m_stamps;
};

// A 1920x1080 pbuffer view under the engine's GL lock with an OpenGL visualizer on it.
struct GlOutput {
    static OpenGLViewLockHooks engineLock() {
        TRMediaPlayerGLContext::getInstance();
        OpenGLViewLockHooks hooks;
        hooks.lock = [](void*) { TRMediaPlayerGLContext::getInstance()->lock(); };
        hooks.unlock = [](void*) { TRMediaPlayerGLContext::getInstance()->unlock(); };
        return hooks;
    }
    GlOutput() : view(1920, 1080, engineLock()) {
        OpenGLPlayerCreateInfo info;
        info.view = &view;
        visualizer.reset(TRMediaPlayerVisualizerOpenGL::create(1, info));
    }
    StampingPbufferView view;
    std::unique_ptr<TRMediaPlayerVisualizerOpenGL> visualizer;  // null without OpenGL
};

struct PlayRun {
    double seconds = 0;  // from the play command to the stop at the end of the list
    Clock::time_point started;
    uint64_t presented = 0;         // the controller's count of frames shown
    uint32_t droppingWakeups = 0;   // its wake-ups that did not advance by exactly one frame
    uint64_t late = 0;              // frames the pipeline had not finished in their time
    uint64_t skippedAhead = 0;      // frames the pipeline left out, running late
    bool reachedEnd = false;
    std::vector<SwapStamp> stamps;  // with stampFrames only
};

// Plays the list from its playhead with the asynchronous pipeline at the given
// depth until it stops at its end (or a minute has passed). With showFirst the
// playhead's frame is drawn while stopped first, as a player does on opening.
inline PlayRun playAtSpeed1(TRMediaPlayerPlayList* list, GlOutput& out, uint32_t depth, bool showFirst = false,
                            size_t stampFrames = 0) {
    PlayRun run;
    TRMediaPlayerController c;
    std::mutex lock;
    std::condition_variable ended;
    bool stopped = false;
    PlaybackStoppedInternallyCallback atEnd(&lock, [&] {
        std::lock_guard<std::mutex> hold(lock);
        stopped = true;
        ended.notify_all();
    });
    c.addPlaybackStoppedInternallyListener(&atEnd);
    c.setPlayList(list);
    c.setResolution(1);
    c.addVisualizer(out.visualizer.get());
    c.setAsyncRenderPipelineQueueDepth(depth);
    if (showFirst) c.refreshVideo(true);
    if (stampFrames) out.view.startStamping(list, stampFrames);
    run.started = Clock::now();
    c.sendCommandAndWait(1);
    {
        std::unique_lock<std::mutex> hold(lock);
        run.reachedEnd = ended.wait_for(hold, std::chrono::seconds(60), [&] { return stopped; });
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - run.started).count();
    if (stampFrames) run.stamps = out.view.stopStamping();
    run.presented = c.getPresentedFrameCount();
    run.droppingWakeups = c.getNumDroppedFrames();
    run.late = c.getLateFrameCount();
    run.skippedAhead = c.getRenderer().getSkippedAheadCount();
    c.removeVisualizer(out.visualizer.get());
    c.removeAllPlaybackStoppedInternallyListeners();
    return run;
}

}  // namespace kzbench

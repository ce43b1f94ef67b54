#pragma once
// One video output's presenter: a thread of its own that holds the output's
// graphics context from beginPresenting to endPresenting and runs one
// command per wake-up (draw an image set, present, clear and present).
//
// Thread-safety: the controller writes imageSet and command before it
// signals workEvent and reads them back only after doneEvent, so each field
// is touched by one thread at a time. The image set stays the caller's.
#include <atomic>
#include <cstdint>

#include "engine/render/image/engine_status.h"
#include "engine/render/stage/media_player_thread.h"
#include "sdk-core/gcore/sync.h"

class TRMediaPlayerImageSet;
class TRMediaPlayerVisualizer;

class TRMediaPlayerPresenter {
public:
    enum Command : int32_t { kDraw = 0, kPresent = 1, kClearAndPresent = 2 };

    // Null for a null visualizer, when endPresenting fails on the calling
    // thread, or when the thread cannot start.
    static TRMediaPlayerPresenter* create(TRMediaPlayerVisualizer* visualizer);
    // stop, then frees the record (null accepted).
    static void destroy(TRMediaPlayerPresenter* presenter);

    // Ends the thread and joins it: 1 when not valid or not running.
    TRStatus stop();
    // Hands over one command (the set for kDraw) and wakes the thread.
    void post(Command command, TRMediaPlayerImageSet* set = nullptr);
    // Waits for the command to finish and forgets the set: 1 when not valid
    // or not running.
    TRStatus waitDone();
    bool isValid() const { return valid; }
    bool isRunning() const { return running.load(); }
    TRMediaPlayerVisualizer* getVisualizer() const { return visualizer; }

    // Tests only: the next thread creation fails while set.
    static void failThreadStartForTesting(bool fail);

private:
    TRMediaPlayerPresenter() = default;
    ~TRMediaPlayerPresenter() = default;
    static uint32_t threadMain(void* argument);
    void execute();
    void draw();

    TRMediaPlayerImageSet* imageSet = nullptr;
    TRMediaPlayerVisualizer* visualizer = nullptr;
    TRMediaPlayerThread thread;
    std::atomic<bool> running{false};
    gcore::AutoResetEvent workEvent;
    gcore::AutoResetEvent doneEvent;
    Command command = kDraw;
    bool valid = false;
};

// Starting and stopping playback, the visual timer and thread, the one-shot
// stop at the end of the play list, the playhead notifications and the
// video refresh.
#include <cmath>
#include <cstdlib>

#include "engine/entries/entry_visual.h"
#include "engine/import/audiblizer.h"
#include "engine/playlist/play_list.h"
#include "engine/render/player_controller.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"

namespace {

constexpr uint64_t kNsPerMs = 1000000;

// Which controller thread the caller is (so that a thread never joins itself).
thread_local const void* t_threadRole = nullptr;

void visualTimerCallback(void* user) { static_cast<TRMediaPlayerController*>(user)->onTimer(); }
void audioFeedTimerCallback(void* user) { static_cast<TRMediaPlayerController*>(user)->onAudioFeedTimer(); }
void audioClockTimerCallback(void* user) { static_cast<TRMediaPlayerController*>(user)->onAudioClockTimer(); }

}  // namespace

void TRMediaPlayerController::joinThread(TRMediaPlayerThread& thread, const void* role) {
    // The visual thread stopping playback itself leaves its own join to the
    // next stop.
    if (thread.hasHandle() && t_threadRole != role) thread.join();
}

TRStatus TRMediaPlayerController::play() {
    if (!initialized.load()) return kTRNotValid;
    stopThreads();
    renderer.stopPipeline();

    double frameMs = 0.0;
    uint32_t current = 0, duration = 0, scale = 0;
    int32_t lengthMs = 0;
    {
        gcore::AutoLock hold(playListLock);
        if (!playList) return kTRFailed;
        if (playList->GetFrameDurationMilliseconds(&frameMs) != 0 ||
            playList->GetFrameIndexPlayheadLocation(&current) != 0 || playList->GetDurationMilliseconds(&lengthMs) != 0 ||
            playList->GetFrameRateAndScale(&duration, &scale) != 0)
            return kTRFailed;
    }
    // A time scale of 0 is refused too: the timer periods below divide by it.
    if (!(frameMs > 0.0) || lengthMs <= 0 || scale == 0) return kTRFailed;

    const int32_t playRate = rate.load();
    startFrame = current;
    audioBlocksQueued.store(0);
    frameDurationMs = frameMs;
    {
        gcore::AutoLock hold(framesDueLock);
        framesDue = 0;
    }
    bool haveOutput = false;
    {
        gcore::AutoLock hold(audiblizerLock);
        haveOutput = audiblizer != nullptr;
    }
    audioClocked.store(haveOutput && playRate == 1);
    asyncMode.store(queueDepth.load() != 0 && playRate == 1);

    if (asyncMode.load()) {
        renderer.setSkipAheadOfLateFrames(true);
        const TRStatus s = renderer.startPipeline(startFrame, queueDepth.load(), prerollTimeoutMs.load());
        // A list the pipeline cannot finish plays in step from the first frame.
        if (s == kTRNotSupported) asyncMode.store(false);
        else if (s != kTROk) return s;
    }
    if (!asyncMode.load()) {
        // Warms the importers at the start position; the frame itself is not shown.
        TRMediaPlayerImageSetAsyncPipeline warm;
        renderer.renderFrame(startFrame ? startFrame - 1 : 0, &warm, 0);
        renderer.releaseImageSet(&warm);
    }

    // No wake-up left from the last stop may reach the new threads.
    visualEvent.reset();
    audioEvent.reset();
    notificationEvent.reset();
    // The period and the first reference time are taken here, where the play
    // starts, not when the thread first runs: a frame shown before a thread
    // scheduled late has run would otherwise be measured from the thread's
    // start, and its notification lost.
    notificationPeriodAtStart = playheadNotificationPeriodMs.load();
    notificationStartUs = timers->nowMicroseconds();
    notificationRunning.store(true);
    if (notificationThread.create(&TRMediaPlayerController::notificationThreadMain, this, "trmp_notify") != 0) {
        notificationRunning.store(false);
        return kTRFailed;
    }
    stopwatchStart.store(timers->nowMicroseconds());
    frameCorrection.store(0);
    waitingFirstAudio.store(true);
    playStarts.fetch_add(1);

    if (audioClocked.load()) {
        {
            gcore::AutoLock hold(audiblizerLock);
            audiblizer->cancelWaits(false);
            audiblizer->setPaused(false);
        }
        visualRunning.store(true);
        if (visualThread.create(&TRMediaPlayerController::visualThreadMain, this, "trmp_visual") != 0) {
            visualRunning.store(false);
            return kTRFailed;
        }
        audioRunning.store(true);
        audioEvent.signal();
        if (audioThread.create(&TRMediaPlayerController::audioThreadMain, this, "trmp_audio") != 0) {
            audioRunning.store(false);
            return kTRFailed;
        }
        {
            gcore::AutoLock hold(framesDueLock);
            framesDue = 1;
        }
        audioFeedTimerId = timers->startTimer(kNsPerMs * 2000, &audioFeedTimerCallback, this);
        // The clock is polled every quarter frame (whole milliseconds suffice).
        const uint64_t quarterMs = uint64_t(double(duration) / double(scale) * 0.25 * 1000.0);
        audioClockTimerId = timers->startTimer(kNsPerMs * quarterMs, &audioClockTimerCallback, this);
    } else {
        visualRunning.store(true);
        if (visualThread.create(&TRMediaPlayerController::visualThreadMain, this, "trmp_visual") != 0) {
            visualRunning.store(false);
            return kTRFailed;
        }
        // The exact period: whole milliseconds would play 60 fps at 62.5.
        const double periodNs = double(duration) * 1e9 / (double(scale) * std::abs(playRate));
        visualTimerId = timers->startTimer(uint64_t(std::llround(periodNs)), &visualTimerCallback, this);
    }
    return kTROk;
}

void TRMediaPlayerController::stopThreads() {
    // Timers first, so that no tick wakes a thread that is being joined.
    for (uint32_t* id : {&visualTimerId, &audioFeedTimerId, &audioClockTimerId}) {
        if (*id) timers->stopTimer(*id);
        *id = 0;
    }
    if (notificationThread.hasHandle()) {
        notificationRunning.store(false);
        notificationEvent.signal();
        joinThread(notificationThread, &notificationThread);
    }
    if (audioThread.hasHandle()) {
        audioRunning.store(false);
        audioEvent.signal();
        joinThread(audioThread, &audioThread);
    }
    if (audioClocked.load()) {
        gcore::AutoLock hold(audiblizerLock);
        if (audiblizer) audiblizer->setPaused(true);
    }
    visualRunning.store(false);
    if (visualThread.hasHandle()) {
        visualEvent.signal();
        joinThread(visualThread, &visualThread);
    }
}

void TRMediaPlayerController::onTimer() {
    // One frame per tick at any speed: above speed 1 the timer itself runs
    // faster, so the playhead moves |rate| frames per frame duration.
    {
        gcore::AutoLock hold(framesDueLock);
        framesDue += 1;
        framesDueAtUs = timers->nowMicroseconds();
    }
    visualEvent.signal();
}

uint64_t TRMediaPlayerController::takeFramesDue(uint64_t* dueAtUs) {
    gcore::AutoLock hold(framesDueLock);
    const uint64_t due = framesDue;
    framesDue = 0;
    if (dueAtUs) *dueAtUs = framesDueAtUs;
    return due;
}

TRStatus TRMediaPlayerController::takeFrameInTime(uint32_t frame, uint64_t dueAtUs,
                                                  TRMediaPlayerImageSetAsyncPipeline* set) {
    // A frame still in the stages is waited for until the next one comes due,
    // so that one a little late is still shown in its place; later it is given
    // up, and the renderer moves its cursor on by as much as frames come late.
    // It is never rendered here: for footage the stages cannot finish in a
    // frame's time, a render in step takes longer than a frame too, every
    // later frame is then shown late and the picture falls ever further
    // behind the clock and the sound.
    const uint64_t now = timers->nowMicroseconds();
    const double sinceDueMs = now > dueAtUs ? double(now - dueAtUs) / 1000.0 : 0.0;
    const double waitMs = frameDurationMs - sinceDueMs;
    if (renderer.waitForReadyFrame(frame, waitMs > 0 ? uint32_t(waitMs) : 0)) return renderer.takeFrame(frame, set);
    renderer.dropFrame(frame);
    return kTRFrameNotReady;
}

uint32_t TRMediaPlayerController::visualThreadMain(void* argument) {
    auto* self = static_cast<TRMediaPlayerController*>(argument);
    t_threadRole = &self->visualThread;
    while (self->visualRunning.load()) {
        // A wake-up from stopThreads still runs its step: the last frames due
        // before a change of speed are shown (at speed 0 the step does nothing).
        self->visualEvent.wait();
        self->presentImageSet();
    }
    t_threadRole = nullptr;
    return 0;
}

void TRMediaPlayerController::injectRenderFailuresForTesting(TRStatus takeStatus, TRStatus syncStatus) {
    injectedTakeStatus.store(takeStatus);
    injectedSyncStatus.store(syncStatus);
}

TRStatus TRMediaPlayerController::renderSync(uint32_t frame, TRMediaPlayerImageSetAsyncPipeline* set,
                                             uint32_t lookAhead) {
    const TRStatus injected = injectedSyncStatus.exchange(kTROk);
    if (injected != kTROk) return injected;
    return renderer.renderFrame(frame, set, lookAhead);
}

TRStatus TRMediaPlayerController::presentImageSet() {
    const int32_t playRate = rate.load();
    if (playRate == 0) return kTROk;
    uint32_t count = 0, current = 0, frame = 0;
    uint64_t due = 0, dueAtUs = 0;
    bool endReached = false;
    {
        gcore::AutoLock hold(playListLock);
        // A list detached while a step was under way is not read through.
        if (!playList) return kTRNotValid;
        if (const uint32_t s = playList->GetNumPlayableFrames(&count)) return TRStatus(s);
        if (const uint32_t s = playList->GetFrameIndexPlayheadLocation(&current)) return TRStatus(s);
        due = takeFramesDue(&dueAtUs);
        if (due != 1) droppedFrameCount.fetch_add(1);
        framesAdvanced.fetch_add(due);
        if (playRate >= 0) {
            frame = uint32_t(current + due);
        } else if (current >= due) {
            frame = uint32_t(current - due);
        } else {
            frame = 0;
            endReached = true;
        }
        playList->SetFrameIndexPlayheadLocation(frame, true);
    }
    if (count != 0 && frame >= count - 1) {
        frame = count - 1;
        endReached = true;
    }
    if (endReached && playRate < 0) frame = 0;

    TRMediaPlayerImageSetAsyncPipeline set;
    TRStatus s = kTROk;
    if (!asyncMode.load()) {
        s = renderSync(frame, &set, 1);
    } else {
        s = renderer.isInitialized() ? takeFrameInTime(frame, dueAtUs, &set) : kTRNotValid;
        const TRStatus injected = injectedTakeStatus.exchange(kTROk);
        if (injected != kTROk && s == kTROk) {
            renderer.releaseImageSet(&set);
            s = injected;
        }
        // A late frame is left out while the pipeline runs; the last one is
        // still shown, rendered here.
        const bool late = s == kTRFrameNotReady && renderer.isPipelineRunning() && !endReached;
        if (late) lateFrameCount.fetch_add(1);
        if (!late &&
            (s == kTROutOfMemory || s == kTRFrameNotReady || s == kTRBeforeResync || s == kTRPastDispatchRange)) {
            s = renderSync(frame, &set, 0);
            if (s == kTROutOfMemory) {
                renderer.stopPipeline();
                renderer.releaseImageSet(&set);
                if (TRMediaPlayerImageManager* pool = renderer.getImageManager()) pool->purgeFreeImages();
                s = renderSync(frame, &set, 0);
                if (s == kTROk) asyncMode.store(false);
            }
        }
    }
    if (s == kTROk) {
        presentToVisualizers(&set);
        presentedFrameCount.fetch_add(1);
        notificationEvent.signal();
    }
    renderer.releaseImageSet(&set);
    if (endReached) {
        startOneShot();
        return kTRBadArgument;
    }
    return s;
}

void TRMediaPlayerController::startOneShot() {
    // A stop under way is not waited for: its thread joins this (the visual)
    // thread while the destructor may hold the one-shot lock.
    if (oneShotRunning.load()) return;
    gcore::AutoLock hold(oneShotLock);
    if (oneShotRunning.load()) return;
    oneShotRunning.store(true);
    if (oneShotThread.hasHandle()) oneShotThread.join();  // the last stop, ended already
    if (!oneShotStartFails.load() &&
        oneShotThread.create(&TRMediaPlayerController::oneShotThreadMain, this, "trmp_oneshot") == 0)
        return;
    // No thread: the stop still happens, through the command thread, which may
    // join the visual thread (this one) where the one-shot thread would have.
    oneShotRunning.store(false);
    endStopPending.store(true);
    postRateCommand(0);
}

uint32_t TRMediaPlayerController::oneShotThreadMain(void* argument) {
    auto* self = static_cast<TRMediaPlayerController*>(argument);
    self->runOneShot();
    self->oneShotRunning.store(false);
    return 0;
}

void TRMediaPlayerController::runOneShot() {
    {
        gcore::AutoLock hold(rateLock);
        rate.store(0);
        stopThreads();
        stopOutputAndPipeline();
    }
    callStoppedListeners();
}

void TRMediaPlayerController::callStoppedListeners() {
    gcore::AutoLock hold(stoppedListenerLock);
    for (PlaybackStoppedInternallyCallback* listener : stoppedListeners) listener->invoke();
}

uint32_t TRMediaPlayerController::notificationThreadMain(void* argument) {
    auto* self = static_cast<TRMediaPlayerController*>(argument);
    t_threadRole = &self->notificationThread;
    const uint64_t periodMs = self->notificationPeriodAtStart;
    uint64_t last = self->notificationStartUs;
    while (self->notificationRunning.load()) {
        self->notificationEvent.wait();
        const uint64_t now = self->timers->nowMicroseconds();
        const uint64_t elapsed = now > last ? now - last : last - now;
        if (elapsed / 1000 >= periodMs) {
            self->notifyPlayheadListeners();
            last = self->timers->nowMicroseconds();
        }
    }
    t_threadRole = nullptr;
    return 0;
}

TRStatus TRMediaPlayerController::refreshVideo(bool onlyWhenStopped) {
    if (!initialized.load()) return kTRNotValid;
    if (onlyWhenStopped && isPlaying()) return kTRPlaybackRunning;
    gcore::AutoLock hold(rateLock);
    // Playback started since the check: nothing to refresh.
    if (rate.load() != 0 && onlyWhenStopped) return kTROk;
    TRMediaPlayerImageSetAsyncPipeline set;
    TRStatus s = kTRNotValid;
    {
        gcore::AutoLock holdList(playListLock);
        if (playList) {
            bool normalSpeed = true;
            const uint32_t kind = playList->GetPlayListType();
            if ((kind == 3 || kind == 10) && playList->IsSourceVideoPlayList()) {
                playList->LockVisualTracks();
                const TRMediaPlayerPlayListEntry* first = playList->GetPlayListEntryVisual(0, 0);
                normalSpeed = !first || first->isConstantNormalSpeed();
                playList->UnlockVisualTracks();
            }
            if (!normalSpeed) {
                double position = 0.0;
                s = TRStatus(playList->GetNormalizedPlayheadLocation(&position));
                if (s == kTROk) s = renderer.renderFrameAtNormalizedTime(position, &set);
            } else {
                uint32_t frame = 0, count = 0;
                s = TRStatus(playList->GetFrameIndexPlayheadLocation(&frame));
                if (s == kTROk) s = TRStatus(playList->GetNumPlayableFrames(&count));
                if (count != 0 && frame > count - 1) frame = count - 1;
                if (s == kTROk) s = renderSync(frame, &set, 0);
            }
        }
    }
    if (s == kTROk) s = presentToVisualizers(&set);
    if (s != kTROk) s = clearVideo();
    if (renderer.isInitialized()) renderer.releaseImageSet(&set);
    return s;
}

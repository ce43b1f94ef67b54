// The controller's life, its command thread and its configuration.
#include "engine/render/player_controller.h"

#include <cstdio>
#include <new>

#include "engine/import/audiblizer.h"
#include "engine/import/importer_manager.h"
#include "engine/entries/entry.h"
#include "engine/playlist/play_list.h"
#include "engine/render/pipeline/telemetry_renderer.h"
#include "engine/render/presenter.h"
#include "engine/render/renderinfo/listeners.h"
#include "engine/render/stage/image_manager.h"
#include "telemetry/gauges/telemetry_entry_impl.h"

// Runs playback through one command thread. Rate and seek calls write their wishes into a shared
// command block and signal an event; the command loop takes the block as a whole, moves the
// playhead while stopped and hands the rate to applyRate, which stops and restarts the playing
// threads. The rate lock covers a whole change of speed and is taken before the play list and
// output locks. Listeners are held as clones owned by the controller. Calls made before
// initialisation has succeeded mostly answer kTRNotValid.
TRMediaPlayerController::TRMediaPlayerController(TRMediaPlayerTimerSource* timerSource)
    : timers(timerSource ? timerSource : &systemTimers),
      renderer(TRMediaPlayerRendererVisual::kPurposePreview, this) {
    initialize();
}

// The constructor drops this result, so a failure shows up later, as kTRNotValid from the calls
// that test the flag set at the end.
TRStatus TRMediaPlayerController::initialize() {
    if (initialized.load()) return kTRNotAllowed;
    // A renderer that could not be set up answers its own calls with 1; the
    // controller still runs its threads around it.
    if (!commandEvent.isInitialised() || !visualEvent.isInitialised() ||
        !audioEvent.isInitialised() || !notificationEvent.isInitialised() || !command.applied.valid())
        return kTRFailed;
    visualEvent.reset();
    // No timer period is set for the process: the timer source's periodic
    // timers run at nanosecond periods without one.
    prerollTimeoutMs.store(1000);
    droppedFrameCount.store(0);
    framesDue = 0;
    // Set before the thread exists: the loop tests it first and would end at once if it still read
    // false.
    commandRunning.store(true);
    if (commandThread.create(&TRMediaPlayerController::commandThreadMain, this, "trmp_command") != 0) {
        commandRunning.store(false);
        return kTRFailed;
    }
    initialized.store(true);
    return kTROk;
}

// The order matters: stop playback, let an end-of-list stop finish, end the command thread,
// destroy the presenters, and delete the listeners last, since the threads ended before may still
// call them.
TRMediaPlayerController::~TRMediaPlayerController() {
    if (initialized.load()) {
        // The command thread must still be running here, as it answers this wait.
        sendCommandAndWait(0);
        {
            // The rate command returns at once while a one-shot stop is running, so that stop has
            // to be joined separately.
            gcore::AutoLock hold(oneShotLock);
            if (oneShotThread.hasHandle()) oneShotThread.join();
        }
        // Cleared before the signal, so that the woken loop sees it and leaves without taking
        // another command.
        commandRunning.store(false);
        commandEvent.signal();
        commandThread.join();
        // Outputs still registered are removed here: their presenter threads
        // would otherwise wait for ever on an output that may be gone.
        std::map<TRMediaPlayerVisualizer*, TRMediaPlayerPresenter*> left;
        {
            gcore::AutoLock hold(visualizerLock);
            // Taken out under the lock and destroyed without it, so no presenter is waited for
            // while the lock is held.
            left.swap(visualizers);
        }
        for (auto& [visualizer, presenter] : left) TRMediaPlayerPresenter::destroy(presenter);
    }
    removeAllNormalizedPlayheadLocationListeners();
    removeAllPlaybackStoppedInternallyListeners();
}

uint32_t TRMediaPlayerController::commandThreadMain(void* self) {
    static_cast<TRMediaPlayerController*>(self)->commandLoop();
    return 0;
}

// Posts that arrive before a pass begins are merged: the newest rate and the newest seek win. With
// rates 1, 2 and 0 posted as tickets 5, 6 and 7, one pass applies just 0 and reports ticket 7,
// which releases the waiters of all three.
void TRMediaPlayerController::commandLoop() {
    while (commandRunning.load()) {
        commandEvent.wait();
        if (!commandRunning.load()) break;
        // Read before the seek below stores 0 as the rate; otherwise the speed to resume at would
        // be lost.
        const int32_t previousRate = rate.load();
        TRMediaPlayerControllerCommand taken;
        uint64_t ticket = 0;
        {
            // Copied and cleared under one hold of the lock, so a command posted from now on stays
            // whole for the next pass.
            gcore::AutoLock hold(command.lock);
            taken.hasRate = command.hasRate;
            taken.rate = command.rate;
            taken.seekKind = command.seekKind;
            taken.seekPosition = command.seekPosition;
            taken.seekFrame = command.seekFrame;
            taken.refreshVideo = command.refreshVideo;
            taken.refreshAudio = command.refreshAudio;
            ticket = command.ratePosted;
            command.hasRate = false;
            command.rate = 0;
            command.seekKind = 0;
            command.seekPosition = 0.0;
            command.seekFrame = 0;
            command.refreshVideo = false;
            command.refreshAudio = false;
        }
        // Turned off when the stop before a seek is refused: the playhead has not moved then, and
        // there is nothing new to show.
        bool refresh = true;
        // Kind 1 seeks by normalized position, kind 2 by frame index, and 0 means no seek was
        // posted.
        if (taken.seekKind == 1 || taken.seekKind == 2) {
            // Playback is stopped first because the visual thread also moves the playhead and
            // would overwrite the new position.
            if (applyRate(0) == kTROk) {
                gcore::AutoLock hold(playListLock);
                if (playList && taken.seekKind == 1)
                    playList->SetNormalizedPlayheadLocation(taken.seekPosition, true);
                else if (playList)
                    playList->SetFrameIndexPlayheadLocation(taken.seekFrame, true);
            } else {
                refresh = false;
            }
        }
        // Both refreshes act on a stopped controller, so they come after the stop and before the
        // rate is applied again.
        if (refresh && taken.refreshVideo) refreshVideo(true);
        if (refresh && taken.refreshAudio) refreshAudio(true);
        TRStatus result = kTROk;
        // A rate posted along with the seek replaces the resume: playing at 1 with a seek and rate
        // 0 in the same pass ends stopped at the new position.
        if (taken.hasRate)
            result = applyRate(taken.rate);
        else if (previousRate != 0)
            result = applyRate(previousRate);  // a seek while playing resumes at the former rate
        // Set when the end of the list was reached but no one-shot thread could be started. The
        // exchange uses it up in this pass, so the listeners hear of that stop once, and not at
        // all if a newer rate replaced the 0.
        if (endStopPending.exchange(false) && taken.hasRate && taken.rate == 0 && result == kTROk)
            callStoppedListeners();
        if (taken.hasRate) {
            // Waiters compare tickets under this same lock, so the broadcast cannot fall between
            // their test and their wait.
            gcore::AutoLock hold(command.lock);
            command.rateApplied = ticket;
            command.rateResult = result;
            command.applied.broadcast();
        }
    }
}

// Returns without waiting; kTROk means posted, not applied. The visual thread relies on this,
// since the command thread may be about to join it.
TRStatus TRMediaPlayerController::postRateCommand(int32_t newRate) {
    if (!initialized.load()) return kTRNotValid;
    {
        gcore::AutoLock hold(command.lock);
        command.hasRate = true;
        command.rate = newRate;
        ++command.ratePosted;
    }
    commandEvent.signal();
    return kTROk;
}

// Must not be called on the command thread, or on a thread that it joins: the wait would then be
// for itself.
TRStatus TRMediaPlayerController::sendCommandAndWait(int32_t newRate) {
    if (!initialized.load()) return kTRNotValid;
    uint64_t ticket = 0;
    {
        gcore::AutoLock hold(command.lock);
        command.hasRate = true;
        command.rate = newRate;
        // The ticket names this request: if ratePosted was 7, the wait below ends once rateApplied
        // is 8 or more.
        ticket = ++command.ratePosted;
    }
    commandEvent.signal();
    gcore::AutoLock hold(command.lock);
    while (command.rateApplied < ticket) command.applied.wait(command.lock);
    // Belongs to the rate applied last, which may be a newer one that this request was merged
    // into.
    return command.rateResult;
}

// The rate is atomic; the lock is there to wait out a change under way, so a start that fails and
// falls back to 0 is not reported as playing.
TRStatus TRMediaPlayerController::getPlaySpeed(int32_t* out) {
    if (!initialized.load()) return kTRNotValid;
    if (!out) return kTRBadArgument;
    gcore::AutoLock hold(rateLock);
    *out = rate.load();
    return kTROk;
}

// The position is passed on without a range check, and the seek happens after the return. A
// further seek before the command thread wakes replaces this one.
TRStatus TRMediaPlayerController::setNormalizedPlayheadLocation(double position) {
    if (!initialized.load()) return kTRNotValid;
    {
        gcore::AutoLock hold(command.lock);
        command.seekKind = 1;
        command.seekPosition = position;
        command.refreshVideo = true;
        command.refreshAudio = true;
    }
    commandEvent.signal();
    return kTROk;
}

// Shares the single seek slot with the normalized form: the kind written last decides which value
// is used.
TRStatus TRMediaPlayerController::setFrameIndexPlayheadLocation(uint32_t frame) {
    if (!initialized.load()) return kTRNotValid;
    {
        gcore::AutoLock hold(command.lock);
        command.seekKind = 2;
        command.seekFrame = frame;
        command.refreshVideo = true;
        command.refreshAudio = true;
    }
    commandEvent.signal();
    return kTROk;
}

// Without a play list the answer is kTROk and the output is left untouched, so the caller sets it
// beforehand.
TRStatus TRMediaPlayerController::getNormalizedPlayheadLocation(double* out) {
    if (!initialized.load()) return kTRNotValid;
    if (!out) return kTRBadArgument;
    gcore::AutoLock hold(playListLock);
    if (!playList) return kTROk;
    return TRStatus(playList->GetNormalizedPlayheadLocation(out));
}

TRStatus TRMediaPlayerController::getFrameIndexPlayheadLocation(uint32_t* out) {
    if (!initialized.load()) return kTRNotValid;
    if (!out) return kTRBadArgument;
    gcore::AutoLock hold(playListLock);
    if (!playList) return kTROk;
    return TRStatus(playList->GetFrameIndexPlayheadLocation(out));
}

// Stores the new rate, tells the renderer, and restarts playback if needed, all under the rate
// lock. The rate has to be stored before play(), which reads it to choose clock and direction.
TRStatus TRMediaPlayerController::applyRate(int32_t newRate) {
    if (!initialized.load()) return kTRNotValid;
    gcore::AutoLock hold(rateLock);
    if (oneShotRunning.load()) return kTROk;
    const int32_t old = rate.load();
    // Any two rates among 2 and above and the negative ones (as unsigned) play
    // the same way: no restart between them.
    const bool unchanged = newRate == old || (uint32_t(old) > 1 && uint32_t(newRate) > 1);
    if (newRate != old) rate.store(newRate);
    // Tested apart from the controller's rate because the one-shot stop sets just the latter.
    // After playing at 1 to the end, rate is 0 and rendererRate still 1; a following 0 counts as
    // unchanged, yet reaches the renderer here.
    if (renderer.isInitialized() && rendererRate != newRate) {
        rendererRate = newRate;
        renderer.setPlayRate(newRate);
        if (TRMediaPlayerImporterManager* importers = renderer.getImporterManager())
            importers->setDirection(newRate);
        if (TRMediaPlayerTelemetryRendererManager* telemetry = renderer.getTelemetryRenderer())
            telemetry->playMode.store(newRate);
    }
    if (unchanged) return kTROk;
    stopThreads();
    stopOutputAndPipeline();
    // The notification thread has ended by now, so the final position is reported from this
    // thread.
    if (newRate == 0) {
        notifyPlayheadListeners();
        return kTROk;
    }
    const TRStatus played = play();
    // A failed start may leave some threads and the pipeline running, hence the full stop before
    // the rate goes back to 0.
    if (played != kTROk) {
        // Nothing plays, so the controller must not count as playing.
        stopThreads();
        stopOutputAndPipeline();
        rate.store(0);
        rendererRate = 0;
        renderer.setPlayRate(0);
        if (TRMediaPlayerImporterManager* importers = renderer.getImporterManager()) importers->setDirection(0);
        if (TRMediaPlayerTelemetryRendererManager* telemetry = renderer.getTelemetryRenderer())
            telemetry->playMode.store(0);
    }
    return played;
}

// Called under the rate lock once the playing threads are stopped. The cancelled waits stay
// cancelled until an audio-clocked play() allows them again.
void TRMediaPlayerController::stopOutputAndPipeline() {
    {
        gcore::AutoLock hold(audiblizerLock);
        // The output's reset stops and flushes it and leaves it ready for the
        // next play; its cancelWaits releases anyone waiting on it.
        if (audiblizer) {
            audiblizer->cancelWaits(true);
            audiblizer->reset();
        }
    }
    renderer.stopPipeline();
}

// The list is borrowed, not owned; null detaches it. Controller and both renderers are switched
// under one hold of the rate lock, so playback cannot start with them on different lists.
TRStatus TRMediaPlayerController::setPlayList(TRMediaPlayerPlayList* list) {
    if (!initialized.load()) return kTRNotValid;
    if (isPlaying()) return kTRPlaybackRunning;
    {
        gcore::AutoLock hold(rateLock);
        // Playback may have started between the first test and taking the lock.
        if (rate.load() != 0) return kTROk;
        {
            gcore::AutoLock holdList(playListLock);
            playList = list;
        }
        renderer.setPlayList(list);
        audioRenderer.setPlayList(list);
    }
    // Sent after the rate lock is released; with no list the listeners get 0.0.
    notifyPlayheadListeners();
    return kTROk;
}

// The output is borrowed, and null is accepted: playback then runs from the visual timer instead
// of the audio clock.
TRStatus TRMediaPlayerController::setAudiblizer(TRMediaPlayerAudiblizer* output) {
    if (!initialized.load()) return kTRNotValid;
    if (isPlaying()) return kTRPlaybackRunning;
    gcore::AutoLock hold(rateLock);
    if (rate.load() != 0) return kTROk;
    gcore::AutoLock holdOutput(audiblizerLock);
    audiblizer = output;
    audioChannelMask.store(4);
    return kTROk;
}

// Bit 0 of the result reports that the video importers were not released. With no valid audio
// renderer the result is 2, or 3 if video failed as well; otherwise the bit is merged into the
// audio status, so an audio 0 stays 0 only if video closed too.
TRStatus TRMediaPlayerController::closeAllFiles() {
    if (!initialized.load()) return kTRNotValid;
    gcore::AutoLock hold(rateLock);
    if (isPlaying()) return kTRPlaybackRunning;
    TRMediaPlayerImporterManager* importers = renderer.getImporterManager();
    const bool videoClosed = importers && importers->releaseAllImporters() == kTROk;
    const uint32_t notActive = videoClosed ? 0u : 1u;
    if (!audioRenderer.isValid()) return TRStatus(2u + notActive);
    return TRStatus(uint32_t(audioRenderer.closeAllFiles()) | notActive);
}

TRStatus TRMediaPlayerController::freePlayListCache() {
    if (!initialized.load()) return kTRNotValid;
    gcore::AutoLock hold(rateLock);
    if (isPlaying()) return kTRPlaybackRunning;
    if (!renderer.isInitialized() || !renderer.getImageManager()) return kTRNotValid;
    return renderer.getImageManager()->purgeFreeImages();
}

// Takes effect at the next play. Depth 0 makes frames render in step, so the images held free for
// reuse are dropped; other depths matter at speed 1 alone.
TRStatus TRMediaPlayerController::setAsyncRenderPipelineQueueDepth(uint32_t depth) {
    if (!initialized.load()) return kTRNotValid;
    if (isPlaying()) return kTRPlaybackRunning;
    gcore::AutoLock hold(rateLock);
    if (rate.load() != 0) return kTRNotAllowed;
    queueDepth.store(depth);
    if (depth == 0 && renderer.getImageManager()) renderer.getImageManager()->purgeFreeImages();
    return kTROk;
}

// Accepted while playing, but play() reads it when it starts the pipeline, so the current run
// keeps its old value.
TRStatus TRMediaPlayerController::setAsyncRenderPipelinePrerollTimeoutMilliseconds(uint32_t ms) {
    if (!initialized.load()) return kTRNotValid;
    prerollTimeoutMs.store(ms);
    return kTROk;
}

TRStatus TRMediaPlayerController::addNormalizedPlayheadLocationListener(const NormalizedPlayHeadLocation* listener) {
    if (!initialized.load()) return kTRNotValid;
    if (!listener) return kTRBadArgument;
    // The caller keeps its own object. Adding the same listener twice stores two clones, and both
    // are called.
    NormalizedPlayHeadLocation* copy = listener->clone();
    if (!copy) return kTRFailed;
    gcore::AutoLock hold(playheadListenerLock);
    playheadListeners.insert(copy);
    return kTROk;
}

// These listeners hear of stops at the end of the list, not of a rate 0 asked for by a caller.
// They run on the one-shot thread or the command thread.
TRStatus TRMediaPlayerController::addPlaybackStoppedInternallyListener(
    const PlaybackStoppedInternallyCallback* listener) {
    if (!initialized.load()) return kTRNotValid;
    if (!listener) return kTRBadArgument;
    PlaybackStoppedInternallyCallback* copy = listener->clone();
    if (!copy) return kTRFailed;
    gcore::AutoLock hold(stoppedListenerLock);
    stoppedListeners.insert(copy);
    return kTROk;
}

TRStatus TRMediaPlayerController::removeAllNormalizedPlayheadLocationListeners() {
    // The same lock is held while listeners are invoked, so a round in progress finishes before
    // its clones are deleted.
    gcore::AutoLock hold(playheadListenerLock);
    for (NormalizedPlayHeadLocation* listener : playheadListeners) delete listener;
    playheadListeners.clear();
    return kTROk;
}

TRStatus TRMediaPlayerController::removeAllPlaybackStoppedInternallyListeners() {
    gcore::AutoLock hold(stoppedListenerLock);
    for (PlaybackStoppedInternallyCallback* listener : stoppedListeners) delete listener;
    stoppedListeners.clear();
    return kTROk;
}

// May run on the command thread, the notification thread or the caller of setPlayList. The play
// list lock is released before the listeners run, so they can ask for the playhead position.
void TRMediaPlayerController::notifyPlayheadListeners() {
    double position = 0.0;
    {
        gcore::AutoLock hold(playListLock);
        if (!playList || playList->GetNormalizedPlayheadLocation(&position) != 0) position = 0.0;
    }
    gcore::AutoLock hold(playheadListenerLock);
    for (NormalizedPlayHeadLocation* listener : playheadListeners) {
        listener->setValue(position);
        listener->invoke();
    }
}

TRStatus TRMediaPlayerController::getGaugeTemplates(std::string* out) {
    if (!out) return kTRBadArgument;
    return Kinetrax::TelemetryEntryImpl::GetGaugeTemplateListJSON("en", out) == 0 ? kTROk : kTRNotAllowed;
}

TRStatus TRMediaPlayerController::getGaugeNamesFromTemplate(const std::string& templateName, std::string* out) {
    if (!out) return kTRBadArgument;
    return Kinetrax::TelemetryEntryImpl::GetGaugeNamesFromTemplateJSON("en", templateName, out) == 0 ? kTROk
                                                                                                     : kTRNotAllowed;
}

TRStatus TRMediaPlayerController::getNormalizedAudioWaveformJSONString(std::string* out, const std::string& path,
                                                                       uint32_t count) {
    if (!initialized.load()) return kTRNotValid;
    if (!out) return kTRBadArgument;
    *out = audioRenderer.writeAudioWaveformJson(path, count);
    return kTROk;
}

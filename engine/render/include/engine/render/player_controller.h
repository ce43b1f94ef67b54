#pragma once
// The player controller: plays a play list in real time. It owns a visual
// renderer (preview build) and an audio renderer, keeps the video outputs
// (each with its presenter thread) and one audio output, and runs the
// threads that pace playback:
// - the command thread, which applies every rate change and seek in turn;
// - the visual thread, woken by the visual timer or the audio clock, which
//   advances the playhead and presents one frame per wake-up;
// - the audio thread, which keeps the audio output supplied ahead;
// - the playhead-notification thread;
// - a one-shot thread that stops playback at the end of the play list.
// Timers and the clock come from a TRMediaPlayerTimerSource (the system's
// unless one is given), so tests fire ticks and move time themselves. The
// play list is read and moved through its own operations
// (GetFrameIndexPlayheadLocation, SetNormalizedPlayheadLocation and the rest).
//
// Statuses: 0 done, 1 not initialised, 2 bad argument, 4 not available in
// this state, 5 failure, 13 refused while playing.
//
// Thread-safety: every public operation may be called from any thread. Lock
// order: rate lock, then the play-list, audiblizer, frames-due and
// visualizer locks. Callbacks (listeners) are called under their set's lock
// only. The rate is written under the rate lock and read anywhere.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/import/audio_renderer.h"
#include "engine/render/playback_timer.h"
#include "engine/render/renderer_visual.h"
#include "engine/render/stage/media_player_thread.h"
#include "sdk-core/gcore/sync.h"

class NormalizedPlayHeadLocation;
class PlaybackStoppedInternallyCallback;
class TRMediaPlayerAudiblizer;
class TRMediaPlayerPlayList;
class TRMediaPlayerPresenter;
class TRMediaPlayerVisualizer;

constexpr TRStatus kTRPlaybackRunning = TRStatus(13);

// The pending request; a new one overwrites it field by field.
struct TRMediaPlayerControllerCommand {
    bool hasRate = false;
    int32_t rate = 0;
    int32_t seekKind = 0;  // 0 none, 1 normalised position, 2 frame index
    double seekPosition = 0.0;
    uint32_t seekFrame = 0;
    bool refreshVideo = false;
    bool refreshAudio = false;
    // Rate requests posted so far, and the latest one applied with its result.
    // A numbered request and a condition stand in for a done event: with one
    // event, a caller whose rate was posted while the thread still applied an
    // earlier one would wake at that earlier rate's signal and return before
    // its own rate was applied (and could not learn its result). Seeks post no
    // number, so nothing waits for them.
    uint64_t ratePosted = 0;
    uint64_t rateApplied = 0;
    TRStatus rateResult = kTROk;
    gcore::Mutex lock;
    gcore::Condition applied;
};

// The controller is the renderer's owner through the owner interface (its
// only virtual operations): the renderer's automatic resolution asks its owner
// for the outputs' size, and the export's embedded renderer and the tests
// give it other owners or none.
class TRMediaPlayerController : public TRMediaPlayerRendererVisualOwner {
public:
    // timers null: the system's periodic timers and monotonic clock. A given
    // source must outlive the controller.
    explicit TRMediaPlayerController(TRMediaPlayerTimerSource* timers = nullptr);
    // Stops playback, removes every registered output, ends the threads.
    ~TRMediaPlayerController() override;
    TRMediaPlayerController(const TRMediaPlayerController&) = delete;
    TRMediaPlayerController& operator=(const TRMediaPlayerController&) = delete;

    // 4 when already initialised, 5 when the command thread cannot start.
    TRStatus initialize();
    bool isInitialized() const { return initialized.load(); }
    bool isOwnerInitialized() const override { return isInitialized(); }

    // ---- rate and playhead (served by the command thread)
    // Applies the rate and returns the result of doing so: 5 (and the rate
    // back at 0) when playback could not start, so that a start that failed
    // is not reported to the bridge as playing.
    TRStatus sendCommandAndWait(int32_t rate);
    TRStatus postRateCommand(int32_t rate);
    TRStatus getPlaySpeed(int32_t* out);
    TRStatus setNormalizedPlayheadLocation(double position);
    TRStatus setFrameIndexPlayheadLocation(uint32_t frame);
    TRStatus getNormalizedPlayheadLocation(double* out);
    TRStatus getFrameIndexPlayheadLocation(uint32_t* out);

    // ---- configuration (13 while playing)
    TRStatus setPlayList(TRMediaPlayerPlayList* playList);
    TRStatus setResolution(int32_t mode) { return renderer.setResolution(mode); }
    TRStatus setJPEGImportResolution(int32_t value) { return renderer.setJPEGImportResolution(value); }
    // The output is not owned; null detaches it.
    TRStatus setAudiblizer(TRMediaPlayerAudiblizer* audiblizer);
    TRStatus closeAllFiles();
    // Also empties the render queues: the storyteller's player asks for that as
    // flushRenderQueues; the controller has this one operation for both.
    TRStatus freePlayListCache();
    TRStatus setAsyncRenderPipelineQueueDepth(uint32_t depth);
    TRStatus setAsyncRenderPipelinePrerollTimeoutMilliseconds(uint32_t ms);
    void setPlayHeadLocationNotificationPeriodMilliseconds(uint32_t ms) { playheadNotificationPeriodMs.store(ms); }

    // ---- refreshes while stopped (13 while playing when onlyWhenStopped)
    TRStatus refreshVideo(bool onlyWhenStopped);
    // Asks the audio renderer for the current frame's block without a set,
    // which it refuses with 2 (nothing is played).
    TRStatus refreshAudio(bool onlyWhenStopped);

    // ---- listeners (clones are stored and owned)
    TRStatus addNormalizedPlayheadLocationListener(const NormalizedPlayHeadLocation* listener);
    TRStatus addPlaybackStoppedInternallyListener(const PlaybackStoppedInternallyCallback* listener);
    TRStatus removeAllNormalizedPlayheadLocationListeners();
    TRStatus removeAllPlaybackStoppedInternallyListeners();

    // ---- gauge templates of the overlay engine: 4 when it cannot answer
    static TRStatus getGaugeTemplates(std::string* out);
    static TRStatus getGaugeNamesFromTemplate(const std::string& templateName, std::string* out);

    // ---- video outputs (not owned; remove each before destroying it)
    // 5 when the output is registered already or its presenter cannot start.
    TRStatus addVisualizer(TRMediaPlayerVisualizer* visualizer);
    TRStatus removeVisualizer(TRMediaPlayerVisualizer* visualizer);
    TRStatus presentToVisualizers(TRMediaPlayerImageSet* set);
    TRStatus clearVideo();
    // 4 without outputs; 5 when the largest is empty.
    TRStatus getLargestVisualizerSize(TRMediaPlayerPlayList* playList, uint32_t* width, uint32_t* height) override;
    TRStatus mapViewPointToImage(double viewX, double viewY, uint32_t frameWidth, uint32_t frameHeight,
                                 double pixelAspect, double* x, double* y);
    TRStatus getViewSize(int32_t* width, int32_t* height);

    TRStatus getNormalizedAudioWaveformJSONString(std::string* out, const std::string& path, uint32_t count);

    // ---- state for the bridge and tests
    uint32_t getNumDroppedFrames() const { return droppedFrameCount.load(); }
    TRMediaPlayerRendererVisual& getRenderer() { return renderer; }
    TRMediaPlayerRendererAudible& getAudioRenderer() { return audioRenderer; }
    uint32_t getVisualizerOutputFlags() const { return visualizerOutputFlags.load(); }
    bool isAsyncMode() const { return asyncMode.load(); }
    bool isAudioClocked() const { return audioClocked.load(); }
    int32_t getFrameCorrection() const { return frameCorrection.load(); }
    uint64_t getAudioBlocksQueued() const { return audioBlocksQueued.load(); }
    // Playback starts (play calls that got as far as starting threads).
    uint64_t getPlayStarts() const { return playStarts.load(); }
    bool isOneShotRunning() const { return oneShotRunning.load(); }
    // Frames shown, and frames the playhead advanced, since construction.
    uint64_t getPresentedFrameCount() const { return presentedFrameCount.load(); }
    uint64_t getFramesAdvanced() const { return framesAdvanced.load(); }
    // Frames the pipeline had not finished in their time (not shown), since
    // construction.
    uint64_t getLateFrameCount() const { return lateFrameCount.load(); }
    // Tests only: the next one-shot stop thread fails to start while set.
    void failOneShotStartForTesting(bool fail) { oneShotStartFails.store(fail); }
    // Tests only: the next frame taken from the pipeline answers takeStatus,
    // the next synchronous render syncStatus (0: no failure).
    void injectRenderFailuresForTesting(TRStatus takeStatus, TRStatus syncStatus);

    // ---- playback steps (the controller's threads; public for the timers)
    void onTimer();
    void onAudioFeedTimer();
    void onAudioClockTimer();
    TRStatus presentImageSet();
    TRStatus renderAudio();
    TRStatus audioClockTick();

private:
    static uint32_t commandThreadMain(void* self);
    static uint32_t visualThreadMain(void* self);
    static uint32_t audioThreadMain(void* self);
    static uint32_t notificationThreadMain(void* self);
    static uint32_t oneShotThreadMain(void* self);
    void commandLoop();
    TRStatus applyRate(int32_t newRate);
    TRStatus play();
    void stopThreads();
    void stopOutputAndPipeline();
    void startOneShot();
    void runOneShot();
    void notifyPlayheadListeners();
    void callStoppedListeners();
    TRStatus renderSync(uint32_t frame, TRMediaPlayerImageSetAsyncPipeline* set, uint32_t lookAhead);
    void joinThread(TRMediaPlayerThread& thread, const void* ownThreadTag);
    // The frames due since the last call and when the last of them came due
    // (the timer source's microseconds).
    uint64_t takeFramesDue(uint64_t* dueAtUs);
    // Asynchronous mode: the finished frame into set (0) once it is ready,
    // waiting for it until the next frame comes due; 16 when it is late.
    TRStatus takeFrameInTime(uint32_t frame, uint64_t dueAtUs, TRMediaPlayerImageSetAsyncPipeline* set);
    bool isPlaying() const { return rate.load() != 0; }

    TRMediaPlayerSystemTimerSource systemTimers;
    TRMediaPlayerTimerSource* timers;

    // Outputs.
    gcore::Mutex visualizerLock;
    std::map<TRMediaPlayerVisualizer*, TRMediaPlayerPresenter*> visualizers;
    std::atomic<uint32_t> visualizerOutputFlags{0};
    gcore::Mutex audiblizerLock;
    TRMediaPlayerAudiblizer* audiblizer = nullptr;
    std::atomic<uint32_t> audioChannelMask{0};

    gcore::Mutex playListLock;
    TRMediaPlayerPlayList* playList = nullptr;
    TRMediaPlayerRendererVisual renderer;
    TRMediaPlayerRendererAudible audioRenderer;

    gcore::Mutex rateLock;
    std::atomic<int32_t> rate{0};
    int32_t rendererRate = 0;  // the copy given to the renderer and its stages

    // Play start values (written by play under the rate lock).
    std::atomic<bool> audioClocked{false};
    std::atomic<bool> asyncMode{false};
    double frameDurationMs = 0.0;
    uint32_t startFrame = 0;
    std::atomic<uint64_t> playStarts{0};

    gcore::Mutex framesDueLock;
    uint64_t framesDue = 0;
    uint64_t framesDueAtUs = 0;  // when framesDue last grew
    std::atomic<uint32_t> droppedFrameCount{0};
    std::atomic<uint64_t> presentedFrameCount{0};
    std::atomic<uint64_t> framesAdvanced{0};
    std::atomic<uint64_t> lateFrameCount{0};
    std::atomic<TRStatus> injectedTakeStatus{kTROk};
    std::atomic<TRStatus> injectedSyncStatus{kTROk};

    TRMediaPlayerControllerCommand command;

    gcore::Mutex playheadListenerLock;
    std::set<NormalizedPlayHeadLocation*> playheadListeners;
    gcore::Mutex stoppedListenerLock;
    std::set<PlaybackStoppedInternallyCallback*> stoppedListeners;

    std::atomic<uint32_t> playheadNotificationPeriodMs{0};
    uint32_t notificationPeriodAtStart = 0;  // written before the thread starts
    uint64_t notificationStartUs = 0;
    std::atomic<uint32_t> prerollTimeoutMs{1000};
    std::atomic<uint32_t> queueDepth{0};

    // Audio clock (the audio thread and the audio-clock timer).
    std::atomic<uint64_t> audioBlocksQueued{0};
    std::atomic<uint64_t> stopwatchStart{0};
    std::atomic<bool> waitingFirstAudio{false};
    std::atomic<int32_t> frameCorrection{0};

    uint32_t visualTimerId = 0;
    uint32_t audioFeedTimerId = 0;
    uint32_t audioClockTimerId = 0;

    TRMediaPlayerThread commandThread;
    TRMediaPlayerThread visualThread;
    TRMediaPlayerThread audioThread;
    TRMediaPlayerThread notificationThread;
    TRMediaPlayerThread oneShotThread;
    gcore::Mutex oneShotLock;
    std::atomic<bool> commandRunning{false};
    std::atomic<bool> visualRunning{false};
    std::atomic<bool> audioRunning{false};
    std::atomic<bool> notificationRunning{false};
    std::atomic<bool> oneShotRunning{false};
    std::atomic<bool> oneShotStartFails{false};
    // The end of the play list was reached without a one-shot thread: the
    // command thread tells the stopped listeners after it applied rate 0.
    std::atomic<bool> endStopPending{false};
    gcore::AutoResetEvent commandEvent;
    gcore::AutoResetEvent visualEvent;
    gcore::AutoResetEvent audioEvent;
    gcore::AutoResetEvent notificationEvent;

    std::atomic<bool> initialized{false};
};

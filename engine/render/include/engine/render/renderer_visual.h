#pragma once
// The visual renderer: owns the chain of render stages, the image pool, the
// sample-buffer pool and the audio chunk pool; turns frames of a play list
// into finished image sets, one at a time on the caller's thread
// (renderFrame) or ahead of the playhead on the stage threads (startPipeline,
// takeFrame); routes images between the stages; decides which views a frame
// needs; keeps a record of render times and, in the automatic resolution
// mode, chooses each frame's decoding size from it.
//
// One class serves both builds, chosen by purpose: the player's preview
// (purpose 2, with an owner) and the export worker's (purpose 1, no owner).
//
// The renderer's only virtual operations are those of the interfaces the
// stages reach it through: the stages' libraries lie below the renderer's
// and cannot name it (and the stages' tests put fakes in its place).
//
// Locks: the render lock, then the shared GL context's lock; the play-list
// lock before the process-wide resync lock; the settings, format, key,
// override, cursor, ready and statistics locks are leaves. Every duration is
// measured on the monotonic clock (the system clock may be set while a frame
// renders, and the display override's poll needs elapsed time, not the CPU
// time the C library's clock gives here).
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/import/importer.h"
#include "engine/render/compositor.h"
#include "engine/render/converter.h"
#include "engine/render/effect_stage.h"
#include "engine/render/finisher.h"
#include "engine/render/image_scaler.h"
#include "engine/render/pipeline/pipeline_renderer.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerAudioChunkManager;
class TRMediaPlayerDispatcher;
class TRMediaPlayerImporterManager;
class TRMediaPlayerPixelGeneratorImporter;
class TRMediaPlayerPixelGeneratorManager;
class TRMediaPlayerPlayList;
class TRMediaPlayerPlayListRenderInfoVisualSync;
class TRMediaPlayerRenderPipelineCancelManager;
class TRMediaPlayerSolidColorGeneratorManager;
class TRMediaPlayerTelemetryRendererManager;
class TRMediaPlayerTitleGeneratorManager;

// Statuses of the renderer beyond the engine's common ones.
constexpr TRStatus kTRFrameNotReady = TRStatus(16);
constexpr TRStatus kTRPipelineNotRunning = TRStatus(19);
constexpr TRStatus kTRBeforeResync = TRStatus(35);
constexpr TRStatus kTRPastDispatchRange = TRStatus(37);

// What the automatic resolution needs of the renderer's owner (the player
// controller; tests give a fake).
class TRMediaPlayerRendererVisualOwner {
public:
    virtual ~TRMediaPlayerRendererVisualOwner() = default;
    virtual bool isOwnerInitialized() const = 0;
    // The largest size at which a visualizer shows a frame of the play list.
    virtual TRStatus getLargestVisualizerSize(TRMediaPlayerPlayList* playList, uint32_t* width, uint32_t* height) = 0;
};

class TRMediaPlayerRendererVisual : public TRMediaPlayerRendererVisualPipelineInterface,
                                    public TRMediaPlayerConverterRendererInterface,
                                    public TRMediaPlayerScalerRendererInterface,
                                    public TRMediaPlayerEffectRendererInterface,
                                    public TRMediaPlayerFinisherRendererInterface,
                                    public TRMediaPlayerCompositorRendererInterface,
                                    public TRMediaPlayerRendererVisualImportTargets {
public:
    static constexpr int32_t kPurposeExport = 1;
    static constexpr int32_t kPurposePreview = 2;

    // purpose 2 (preview) keeps the owner; purpose 1 (export) has none.
    // initialized is set when the stages and pools were made.
    explicit TRMediaPlayerRendererVisual(int32_t purpose, TRMediaPlayerRendererVisualOwner* owner = nullptr);
    // Stops the pipeline, returns every ready frame and destroys the stages.
    ~TRMediaPlayerRendererVisual() override;
    TRMediaPlayerRendererVisual(const TRMediaPlayerRendererVisual&) = delete;
    TRMediaPlayerRendererVisual& operator=(const TRMediaPlayerRendererVisual&) = delete;

    // 4 when already initialised, 5 when a stage or pool cannot be made.
    TRStatus initialize();
    bool isInitialized() const { return initialized; }
    int32_t getPurpose() const { return purpose; }

    // ---- settings
    // 1..4 full to eighth, 5 automatic (4 without an owner).
    TRStatus setResolution(int32_t mode);
    TRStatus setJPEGImportResolution(int32_t resolution);
    // Export build: 18 while the pipeline runs.
    TRStatus setWorkingBitDepth(uint32_t depth);
    // 2 outside 2..7, 18 while the pipeline runs.
    TRStatus setWorkingPixelFormat(uint32_t format);
    // null detaches; 18 while the pipeline runs. Resets the render times and
    // sizes their record to two seconds of frames.
    TRStatus setPlayList(TRMediaPlayerPlayList* playList);
    // Output flag bits to view keys (0x2 both eyes, 0x4 and 0x8000 0x8000, 0x8
    // left, 0x10 right, the other bits their own rendering).
    TRStatus setRequestedOutputs(uint32_t flags);
    std::set<uint32_t> getRequestedKeys();
    void setPlayRate(int32_t value) { rate.store(value); }
    // Export build: a frame that is one H.264 or H.265 clip's own picture
    // (its only layer, at the output's size, untouched) comes out as the
    // clip's planar 4:2:0 (engine format 11, BT.709 limited range) instead of
    // BGRA, for a writer that takes such frames.
    void setPlanarPassThrough(bool on) { planarPassThrough.store(on && purpose == kPurposeExport); }
    // The asynchronous pipeline's consecutive misses before it jumps ahead.
    void setMissTolerance(uint32_t misses) { missTolerance.store(misses); }
    // The user settings folder the display override's setting is read from
    // (empty: the user's own).
    void setOverrideSettingsFolder(const std::string& folder);

    // ---- views
    TRStatus needsStereoProcessing(bool* both) override;
    TRStatus getOutputKeys(std::set<uint32_t>* keys, uint32_t* primary) override;

    // ---- synchronous render
    // The frame's finished views into the empty set. With lookAhead frames
    // and a play rate, the importers then prepare the frames that follow.
    TRStatus renderFrame(uint32_t frame, TRMediaPlayerImageSetAsyncPipeline* set, uint32_t lookAhead = 0);
    TRStatus renderFrameAtNormalizedTime(double position, TRMediaPlayerImageSetAsyncPipeline* set);
    TRStatus runStagesSync(TRMediaPlayerPlayListRenderInfoVisualSync* info, TRMediaPlayerImageSetAsyncPipeline* set);
    TRStatus prefetch(TRMediaPlayerPlayListRenderInfoVisual* info);
    TRStatus releaseImage(TRMediaPlayerImageAsyncPipeline* image);
    TRStatus releaseImageSet(TRMediaPlayerImageSetAsyncPipeline* set);

    // ---- routing (the stage threads)
    TRStatus routeImportedImage(TRMediaPlayerImageAsyncPipeline* image) override;
    TRStatus routeConvertedImage(TRMediaPlayerImageAsyncPipeline* image) override;
    TRStatus routeScaledImage(TRMediaPlayerImageAsyncPipeline* image) override;
    TRStatus routeEffectImage(TRMediaPlayerImageAsyncPipeline* image) override { return routeToCompositor(image); }
    TRStatus routeToCompositor(TRMediaPlayerImageAsyncPipeline* image);

    // ---- asynchronous pipeline
    // Starts every stage, lets queueDepth (at least 3) frames from startFrame
    // into them and waits up to prerollTimeoutMs for them to finish; 21 (and
    // nothing started) when a clip of the list has no asynchronous importer.
    TRStatus startPipeline(uint32_t startFrame, uint32_t queueDepth, uint32_t prerollTimeoutMs);
    // 19 when not running.
    TRStatus stopPipeline();
    bool isPipelineRunning();
    // The finished frame into the empty set: 0; 16 not ready yet (a miss);
    // 35 below a pending resync; 37 past the dispatch range.
    TRStatus takeFrame(uint32_t frame, TRMediaPlayerImageSetAsyncPipeline* set);
    // Waits up to waitMs for the frame to be finished: true when it is (and
    // takeFrame would hit), false at the time-out or when the pipeline stops.
    bool waitForReadyFrame(uint32_t frame, uint32_t waitMs);
    // The caller gives the frame up (it came too late): the ready frames up to
    // it go back as takeFrame's stale ones do, and a frame up to it finished
    // later goes back as it comes, each giving its permission back.
    TRStatus dropFrame(uint32_t frame);
    // Preview playback: a frame finished after the frame the caller last took
    // or gave up shows how late the stages run; the cursor then moves on by
    // as many frames, which are never described (no stage, nor the decoder
    // for pictures nothing refers to, works on them). Off until set; each
    // start of the pipeline clears the count.
    void setSkipAheadOfLateFrames(bool on) { m_skipAheadOfLate.store(on); }
    uint64_t getSkippedAheadCount() const { return m_skippedAhead.load(); }
    TRStatus nextRenderInfo(TRMediaPlayerPlayListRenderInfoVisual* info) override;
    // Takes the set (0) unless the frame is ready already (5).
    TRStatus deliverFrame(uint32_t frame, TRMediaPlayerImageSetAsyncPipeline* set) override;
    TRStatus cancelFrames(const std::set<uint32_t>& frames) override;

    // ---- render times and automatic resolution
    TRStatus chooseAutoResolution(int32_t* level);
    TRStatus recordRenderTime(uint32_t ms);
    void resetRenderTimes();

    // ---- the stages' side
    bool isSetUp() const override { return initialized; }
    TRMediaPlayerImageManager* getImageManager() override { return m_imagePool.get(); }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return m_sampleBufferPool.get(); }
    TRMediaPlayerAudioChunkManager* getAudioChunkManager() { return m_chunkPool.get(); }
    TRMediaPlayerVideoImportConsumer* getVideoImportConsumer() override;
    TRMediaPlayerStillImportConsumer* getStillImportConsumer() override;
    TRMediaPlayerSolidColorConsumer* getSolidColorConsumer() override;
    TRMediaPlayerTitleConsumer* getTitleConsumer() override;
    TRMediaPlayerTelemetryConsumer* getTelemetryConsumer() override;
    TRMediaPlayerDispatcher* getDispatcher() override { return m_dispatcher.get(); }
    TRMediaPlayerRenderPipelineImageOriginator* getImageOriginator() override { return m_originator.get(); }
    int32_t getRenderMode() const override { return purpose; }
    TRStatus enqueueImageSet(TRMediaPlayerImageSetAsyncPipeline* set) override;
    TRStatus wakeFinisher(int32_t count) override;
    TRMediaPlayerDispatcher* getCompositorDispatcher() override { return m_dispatcher.get(); }
    TRStatus postFailedFrame(uint32_t frame) override;
    TRStatus submitImageToOriginator(TRMediaPlayerImageAsyncPipeline* image) override;
    TRStatus postFrameCancel(const std::set<uint32_t>& frames) override;
    TRStatus forwardToDispatcher(const std::string& nodeKey, double scaleX, double scaleY) override;

    TRMediaPlayerImporterManager* getImporterManager() { return m_importerManager.get(); }
    TRMediaPlayerEffectManager* getEffectManager() { return m_effects.get(); }
    TRMediaPlayerFinisherManager* getFinisher() { return m_finisher.get(); }
    TRMediaPlayerCompositorManager* getCompositor() { return m_compositor.get(); }
    TRMediaPlayerImageScaler* getImageScaler() { return m_scaler.get(); }
    TRMediaPlayerTelemetryRendererManager* getTelemetryRenderer() { return m_telemetry.get(); }

    // ---- diagnostics and tests
    uint32_t getQueueDepth() const { return queueDepth.load(); }
    uint32_t getDispatchCursor();
    uint64_t dispatcherSignals() const { return m_dispatcherSignals.load(); }
    size_t readyFrameCount();
    bool hasReadyFrame(uint32_t frame);
    size_t renderTimeCount();
    uint64_t renderTimeSum();
    uint32_t getRenderTimeCapacity();
    int32_t getAutoLevel();
    bool isResyncPending() const { return resyncPending.load(); }
    // The first frame after the last resync (the caller of takeFrame's thread).
    uint32_t getResyncFrom() const { return resyncFrom; }
    void setResyncPendingForTesting(bool pending) { resyncPending.store(pending); }
    // Forgets the process-wide resync history.
    static void resetResyncHistory();

private:
    struct Consumers;

    // Fills a render info from the play list under its lock (fill answers the
    // play list's status) and renders it through the stages at once.
    template <typename Fill>
    TRStatus renderFromPlayList(TRMediaPlayerImageSetAsyncPipeline* set, Fill fill);

    // The level a render decodes at: the mode, or the automatic choice (2
    // when it fails).
    int32_t resolveLevel();
    // The display override, read again when the poll interval passed.
    uint32_t pollDisplayOverride();
    void stampRenderInfo(TRMediaPlayerPlayListRenderInfoVisual* info, int32_t level);
    // The imported node image of a clip's own picture into the set as its
    // view 8 when it has the wanted format at the output's size; false (the
    // set untouched) when the import gave another image.
    bool takeClipsOwnPicture(TRMediaPlayerPlayListRenderInfoVisualSync* info, TRMediaPlayerImageSetAsyncPipeline* set,
                             int32_t wanted);
    TRStatus signalDispatcher(int32_t count);
    // Stops the stages in the stopping order.
    void stopStages();
    void releaseReadyFrames(std::map<uint32_t, std::unique_ptr<TRMediaPlayerImageSetAsyncPipeline>>& frames);

    TRMediaPlayerRendererVisualOwner* owner;
    const int32_t purpose;
    std::atomic<int32_t> rate{0};
    std::atomic<bool> planarPassThrough{false};
    const uint8_t rendererFlag;
    int32_t resolutionMode = 2;
    int32_t autoLevel = 0;
    int32_t jpegImportResolution = 1;
    uint32_t workingBitDepth = 8;
    uint32_t workingPixelFormat = 6;
    int32_t decodePixelFormat = 6;
    int32_t auxiliaryFormat = 8;
    std::set<uint32_t> requestedKeys;
    uint32_t displayOverride = 8;
    uint32_t overridePollInterval = 250;
    uint64_t lastOverridePoll = 0;  // clock milliseconds of the last read; 0: never read
    std::string overrideSettingsFolder;
    TRMediaPlayerPlayList* playList = nullptr;
    bool initialized = false;

    // Asynchronous pipeline.
    std::atomic<bool> running{false};
    uint32_t startFrame = 0;
    uint32_t frameCount = 0;
    uint32_t dispatchCursor = 0;
    std::atomic<bool> resyncPending{false};
    uint32_t resyncFrom = 0;
    uint32_t liveDepth = 0;
    std::atomic<uint32_t> missTolerance;
    uint32_t missCount = 0;
    std::atomic<uint32_t> queueDepth{5};
    std::map<uint32_t, std::unique_ptr<TRMediaPlayerImageSetAsyncPipeline>> readyFrames;
    gcore::Condition m_readyChanged;  // with m_readyLock: a frame delivered, or the pipeline stopped
    int64_t m_passedFrame = -1;       // the last frame taken or given up; guarded by m_readyLock
    uint32_t m_skipFrom = 0;          // frames from here on were described after the last skip (m_cursorLock)
    std::atomic<bool> m_skipAheadOfLate{false};
    std::atomic<uint64_t> m_skippedAhead{0};
    uint64_t renderTimeSumMs = 0;
    uint32_t renderTimeCapacity = 0;
    std::deque<uint32_t> renderTimes;
    std::atomic<uint64_t> m_dispatcherSignals{0};

    gcore::Mutex m_settingsLock;
    gcore::Mutex m_bitDepthLock;
    gcore::Mutex m_formatLock;
    gcore::Mutex m_keyLock;
    gcore::Mutex m_overrideLock;
    gcore::Mutex m_pollLock;
    gcore::Mutex m_playListLock;
    gcore::Mutex m_renderLock;
    gcore::Mutex m_runningLock;
    gcore::Mutex m_cursorLock;
    gcore::Mutex m_readyLock;
    gcore::Mutex m_statisticsLock;

    std::unique_ptr<TRMediaPlayerDispatcher> m_dispatcher;
    std::unique_ptr<TRMediaPlayerImporterManager> m_importerManager;
    std::unique_ptr<TRMediaPlayerPixelGeneratorImporter> m_generatorSource;
    std::unique_ptr<TRMediaPlayerPixelGeneratorManager> m_pixelGenerators;
    std::unique_ptr<TRMediaPlayerSolidColorGeneratorManager> m_solidColor;
    std::unique_ptr<TRMediaPlayerTitleGeneratorManager> m_title;
    std::unique_ptr<TRMediaPlayerTelemetryRendererManager> m_telemetry;
    std::unique_ptr<TRMediaPlayerRenderPipelineImageOriginator> m_originator;
    std::unique_ptr<TRMediaPlayerConverterManager> m_converter;
    std::unique_ptr<TRMediaPlayerImageScaler> m_scaler;
    std::unique_ptr<TRMediaPlayerEffectManager> m_effects;
    std::unique_ptr<TRMediaPlayerCompositorManager> m_compositor;
    std::unique_ptr<TRMediaPlayerFinisherManager> m_finisher;
    std::unique_ptr<TRMediaPlayerRenderPipelineCancelManager> m_cancelManager;
    std::unique_ptr<TRMediaPlayerImageManager> m_imagePool;
    std::unique_ptr<TRMediaPlayerSampleBufferManager> m_sampleBufferPool;
    std::unique_ptr<TRMediaPlayerAudioChunkManager> m_chunkPool;
    std::unique_ptr<Consumers> m_consumers;
};

#pragma once
// The intermediate-codec importers around the codec library (engine/trhd):
// decode parameters from an engine image format, one codec decoder with the
// stereo-view metadata that selects its eye, decode workers (one per view,
// each caching a decoder per parameter combination), the asynchronous
// importer of the render pipeline, the pseudo-synchronous importer, and two
// one-shot services on a file (one frame into an image; the codec's file
// properties).
//
// Status codes: 0 success; 1 not usable, collaborator missing, renderer not
// set up; 2 bad argument, unsupported format or file type, request already
// served; 4 no image pool; 5 codec failure or busy; 6 out of memory or
// missing handle; 7 file read failure; 8 decoder already open; 12 not an
// intermediate-codec file; 15 not running or worker missing; 18 already
// started; 27 empty sample.
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/import/importer.h"
#include "engine/import/sample_buffer_pipeline.h"
#include "engine/render/stage/async_manager.h"
#include "engine/render/stage/media_player_thread.h"
#include "sdk-core/gcore/sync.h"

struct TRHD_DecoderObject;
struct TRHD_MetadataObject;
class TRMediaPlayerAsyncSampleFetcherVideo;
class TRMediaPlayerFileReader;
class TRMediaPlayerImage;
class TRMediaPlayerImporterUserData;
class TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync;
struct VideoFileProperties;

// A file whose codec is not the intermediate codec.
constexpr TRStatus kTRNotIntermediateCodec = TRStatus(12);

// The intermediate codec's four-character code as files carry it: "TRHD"
// in either byte order, or "trhd" reversed.
bool isTRHDCodec(uint32_t fourcc);

class TRMediaPlayerImporterTRHDDecoderParameters {
public:
    TRMediaPlayerImporterTRHDDecoderParameters() = default;
    // Maps (engine format, bit depth) to the codec's output and reads the
    // sample's header; any other pair, a resolution outside 1 to 4 or a
    // header that does not parse leaves every field zero and not valid.
    TRMediaPlayerImporterTRHDDecoderParameters(const TRMediaPlayerSampleBuffer* sampleBuffer, int32_t pixelFormat,
                                               int32_t bitDepth, int32_t resolution, int32_t view, bool swapViews);
    virtual ~TRMediaPlayerImporterTRHDDecoderParameters() = default;
    virtual bool isValid() const { return valid; }
    bool sameAs(const TRMediaPlayerImporterTRHDDecoderParameters& other) const;

    int32_t pixelFormat = 0;
    int32_t bitDepth = 0;
    int32_t hasAlpha = 0;
    uint32_t codecFormat = 0;
    int32_t encodedFormat = 0;
    int32_t resolution = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t view = 0;
    uint8_t swapViews = 0;
    uint8_t extraMetadata = 0;
    bool valid = false;
};

class TRMediaPlayerImporterTRHDDecoder : public TRMediaPlayerImporterTRHDDecoderParameters {
public:
    TRMediaPlayerImporterTRHDDecoder();
    // Closes the decoder, then the metadata handle.
    ~TRMediaPlayerImporterTRHDDecoder() override;
    virtual bool isOpen() const { return open_ && decoderHandle && metadataHandle; }

    // Opens the codec decoder for the sample and the parameters.
    TRStatus open(const TRMediaPlayerSampleBufferAsyncPipeline* sampleBuffer,
                  const TRMediaPlayerImporterTRHDDecoderParameters& parameters);
    // Decodes the buffer's sample into the image (set up by the decoder).
    TRStatus decodeSample(const TRMediaPlayerSampleBuffer* sampleBuffer, TRMediaPlayerImage* image);

    TRHD_DecoderObject* decoderHandle = nullptr;
    TRHD_MetadataObject* metadataHandle = nullptr;
    bool userMetadataActive = false;
    // The open flag: "open" is the operation's name.
    bool open_ = true;
    // Times the per-sample metadata was reopened (diagnostics).
    uint32_t metadataReopens = 0;

private:
    // Four-byte rows the codec writes for a three-byte image, packed after.
    std::vector<uint8_t> m_fourByteRows;
};

// Sets the channel metadata of a view on the decoder ("CACT", "CMIX",
// "CMVL"; for view 262144 "SPLT" and the user block's "PRCS"), installing
// the clip's metadata block first when there is one.
TRStatus setViewMetadata(TRHD_DecoderObject* decoder, TRHD_MetadataObject* metadata, int32_t view,
                         const uint8_t* userBlock, uint32_t userBlockSize, bool swapViews);
// setViewMetadata with a temporary metadata handle loaded from the sample.
TRStatus prepareViewMetadata(TRHD_DecoderObject* decoder, const TRMediaPlayerSampleBuffer* sampleBuffer, int32_t view,
                             const uint8_t* userBlock, uint32_t userBlockSize, bool swapViews);

// One decode worker: the thread that owns it hands over a buffer and an
// image through startEvent and reads result after doneEvent.
struct TRMediaPlayerImporterTRHDDecodeWorker {
    gcore::AutoResetEvent startEvent;
    bool startEventMade = false;
    gcore::AutoResetEvent doneEvent;
    bool doneEventMade = false;
    TRMediaPlayerSampleBufferAsyncPipeline* sampleBuffer = nullptr;
    TRMediaPlayerImage* image = nullptr;
    int32_t view = 8;
    TRStatus result = kTROk;
    std::atomic<bool> running{false};
    TRMediaPlayerThread thread;
    bool started = false;
};

// The two workers (views 8 and 16) of an importer thread.
class TRMediaPlayerImporterTRHDWorkerPair {
public:
    // Starts both; failed() tells whether either could not start.
    TRMediaPlayerImporterTRHDWorkerPair();
    // Stops and joins both.
    ~TRMediaPlayerImporterTRHDWorkerPair();
    bool failed() const { return m_failed; }
    // Runs the views that got an image at once; the first failing view's
    // status, in view order.
    TRStatus decode(TRMediaPlayerSampleBufferAsyncPipeline* buffer, TRMediaPlayerImage* left,
                    TRMediaPlayerImage* right);

private:
    TRMediaPlayerImporterTRHDDecodeWorker m_workers[2];
    bool m_failed = false;
};

class TRMediaPlayerImporterAsyncTRHDMainThreadData
    : public TRMediaPlayerAsyncManagerMainThreadData,
      public TRMediaPlayerAsyncManagerMainThreadDataRendererVisualExtension,
      public TRMediaPlayerAsyncManagerMainThreadDataImageAndSampleBufferManagerExtension {
public:
    TRMediaPlayerImporterAsyncTRHDMainThreadData();
    TRMediaPlayerAsyncSampleFetcherVideo* fetcher = nullptr;
    std::set<std::string> cancelledKeys;
    gcore::Mutex cancelledLock;
    bool initialized = false;
};

class TRMediaPlayerImporterTRHDAsync : public TRMediaPlayerImporterAsync, public TRMediaPlayerAsyncManager {
public:
    TRMediaPlayerImporterTRHDAsync(TRMediaPlayerRendererVisualInterface* owner, const std::string& sourceKey,
                                   const std::string& fileName);
    TRMediaPlayerImporterTRHDAsync(TRMediaPlayerImageManager* images, TRMediaPlayerSampleBufferManager* sampleBuffers,
                                   const std::string& sourceKey, const std::string& fileName);
    ~TRMediaPlayerImporterTRHDAsync() override;

    TRStatus shutdown() override { return usable ? kTROk : kTRNotValid; }
    bool supportsReducedDecode() const override { return true; }
    // Both bases answer isInitialized: usable needs the importer and the stage.
    bool isInitialized() const override { return usable; }
    TRStatus start() override;
    TRStatus stop() override { return stop(1); }
    TRStatus stop(int32_t wait) override;
    TRStatus submit(TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties&& request) override;
    // Wakes the fetcher (the stage wake of the importer).
    TRStatus wake(int32_t count) override;
    TRStatus cancel(const std::set<std::string>& keys) override;
    TRStatus checkFrameRange(int32_t, int32_t) override { return kTROk; }
    bool hasPendingRequests() override;
    // Wakes the importer's own decode thread.
    TRStatus wakeDecoder(int32_t count) override;

    // The thread routine of both importers' decode workers.
    static uint32_t decodeWorkerMain(void* worker);
    // Tells the renderer that frame will not come: 4 without a renderer (or
    // one without import targets), 1 when it is not set up.
    static TRStatus postFrameCancel(TRMediaPlayerImporterAsyncTRHDMainThreadData* d, uint32_t frame);

private:
    static uint32_t threadMain(void* argument);
    TRMediaPlayerImporterAsyncTRHDMainThreadData* data();
    // The fetcher while started; owned.
    TRMediaPlayerAsyncSampleFetcherVideo* m_fetcher = nullptr;
    bool usable;
};

struct TRMediaPlayerImporterTRHDPseudoSyncContext {
    TRMediaPlayerImporterTRHDPseudoSyncContext(const std::string& path, TRMediaPlayerRendererVisualInterface* renderer,
                                               TRMediaPlayerImageManager* imagePool,
                                               TRMediaPlayerSampleBufferManager* sampleBufferPool);
    ~TRMediaPlayerImporterTRHDPseudoSyncContext();
    // Opens the file's reader when there is none (caller holds readerLock):
    // 1 empty path, 2 not a movie or AVI file or not the codec, 6 no memory.
    TRStatus openReader();

    TRMediaPlayerPlayListRenderInfoVisualNodeVideo* request = nullptr;
    int32_t pixelFormat = 6;
    int32_t bitDepth = 8;
    int32_t resolution = 1;
    int32_t decodeRightView = 0;
    std::string path;
    std::unique_ptr<TRMediaPlayerFileReader> reader;
    gcore::Mutex readerLock;
    bool readerLockMade;
    bool busy = false;
    gcore::Mutex requestLock;
    bool requestLockMade;
    gcore::AutoResetEvent requestEvent;
    bool requestEventMade;
    gcore::AutoResetEvent doneEvent;
    bool doneEventMade;
    TRStatus result = kTROk;
    std::atomic<bool> running{false};
    TRMediaPlayerRendererVisualInterface* renderer = nullptr;
    TRMediaPlayerImageManager* imagePool = nullptr;
    TRMediaPlayerSampleBufferManager* sampleBufferPool = nullptr;
    bool opened = false;
};

class TRMediaPlayerImporterTRHDPseudoSync : public TRMediaPlayerImporterPseudoSync {
public:
    TRMediaPlayerImporterTRHDPseudoSync(TRMediaPlayerRendererVisualInterface* owner, const std::string& sourceKey,
                                        const std::string& fileName);
    TRMediaPlayerImporterTRHDPseudoSync(TRMediaPlayerImageManager* images,
                                        TRMediaPlayerSampleBufferManager* sampleBuffers, const std::string& sourceKey,
                                        const std::string& fileName);
    // Ends the thread and destroys the context.
    ~TRMediaPlayerImporterTRHDPseudoSync() override;

    // Drops the reader; the next request opens it again.
    TRStatus shutdown() override;
    bool supportsReducedDecode() const override { return true; }
    // The node must be a synchronous video node without eye images; 5 while
    // a request is pending.
    TRStatus requestFrame(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node, uint32_t pixelFormat,
                          uint32_t formatVariant, uint32_t bitDepth, uint32_t decodeResolution,
                          bool bothViews) override;
    TRStatus waitForFrame() override;
    bool isStarted() const { return started; }

private:
    void startThread();
    static uint32_t threadMain(void* argument);
    std::unique_ptr<TRMediaPlayerImporterTRHDPseudoSyncContext> context;
    TRMediaPlayerThread thread;
    bool started = false;
};

// One frame of an intermediate-codec movie or AVI file into target (engine
// format 6, 8 bits only), decoded at the largest reduction that still
// covers maxWidth x maxHeight.
TRStatus decodeTRHDFrame(const std::string& path, uint32_t frameIndex, uint32_t maxWidth, uint32_t maxHeight,
                         uint32_t pixelFormat, uint32_t bitDepth, const TRMediaPlayerImporterUserData* userData,
                         TRMediaPlayerImage* target);
// The codec's values of the file's first sample: channel count, unique frame
// number, timecode and its base and drop-frame flag, encoding kind.
TRStatus readTRHDFileProperties(const std::string& path, VideoFileProperties* properties);

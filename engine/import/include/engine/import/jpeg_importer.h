#pragma once
// The JPEG still importers (libjpeg-turbo): a pseudo-synchronous importer for the
// synchronous render paths and an asynchronous one for the stage pipeline.
// Both decode on a decode thread of their own that keeps the last still it
// decoded, so a repeated request (same file, format, depth and resolution)
// is a memory copy. Decode resolution 1 decodes the photo; 6 decodes the
// preview ("screennail") it carries.
//
// Status codes: 0 done; 1 not ready, renderer not set up; 2 bad node or
// image, unsupported resolution or format; 4 no image pool; 5 no image in the
// header, no preview, busy; 6 out of memory; 7 file or library error, a
// picture above 2^28 pixels or a file above 512 MiB; 15 not running.
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "engine/import/importer.h"
#include "engine/render/stage/media_player_thread.h"
#include "sdk-core/gcore/sync.h"

class TRMediaPlayerImage;
struct JPEGRequestState;
struct VideoFileProperties;

// The main picture's size and the preview's (0 x 0 without one): frame count
// 1, no time base, one picture stream; 7 when the file is no readable JPEG.
TRStatus probeJPEG(const std::string& path, VideoFileProperties* properties);
// Decodes the file (resolution 1) or its preview (6) into the image as BGRA
// at 8 bits (formats 6, 8 and 11 to 15) or RGB at 16 (format 2); the image is
// cleared on any failure after the argument check.
TRStatus decodeJPEG(const std::string& path, int32_t pixelFormat, int32_t bitDepth, int32_t decodeResolution,
                     TRMediaPlayerImage* image);
// Decodes run by decodeJPEG in this process (diagnostics and tests).
uint64_t jpegDecodeCount();

class TRMediaPlayerImporterJPEGTurboJPEGPseudoSync : public TRMediaPlayerImporterPseudoSync {
public:
    TRMediaPlayerImporterJPEGTurboJPEGPseudoSync(TRMediaPlayerRendererVisualInterface* owner,
                                                 const std::string& sourceKey, const std::string& fileName);
    TRMediaPlayerImporterJPEGTurboJPEGPseudoSync(TRMediaPlayerImageManager* images,
                                                 TRMediaPlayerSampleBufferManager* sampleBuffers,
                                                 const std::string& sourceKey, const std::string& fileName);
    ~TRMediaPlayerImporterJPEGTurboJPEGPseudoSync() override;

    // Returns once a decode in flight is over.
    TRStatus shutdown() override;
    bool supportsReducedDecode() const override;
    TRStatus requestFrame(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node, uint32_t pixelFormat,
                          uint32_t formatVariant, uint32_t bitDepth, uint32_t decodeResolution,
                          bool bothViews) override;
    TRStatus waitForFrame() override;
    TRStatus reducedSourceScale(uint32_t decodeResolution, double scaleY, double scaleX, double* outScaleY,
                                double* outScaleX) override;
    bool isReady() const { return ready; }

private:
    void open();
    // The request thread: one request at a time from the caller, decoded on
    // its own decode thread.
    static uint32_t threadMain(void* argument);
    std::unique_ptr<JPEGRequestState> state;
    TRMediaPlayerThread thread;
    bool ready = false;
};

class TRMediaPlayerImporterJPEGTurboJPEGAsync : public TRMediaPlayerImporterAsync, public TRMediaPlayerAsyncManager {
public:
    TRMediaPlayerImporterJPEGTurboJPEGAsync(TRMediaPlayerRendererVisualInterface* owner, const std::string& sourceKey,
                                            const std::string& fileName);
    TRMediaPlayerImporterJPEGTurboJPEGAsync(TRMediaPlayerImageManager* images,
                                            TRMediaPlayerSampleBufferManager* sampleBuffers,
                                            const std::string& sourceKey, const std::string& fileName);
    ~TRMediaPlayerImporterJPEGTurboJPEGAsync() override;

    TRStatus shutdown() override { return ready ? kTROk : kTRNotValid; }
    bool supportsReducedDecode() const override { return screennailWidth && screennailHeight; }
    bool isInitialized() const override { return ready; }
    TRStatus start() override;
    TRStatus stop() override { return stop(1); }
    TRStatus stop(int32_t wait) override;
    TRStatus submit(TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties&& request) override;
    TRStatus wake(int32_t count) override;
    TRStatus cancel(const std::set<std::string>& keys) override;
    TRStatus checkFrameRange(int32_t, int32_t) override { return ready ? kTROk : kTRNotValid; }
    TRStatus reducedSourceScale(uint32_t decodeResolution, double scaleY, double scaleX, double* outScaleY,
                                double* outScaleX) override;
    bool hasPendingRequests() override;
    TRStatus wakeDecoder(int32_t) override { return ready ? kTRNotSupported : kTRNotValid; }
    bool isReady() const { return ready; }

    uint32_t width = 0, height = 0, screennailWidth = 0, screennailHeight = 0;

    // What a request or stage thread hands its decode thread: the fields are
    // written only while the decode thread waits for jobRequestEvent, and
    // read back after jobDoneEvent.
    struct DecodeJob {
        gcore::AutoResetEvent jobRequestEvent;
        gcore::AutoResetEvent jobDoneEvent;
        TRMediaPlayerImage* image = nullptr;
        // An exchange of the two events without decoding.
        bool flush = false;
        std::string path;
        int32_t pixelFormat = 0, bitDepth = 0, decodeResolution = 0;
        TRStatus result = kTROk;
        std::atomic<bool> jobRunning{true};
    };
    // The decode thread of both importers: decodes each job into its image,
    // keeping the last still it decoded so that a repeated request (same
    // file, format, depth and resolution) is a memory copy.
    static uint32_t decodeWorkerMain(void* argument);

private:
    static uint32_t threadMain(void* argument);
    bool ready = false;
};

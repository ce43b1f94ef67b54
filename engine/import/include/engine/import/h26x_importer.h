#pragma once
// The H.264 and H.265 pseudo-synchronous importers of ".mp4" clips, decoded
// by FFmpeg in software. Each importer owns a master thread that serves the
// requests and a worker thread that demuxes and decodes up to eight frames
// ahead; the master finds the requested frame among them (posting a seek to
// the worker when it is not near) and writes it into a pool image.
//
// Frame n is the n-th presented frame of the clip as ffmpeg counts it (after
// the container's edit list). Both serve the exact frame; an H.265 clip
// above 30 frames a second whose frame is missing serves the next one within
// its frameRateMultiple.
//
// Status codes: 0 done; 1 not ready, renderer not set up, unsupported
// format, frame not found (end of stream, worker ended); 2 bad node; 4 no
// image pool; 5 a request while one is pending. The H.264 importer logs every
// failing decoder call; the H.265 importer reports nothing.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/import/importer.h"

struct VideoFileProperties;

// master, ready and the three thread classes are each importer class's own
// (the H.264 and the H.265 one); they live in this shared base because the
// two importers differ only in the codec they accept, and one body serves both.
class TRMediaPlayerImporterH26xPseudoSync : public TRMediaPlayerImporterPseudoSync {
public:
    ~TRMediaPlayerImporterH26xPseudoSync() override;

    // Stops the master and its worker; later requests answer 1.
    TRStatus shutdown() override;
    bool supportsReducedDecode() const override { return true; }
    TRStatus requestFrame(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node, uint32_t pixelFormat,
                          uint32_t formatVariant, uint32_t bitDepth, uint32_t decodeResolution,
                          bool bothViews) override;
    TRStatus waitForFrame() override;
    // Positions the worker on the frame; a later request waits until done.
    TRStatus prefetchFrame(uint64_t frameIndex, uint32_t pixelFormat, uint32_t formatVariant, uint32_t bitDepth,
                           uint32_t decodeResolution, bool bothViews) override;
    bool isReady() const { return ready; }
    // Pictures left undecoded because only frames before the one asked for
    // needed them and nothing else refers to them.
    uint64_t skippedPictureCount() const;

    // The importer's threads: the master serves the requests, the worker
    // demuxes and decodes ahead; both are a BaseThread (defined with the
    // importer).
    class BaseThread;
    class MasterThread;
    class WorkerThread;

protected:
    TRMediaPlayerImporterH26xPseudoSync(TRMediaPlayerRendererVisualInterface* owner, const std::string& sourceKey,
                                        const std::string& fileName, int32_t mode, int32_t direction, bool hevc);
    TRMediaPlayerImporterH26xPseudoSync(TRMediaPlayerImageManager* images,
                                        TRMediaPlayerSampleBufferManager* sampleBuffers,
                                        const std::string& sourceKey, const std::string& fileName, int32_t mode,
                                        int32_t direction, bool hevc);

private:
    void openClip(bool hevc);
    std::unique_ptr<MasterThread> master;
    bool ready = false;
};

class TRMediaPlayerImporterH264MediaFoundationPseudoSync : public TRMediaPlayerImporterH26xPseudoSync {
public:
    TRMediaPlayerImporterH264MediaFoundationPseudoSync(TRMediaPlayerRendererVisualInterface* owner,
                                                       const std::string& key, const std::string& file,
                                                       int32_t runMode, int32_t playDirection)
        : TRMediaPlayerImporterH26xPseudoSync(owner, key, file, runMode, playDirection, false) {}
    TRMediaPlayerImporterH264MediaFoundationPseudoSync(TRMediaPlayerImageManager* images,
                                                       TRMediaPlayerSampleBufferManager* sampleBuffers,
                                                       const std::string& key, const std::string& file,
                                                       int32_t runMode, int32_t playDirection)
        : TRMediaPlayerImporterH26xPseudoSync(images, sampleBuffers, key, file, runMode, playDirection, false) {}
};

class TRMediaPlayerImporterH265MediaFoundationPseudoSync : public TRMediaPlayerImporterH26xPseudoSync {
public:
    TRMediaPlayerImporterH265MediaFoundationPseudoSync(TRMediaPlayerRendererVisualInterface* owner,
                                                       const std::string& key, const std::string& file,
                                                       int32_t runMode, int32_t playDirection)
        : TRMediaPlayerImporterH26xPseudoSync(owner, key, file, runMode, playDirection, true) {}
    TRMediaPlayerImporterH265MediaFoundationPseudoSync(TRMediaPlayerImageManager* images,
                                                       TRMediaPlayerSampleBufferManager* sampleBuffers,
                                                       const std::string& key, const std::string& file,
                                                       int32_t runMode, int32_t playDirection)
        : TRMediaPlayerImporterH26xPseudoSync(images, sampleBuffers, key, file, runMode, playDirection, true) {}
};

// The H.264 importer's error line of a failing decoder call: the error
// number, its text, the line and the file the line names.
void logH264ImporterError(int error);

// The scaler flags of the BGRA conversion (ffmpeg's -sws_flags "bicubic").
extern const int kTRH26xScalerFlags;

// The first video track's frame count and one picture stream; 2 without a
// record, 7 when the file cannot be read.
TRStatus getMediaFoundationFileProperties(const std::string& path, VideoFileProperties* properties);

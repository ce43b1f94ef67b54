#pragma once
// The importer manager: the render stage that gets source pixels into the
// video and still nodes of a render info. It picks an importer per source by
// codec (intermediate codec, H.264 while the graphics path is on, H.265, JPEG),
// keeps it while it is useful and drives it synchronously (importNode,
// importStillNode, importRenderInfo, prepareImporters on the caller's thread)
// or asynchronously (import records queued by the dispatcher and handed to
// asynchronous importers on the stage's thread).
//
// A source whose importer failed once is remembered: in the players' mode (2)
// its nodes get black images and the import succeeds; in the export mode (1)
// the import reports the failure, so an export never writes black frames.
//
// Locks: importerLock guards the synchronous importers and the failed
// sources and is held across each synchronous import; the render info's lock
// is taken inside it. stageLock, then the queue's lock, then
// asyncImporterLock.
//
// Status codes: 0; 1 not initialised, renderer not set up, wrong thread data;
// 2 records of mixed frames; 5 no importer for the codec; 15 not running; 18
// already started; 24 nothing queued under a key.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/import/importer.h"
#include "engine/render/stage/async_manager.h"
#include "sdk-core/gcore/sync.h"

class TRMediaPlayerPlayListRenderInfoVisual;
class TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet;
class TRMediaPlayerPlayListRenderInfoVisualNodeVideo;

// The importer of a codec, or null (a codec without one, or a gate that is off).
std::unique_ptr<TRMediaPlayerImporterPseudoSync> makePseudoSyncImporter(
    uint32_t codec, TRMediaPlayerRendererVisualInterface* renderer, TRMediaPlayerImageManager* images,
    TRMediaPlayerSampleBufferManager* sampleBuffers, const std::string& sourceKey, const std::string& fileName,
    int32_t mode, int32_t direction);
// Whether a codec's frames can come from an asynchronous importer.
bool hasAsyncImporter(uint32_t codec);
std::unique_ptr<TRMediaPlayerImporterAsync> makeAsyncImporter(uint32_t codec,
                                                              TRMediaPlayerRendererVisualInterface* renderer,
                                                              TRMediaPlayerImageManager* images,
                                                              TRMediaPlayerSampleBufferManager* sampleBuffers,
                                                              const std::string& sourceKey,
                                                              const std::string& fileName);

class TRMediaPlayerImporterManager : public TRMediaPlayerRendererVisualMember,
                                     public TRMediaPlayerImageManagerDependent,
                                     public TRMediaPlayerSampleBufferManagerDependent,
                                     public TRMediaPlayerAsyncManager {
public:
    TRMediaPlayerImporterManager(TRMediaPlayerRendererVisualInterface* renderer, int32_t mode);
    // Without a renderer: images and sample buffers from these pools.
    TRMediaPlayerImporterManager(TRMediaPlayerImageManager* images, TRMediaPlayerSampleBufferManager* sampleBuffers,
                                 int32_t mode);
    ~TRMediaPlayerImporterManager() override;

    bool isInitialized() const override { return initialized; }
    TRStatus start() override;
    TRStatus stop() override;

    // Queues one frame's records (all of the first record's frame); the caller
    // wakes the stage once per record.
    TRStatus submitImportProperties(std::vector<TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties>& records);
    TRStatus submitStillImportProperties(std::vector<TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet::ImportProperties>& stillRecords);
    // Drops queued records of these request keys and tells every
    // asynchronous importer.
    TRStatus cancelRequests(const std::set<std::string>& keys);

    TRStatus setDirection(int32_t direction);
    // Every source's importer goes, and with it its file; 1 when the manager
    // is not initialised.
    TRStatus releaseAllImporters();
    TRStatus importNode(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node, uint32_t pixelFormat,
                        uint32_t formatVariant, uint32_t bitDepth, uint32_t decodeResolution, bool bothViews);
    TRStatus importStillNode(TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet* node, uint32_t pixelFormat,
                             uint32_t formatVariant, uint32_t bitDepth, uint32_t decodeResolution, bool bothViews);
    TRStatus prepareImporters(TRMediaPlayerPlayListRenderInfoVisual* renderInfo);
    TRStatus importRenderInfo(TRMediaPlayerPlayListRenderInfoVisual* renderInfo);

    // The play rate's sign is the playback direction.
    TRStatus setPlayRate(int32_t rate);
    // The play list's render value, handed over at pipeline start.
    void setRenderValue(uint32_t value) { renderValue = value; }

    // Diagnostics and tests (take importerLock).
    size_t importerCount();
    bool hasImporter(const std::string& sourceKey);
    bool isFailedSource(const std::string& sourceKey);
    size_t asyncImporterCount();

    int32_t idleFactor = 1;
    int32_t direction = 0;
    int32_t mode = 0;
    uint32_t renderValue = 0;

private:
    TRStatus findOrMake(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node, TRMediaPlayerImporterPseudoSync** out,
                        bool* made);
    TRStatus decideResolution(TRMediaPlayerImporterPseudoSync* importer,
                              TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node, int32_t requested,
                              int32_t stillRequested);
    TRStatus blackImages(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node, uint32_t bitDepth, bool bothViews);
    // A failed frame: remembered (logged once); the players get black images.
    TRStatus failSource(const std::string& key, TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node,
                        uint32_t bitDepth, bool bothViews, TRStatus failure);
    TRStatus importNodeHeld(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node, uint32_t pixelFormat,
                            uint32_t formatVariant, uint32_t bitDepth, uint32_t decodeResolution, bool bothViews);
    static uint32_t threadMain(void* argument);

    std::map<std::string, std::unique_ptr<TRMediaPlayerImporterPseudoSync>> importers;
    std::set<std::string> failedSources;
    gcore::Mutex importerLock;
    bool importerLockMade = false;
    bool initialized = false;
};

// The key the manager files a node's or record's source under: its node GUID
// text, else its file name.
std::string importSourceKey(const TRMediaPlayerPlayListRenderInfoVisualNodeVideo& node);
std::string importSourceKey(const TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties& record);

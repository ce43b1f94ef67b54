#pragma once
// What the pipeline's head stages need of their visual renderer beyond the
// stage framework: filling the next frame's render info, the stereo
// decision, the stages that take each kind of work, routing of finished
// images and the frame cancellation. The renderer implements it (tests
// with fakes).
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "engine/render/image/engine_status.h"
#include "engine/render/image/image_attachment.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/stage/async_manager.h"

class TRMediaPlayerDispatcher;
class TRMediaPlayerRenderPipelineImageOriginator;
class TRMediaPlayerImageAsyncPipeline;
class TRMediaPlayerImporterUserData;

// A stage that produces images from one kind of property record.
template <class Record>
class TRMediaPlayerPropertyConsumer {
public:
    virtual ~TRMediaPlayerPropertyConsumer() = default;
    virtual bool isConsumerInitialized() const = 0;
    // Takes the records (the list may be emptied); the stage keeps its own.
    virtual TRStatus submitProperties(std::vector<Record>& records) = 0;
    virtual TRStatus wakeConsumer(int32_t count) = 0;
};

using TRMediaPlayerVideoImportConsumer =
    TRMediaPlayerPropertyConsumer<TRMediaPlayerPlayListRenderInfoVisualNodeVideo::ImportProperties>;
using TRMediaPlayerStillImportConsumer =
    TRMediaPlayerPropertyConsumer<TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet::ImportProperties>;
using TRMediaPlayerSolidColorConsumer =
    TRMediaPlayerPropertyConsumer<TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor::RenderProperties>;
using TRMediaPlayerTitleConsumer =
    TRMediaPlayerPropertyConsumer<TRMediaPlayerPlayListRenderInfoVisualNodeTitle::RenderProperties>;
using TRMediaPlayerTelemetryConsumer =
    TRMediaPlayerPropertyConsumer<TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay::RenderProperties>;

class TRMediaPlayerRendererVisualPipelineInterface : public TRMediaPlayerRendererVisualInterface {
public:
    // Whether this frame needs both stereo views.
    virtual TRStatus needsStereoProcessing(bool* both) = 0;
    // Fills the render info of the next frame from the play list.
    virtual TRStatus nextRenderInfo(TRMediaPlayerPlayListRenderInfoVisual* info) = 0;
    // The producing stages; null when the renderer has none of that kind.
    // The importer manager takes both import kinds and is woken once with
    // their total.
    virtual TRMediaPlayerVideoImportConsumer* getVideoImportConsumer() = 0;
    virtual TRMediaPlayerStillImportConsumer* getStillImportConsumer() = 0;
    virtual TRMediaPlayerSolidColorConsumer* getSolidColorConsumer() = 0;
    virtual TRMediaPlayerTitleConsumer* getTitleConsumer() = 0;
    virtual TRMediaPlayerTelemetryConsumer* getTelemetryConsumer() = 0;
    virtual TRMediaPlayerDispatcher* getDispatcher() = 0;
    // Where the generating stages hand their images; null without one.
    virtual TRMediaPlayerRenderPipelineImageOriginator* getImageOriginator() { return nullptr; }
    // Hands an image on to the first stage it still needs; 0 when taken.
    virtual TRStatus routeImportedImage(TRMediaPlayerImageAsyncPipeline* image) = 0;
    // Abandons the frames: their render infos and every stage's work.
    virtual TRStatus cancelFrames(const std::set<uint32_t>& frames) = 0;
};

// Makes the intermediate codec's null-codec effect property from a clip's
// user data. The importer library registers it; without one the store
// answers 5 where a node needs it.
using TRMediaPlayerNullCodecEffectFactory =
    std::unique_ptr<TRMediaPlayerImageAttachment> (*)(const TRMediaPlayerImporterUserData* userData);
void setNullCodecEffectFactory(TRMediaPlayerNullCodecEffectFactory factory);
TRMediaPlayerNullCodecEffectFactory getNullCodecEffectFactory();

#pragma once
// The pixel generators' source of frames in a real render: each frame is
// imported synchronously by the importer manager (16-bit RGB, no alpha) and
// handed to the generator as pool images. The manager is not owned and must
// outlive the adapter; the adapter keeps no state, so it may be shared by
// the generators of one stage.
#include <cstdint>

#include "engine/render/pixel_generator.h"

class TRMediaPlayerImporterManager;
struct TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension;

class TRMediaPlayerImporterManagerGeneratorSource : public TRMediaPlayerPixelGeneratorImporter {
public:
    explicit TRMediaPlayerImporterManagerGeneratorSource(TRMediaPlayerImporterManager* manager);

    // The node's frame (its sourceFrameIndex) as format 2, depth 16 at the
    // decode class (the node's source width >> (class - 1)): a frame an
    // importer decoded larger is reduced here by averaging. first gets the left eye image, second the
    // right one (only when stereo and the importer made one). The node is
    // left without eye images. On failure both are null and the manager's
    // status is returned (2 for missing arguments or a class outside 1..4).
    TRStatus importVideoFrame(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node, int32_t decodeClass, bool stereo,
                              TRMediaPlayerImageAsyncPipeline** first,
                              TRMediaPlayerImageAsyncPipeline** second) override;
    TRStatus importStillFrame(TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet* node, int32_t decodeClass,
                              bool stereo, TRMediaPlayerImageAsyncPipeline** first,
                              TRMediaPlayerImageAsyncPipeline** second) override;

private:
    TRMediaPlayerImageManager* pool() const;
    void giveBack(TRMediaPlayerImage* image) const;
    TRStatus takeEyes(TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension* eyes, int32_t sourceWidth, int32_t decodeClass, bool stereo,
                      TRMediaPlayerImageAsyncPipeline** first, TRMediaPlayerImageAsyncPipeline** second);

    TRMediaPlayerImporterManager* m_manager;
};

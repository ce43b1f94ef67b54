#pragma once
// The rules by which one node image is laid onto an output image, shared by
// the synchronous composite and the frame assembly.
#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "engine/render/compositor.h"
#include "engine/render/image/engine_status.h"

class TRMediaPlayerImage;
class TRMediaPlayerImageAttachment;
class TRMediaPlayerImageManager;
class TRMediaPlayerImageSetAsyncPipeline;
class TRMediaPlayerPlayListRenderInfoVisual;
class TRMediaPlayerPlayListRenderInfoVisualNode;
struct TRMediaPlayerCompositeLayers;

namespace trcompositor {

enum class LayPass { SyncLeft, SyncRight, AsyncLeft, AsyncRight };

struct LayTarget {
    TRMediaPlayerImageSetAsyncPipeline* set = nullptr;
    uint32_t key = 8;
    bool gpu = false;
    TRMediaPlayerImageManager* pool = nullptr;
    TRMediaPlayerCompositorSliceWorkers* workers = nullptr;
    // Synchronous GPU mode: the layers and the images they hold.
    TRMediaPlayerCompositeLayers* layers = nullptr;
    std::vector<TRMediaPlayerImage*>* heldLayers = nullptr;
    // Set when a row copy's image queries failed.
    bool rowCopyQueriesFailed = false;
};

// Lays image (taken over: it ends in the set, in the held layers or back in
// the pool) onto the target's member by the pass's variant of the rules.
TRStatus layNodeImage(const TRMediaPlayerPlayListRenderInfoVisualNode* node, TRMediaPlayerImage* image,
                      const TRMediaPlayerImageAttachment* mask, LayPass pass, LayTarget* target);

// Gives a node or output image back to the pool (images that are not pool
// images are deleted).
void returnToPool(TRMediaPlayerImageManager* pool, TRMediaPlayerImage* image);

// The output size for a divisor of 1 to 4; false for any other.
bool outputSize(uint32_t width, uint32_t height, int32_t divisor, uint32_t* outWidth, uint32_t* outHeight);

extern std::atomic<bool> g_failRowCopyQueries;

// Acquires the set's members for the keys at the output size, formats the
// lowest one to the render info's layout and background and copies it into
// the others; on a failure the set is empty again.
TRStatus prepareOutputSet(TRMediaPlayerImageManager* pool, TRMediaPlayerPlayListRenderInfoVisual* renderInfo,
                          const std::set<uint32_t>& keys, uint32_t primary, uint32_t width, uint32_t height,
                          TRMediaPlayerImageSetAsyncPipeline* set);

}  // namespace trcompositor

#pragma once
// What the visual render descriptions share: node classes by render-info
// kind, an entry's GUID as a node GUID, and an entry's opacity and placement.
#include <cstdint>
#include <memory>

#include "engine/render/renderinfo/render_info_visual_node.h"

class TRMediaPlayerPlayListEntry;
class TRMediaPlayerPlayListEntryVisual;
class TRMediaPlayerImporterUserData;

namespace playlist_render {

using NodePtr = std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>;

// The class of the render-info kind (1 plain, 2 Sync, 3 hit test with the
// entry recorded, 4 cut-point where the kind has one); null when memory runs
// out or the kind has no such class.
NodePtr makeVideoNode(uint32_t kind, TRMediaPlayerPlayListEntry* entry);
NodePtr makeStillImageNode(uint32_t kind, TRMediaPlayerPlayListEntry* entry);
NodePtr makeTitleNode(uint32_t kind, TRMediaPlayerPlayListEntry* entry);
NodePtr makeSolidColorNode(uint32_t kind, TRMediaPlayerPlayListEntry* entry);
NodePtr makeGeneratorNode(uint32_t kind, TRMediaPlayerPlayListEntry* entry);
NodePtr makeTelemetryNode(uint32_t kind, TRMediaPlayerPlayListEntry* entry);

// A solid colour of the kind in the colour, frame number and opacity 1.
NodePtr makeBackgroundNode(uint32_t kind, const double colour[4], uint32_t frame);

TRMediaPlayerUUID entryNodeGuid(const TRMediaPlayerPlayListEntry* entry);

// Opacity × ramp × fades at x (1.0 for an entry that is not valid; a failed
// evaluation leaves its factor out).
double baseOpacity(TRMediaPlayerPlayListEntryVisual* entry, uint32_t rate, uint32_t scale, double x);

struct NodePlacement {
    double scaleX = 1.0, scaleY = 1.0, offsetX = 0.0, offsetY = 0.0;
    int32_t rotation = 0;
};
// Scale, offset and quarter turns of the entry in a frame of width × height;
// auto-fit uses the turned source size when rotate is set.
NodePlacement placementOf(TRMediaPlayerPlayListEntryVisual* entry, uint32_t width, uint32_t height, bool rotate);
// Writes the placement, the entry's implicit-alpha switch and the frame into the node.
void applyPlacement(const NodePlacement& placement, TRMediaPlayerPlayListEntryVisual* entry, uint32_t frame,
                    TRMediaPlayerPlayListRenderInfoVisualNode* node);

// A copy of the entry's intermediate-codec user data: 0 with none stored
// when the entry has no user data, 0 with the copy, or a failure (user data
// of another code, a failed copy).
uint32_t copyCodecUserData(TRMediaPlayerPlayListEntry* entry, std::unique_ptr<TRMediaPlayerImporterUserData>* out);

}  // namespace playlist_render

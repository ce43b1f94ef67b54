#pragma once
// Video and still-image entries as render nodes: the source frame or image
// at a play-list frame, the codec user data, optical-flow retiming (a pixel
// generator instead of the source node), the telemetry overlay, and the
// time mapper that follows the entry's speed ramp.
#include <cstdint>

#include "visual_description.h"

struct PlayListEntryPlacement;
class TRMediaPlayerPlayListEntryVisual;
class TRMediaPlayerPlayListEntryVisualVideo;
class TRMediaPlayerPlayListEntryVisualStillImageSet;
class TRMediaPlayerPlayListEntryVisualEffectsInterface;

namespace playlist_render {

enum class TrackPosition { Outgoing, Current, Incoming };

struct SourceRequest {
    uint32_t frame = 0;
    uint32_t kind = 1;
    bool registerOnly = false;
    int32_t purpose = 2;
    bool assetEditing = false;
    bool opticalFlowConform = false;
    uint32_t rate = 0;
    uint32_t scale = 0;
    uint32_t frameLength = 0;
    uint32_t track = 0;
    uint32_t indexInTrack = 0;
    const PlayListEntryPlacement* placement = nullptr;
    TrackPosition position = TrackPosition::Current;
};

struct SourceNodes {
    NodePtr node;
    NodePtr telemetry;
    bool wantsTimeMapper = false;
    bool registered = false;  // registration mode: the frame was recorded, no node
};

// Whether the entry's frames need optical-flow retiming at the play list's
// rate and scale: retiming engaged on the entry at a speed that is not unity
// and does not meet the play list's rate, or the list's conform switch on a
// source of another rate. `effects` is the entry's own effects interface.
bool needsOpticalFlow(TRMediaPlayerPlayListEntryVisual* entry,
                      TRMediaPlayerPlayListEntryVisualEffectsInterface* effects, uint32_t rate, uint32_t scale,
                      bool conform);

// Where the frame falls in the entry's whole source, in play-list frames.
uint32_t sourcePositionOf(const PlayListEntryPlacement& placement, uint32_t frame);

// The source frame at a source position: past the source, by the entry's
// undefined-frame handling (1 fails, 2 holds the last frame, else frame 0).
uint32_t sourceFrameAt(TRMediaPlayerPlayListEntryVisual* entry, uint32_t rate, uint32_t scale, uint32_t position,
                       uint32_t* frame);

// 0 with the pending node(s), or a failure of the position.
uint32_t buildVideoSource(const SourceRequest& request, TRMediaPlayerPlayListEntryVisualVideo* entry,
                          SourceNodes* out);
uint32_t buildStillImageSource(const SourceRequest& request, TRMediaPlayerPlayListEntryVisualStillImageSet* entry,
                               SourceNodes* out);
// Gives the node a time mapper over the entry's speed ramp (none when the
// mapper does not start); a failure of the position when the entry's timing
// cannot be read.
uint32_t attachTimeMapper(const SourceRequest& request, TRMediaPlayerPlayListEntryVisual* entry,
                          TRMediaPlayerPlayListRenderInfoVisualNode* node);

}  // namespace playlist_render

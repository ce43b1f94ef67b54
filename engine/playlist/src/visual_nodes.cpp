/*
 * Builds the render nodes that describe playlist entries and works out the values that go into
 * them. The factories pick a node class from the render-info kind and hand back a node the caller
 * owns, or null. Placement takes two steps: placementOf reads the entry and yields plain numbers,
 * then applyPlacement writes those numbers into a node. Opacity, GUID and codec user data are
 * computed apart from the node, so the caller has to store them itself. Nothing here keeps state
 * between calls.
 */
#include <new>

#include "engine/entries/effects_interface.h"
#include "engine/entries/entry_visual.h"
#include "engine/entries/importer_user_data.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "visual_description.h"

namespace playlist_render {

namespace {

// Shared kind switch behind the factories. Allocation is nothrow, so exhausted memory gives the
// same null as an unknown kind, and callers must test the result before writing to it.
template <typename Plain, typename Sync, typename Hit>
NodePtr makeVariant(uint32_t kind, TRMediaPlayerPlayListEntry* entry) {
    switch (kind) {
    case 1:
        return NodePtr(new (std::nothrow) Plain());
    case 2:
        return NodePtr(new (std::nothrow) Sync());
    case 3: {
        // The entry is stored as a bare pointer, so the node doesn't keep it alive. The raw
        // allocation is checked first because the field is written before NodePtr takes ownership;
        // a null hit simply becomes a null NodePtr.
        Hit* hit = new (std::nothrow) Hit();
        if (hit) hit->playListEntry = entry;
        return NodePtr(hit);
    }
    default:
        return nullptr;
    }
}

// Adds kind 4 on top of makeVariant, which answers null for it. A factory that calls makeVariant
// directly, as the still image, generator and telemetry ones do, therefore has no node for kind 4.
template <typename Plain, typename Sync, typename Hit, typename Slip>
NodePtr makeVariantWithSlip(uint32_t kind, TRMediaPlayerPlayListEntry* entry) {
    if (kind == 4) return NodePtr(new (std::nothrow) Slip());
    return makeVariant<Plain, Sync, Hit>(kind, entry);
}

}  // namespace

NodePtr makeVideoNode(uint32_t kind, TRMediaPlayerPlayListEntry* entry) {
    return makeVariantWithSlip<TRMediaPlayerPlayListRenderInfoVisualNodeVideo,
                               TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync,
                               TRMediaPlayerPlayListRenderInfoVisualNodeVideoCollisionDetection,
                               TRMediaPlayerPlayListRenderInfoVisualNodeVideoCutPointSlip>(kind, entry);
}

NodePtr makeStillImageNode(uint32_t kind, TRMediaPlayerPlayListEntry* entry) {
    return makeVariant<TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet,
                       TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetSync,
                       TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetCollisionDetection>(kind, entry);
}

NodePtr makeTitleNode(uint32_t kind, TRMediaPlayerPlayListEntry* entry) {
    return makeVariantWithSlip<TRMediaPlayerPlayListRenderInfoVisualNodeTitle,
                               TRMediaPlayerPlayListRenderInfoVisualNodeTitleSync,
                               TRMediaPlayerPlayListRenderInfoVisualNodeTitleCollisionDetection,
                               TRMediaPlayerPlayListRenderInfoVisualNodeTitleCutPointSlip>(kind, entry);
}

NodePtr makeSolidColorNode(uint32_t kind, TRMediaPlayerPlayListEntry* entry) {
    return makeVariantWithSlip<TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor,
                               TRMediaPlayerPlayListRenderInfoVisualNodeSolidColorSync,
                               TRMediaPlayerPlayListRenderInfoVisualNodeSolidColorCollisionDetection,
                               TRMediaPlayerPlayListRenderInfoVisualNodeSolidColorCutPointSlip>(kind, entry);
}

NodePtr makeGeneratorNode(uint32_t kind, TRMediaPlayerPlayListEntry* entry) {
    return makeVariant<TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator,
                       TRMediaPlayerPlayListRenderInfoVisualNodePixelGeneratorSync,
                       TRMediaPlayerPlayListRenderInfoVisualNodePixelGeneratorCollisionDetection>(kind, entry);
}

NodePtr makeTelemetryNode(uint32_t kind, TRMediaPlayerPlayListEntry* entry) {
    return makeVariant<TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay,
                       TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlaySync,
                       TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlayCollisionDetection>(kind, entry);
}

// Passes no entry, so a background of kind 3 carries a null playListEntry, which hit-test code
// must expect. Opacity isn't written here and stays as the node was constructed.
NodePtr makeBackgroundNode(uint32_t kind, const double colour[4], uint32_t frame) {
    NodePtr node = makeSolidColorNode(kind, nullptr);
    if (!node) return nullptr;
    // The downcast is unchecked: it holds as long as all four classes named in makeSolidColorNode
    // derive from the plain solid colour node.
    auto* solid = static_cast<TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor*>(node.get());
    solid->red = colour[0];
    solid->green = colour[1];
    solid->blue = colour[2];
    solid->alpha = colour[3];
    solid->frameNumber = frame;
    solid->useImplicitAlpha = 0;
    return node;
}

// The value is copied even when the entry's GUID isn't valid, so readers must look at isSet before
// relying on guid.
TRMediaPlayerUUID entryNodeGuid(const TRMediaPlayerPlayListEntry* entry) {
    TRMediaPlayerUUID id;
    const TRMediaPlayerGUID guid = entry->getGuid();
    id.guid = guid.value();
    id.isSet = guid.isValid() ? 1 : 0;
    return id;
}

// Multiplies up to three factors without clamping the product. With opacity 0.8, ramp 0.5 and fade
// 0.25 the result is 0.1; if the fade evaluation fails it is 0.4.
double baseOpacity(TRMediaPlayerPlayListEntryVisual* entry, uint32_t rate, uint32_t scale, double x) {
    if (!entry->isValid()) return 1.0;
    double opacity = 1.0;
    entry->getOpacity(&opacity);
    double factor = 1.0;
    if (entry->getRampedOpacity()->evaluate(x, &factor) == kTROk) opacity *= factor;
    // Reset so that the ramp's value can't be counted a second time if computeFadeOpacity succeeds
    // without writing its result.
    factor = 1.0;
    if (entry->computeFadeOpacity(rate, scale, x, &factor) == kTROk) opacity *= factor;
    return opacity;
}

// An entry that isn't valid gets the identity placement. Otherwise the entry's own scale and
// origin are used when auto-fit is off or the source size is unknown, and the computed fit
// replaces them when it is on.
NodePlacement placementOf(TRMediaPlayerPlayListEntryVisual* entry, uint32_t width, uint32_t height, bool rotate) {
    NodePlacement p;
    if (!entry->isValid()) return p;
    // Read before the fit because an odd number of quarter turns changes which source side meets
    // the frame's width. Without rotate it stays 0, so no swap follows.
    if (rotate) entry->getCardinalRotation(&p.rotation);
    double originX = 0, originY = 0, horizontal = 1, vertical = 1;
    entry->getOrigin(&originX, &originY);
    entry->getScalingFactors(&horizontal, &vertical);
    const int32_t fit = entry->getAutoFit();
    if (fit == autoFitNone) {
        p.scaleX = horizontal;
        p.scaleY = vertical;
        p.offsetX = originX;
        p.offsetY = originY;
        return p;
    }
    uint32_t w = 0, h = 0;
    entry->getFrameSize(&w, &h);
    // One or three quarter turns exchange width and height; 0 and 2 leave them as they are.
    const bool swap = rotate && (p.rotation == 1 || p.rotation == 3);
    if (swap) std::swap(w, h);
    // The fit is computed on the turned size, but its scales are stored along the source's own
    // axes. A 1920×1080 source turned once is fitted as 1080×1920, so the first scale belongs to
    // the 1080 side, the source's height, and goes to scaleY. Offsets are in the frame and aren't
    // exchanged.
    double* first = swap ? &p.scaleY : &p.scaleX;
    double* second = swap ? &p.scaleX : &p.scaleY;
    if (w != 0 && h != 0) {
        double a = 1.0, b = 1.0, ox = 0.0, oy = 0.0;
        // Results go through locals, so a failed fit keeps scale 1 and offset 0 along with the
        // rotation already read.
        if (TRMediaPlayerPlayListEntryVisual::computeFitTransform(fit, w, h, width, height, &a, &b, &ox, &oy) ==
            kTROk) {
            *first = a;
            *second = b;
            p.offsetX = ox;
            p.offsetY = oy;
        }
    } else {
        *first = horizontal;
        *second = vertical;
        p.offsetX = originX;
        p.offsetY = originY;
    }
    return p;
}

// Overwrites these node fields without checking whether the entry is valid. Opacity isn't touched,
// so it can be set before or after this call.
void applyPlacement(const NodePlacement& placement, TRMediaPlayerPlayListEntryVisual* entry, uint32_t frame,
                    TRMediaPlayerPlayListRenderInfoVisualNode* node) {
    node->horizontalScale = placement.scaleX;
    node->verticalScale = placement.scaleY;
    node->originX = placement.offsetX;
    node->originY = placement.offsetY;
    node->cardinalRotation = placement.rotation;
    node->useImplicitAlpha = entry->getUseImplicitAlphaForCompositing() ? 1 : 0;
    node->frameNumber = frame;
}

uint32_t copyCodecUserData(TRMediaPlayerPlayListEntry* entry, std::unique_ptr<TRMediaPlayerImporterUserData>* out) {
    // A cast across to the effects interface; a null entry, or one that doesn't implement it, ends
    // as a bad argument.
    auto* effects = dynamic_cast<TRMediaPlayerPlayListEntryVisualEffectsInterface*>(entry);
    if (!effects) return kTRBadArgument;
    uint32_t code = 0;
    // With a null buffer this asks just for the code, which is needed to create a matching object
    // before the copy. *out is left as the caller passed it, so it should start out null for "none
    // stored" to be recognisable.
    if (effects->getImporterUserData(nullptr, &code) != kTROk) return kTROk;  // none to copy
    std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> ud = TRMediaPlayerImporterUserDataTRHD::create(code);
    if (!ud) return kTRFailed;
    // The copy is filled in a local and moved to *out after success, so a failure frees it and the
    // caller never sees a half-filled object.
    if (TRStatus s = effects->getImporterUserData(ud.get(), nullptr); s != kTROk) return s;
    *out = std::move(ud);
    return kTROk;
}

}  // namespace playlist_render

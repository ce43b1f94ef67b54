// The render description of one frame: every visual track's outgoing,
// current and incoming entry as layers, lower tracks first.
#include <cmath>

#include "engine/entries/entry_solid_color.h"
#include "engine/entries/entry_still_image_set.h"
#include "engine/entries/entry_title.h"
#include "engine/entries/entry_video.h"
#include "engine/playlist/asset_editing.h"
#include "engine/playlist/play_list.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "entry_questions.h"
#include "source_nodes.h"

namespace {

using Visual = TRMediaPlayerPlayListEntryVisual;

// x(P): where the frame falls in the whole source, 0..1.
double normalizedSourcePosition(const PlayListEntryPlacement& p, uint32_t frame, uint32_t length) {
    // An empty source counts as being at its end, which also avoids dividing by zero.
    if (length == 0) return 1.0;
    // Unsigned steps may wrap midway and still come out right: offset 10, start 100 and frame 130
    // give 40, which in a source of 80 frames is 0.5.
    const uint32_t numerator = uint32_t(p.SourceOffset) - p.FIStartEffective + frame;
    return std::min(1.0, std::max(0.0, double(numerator) / double(length)));
}

// The dissolve between neighbours a (earlier) and b at the frame: a's weight
// into *outgoing, b's into *incoming; both kept when a has no transition or
// it refuses the position.
void transitionWeights(const PlayListEntryPlacement& a, const PlayListEntryPlacement& b, uint32_t frame,
                       double* outgoing, double* incoming) {
    // Length of the dissolve: the overlap of the actual ranges plus any gap between the effective
    // ones. If a runs from 0 for 110 actual frames and b starts at 90, the overlap is 20; with no
    // effective gap, frame 95 is at 0.25.
    const uint32_t d = (a.FIStartActual + a.FIDurationActual - b.FIStartActual) +
                       (b.FIStartEffective - a.FIStartEffective - a.FIDurationEffective);
    const double x = d == 0 ? 0.0 : double(frame - b.FIStartActual) / double(d);
    auto* entry = static_cast<Visual*>(a.entry);
    // Held while the transition is looked up and evaluated, so every path has to reach the unlock
    // below.
    entry->lock();
    if (entry->hasTransition()) {
        // The results go to locals first, so a refused position leaves both of the caller's
        // weights as they were.
        double front = 1.0, back = 1.0;
        bool flag = false;
        if (entry->getTransition()->evaluate(x, &front, &back, nullptr, nullptr, &flag) == kTROk) {
            *outgoing = front;
            *incoming = back;
        }
    }
    entry->unlock();
}

// The weights are computed doubles, so a finished fade may miss 1 by rounding.
bool isOne(double w) { return w > 1.0 - 1e-9 && w < 1.0 + 1e-9; }

}  // namespace

namespace playlist_render {

// One frame's walk over the tracks, with what every position needs.
class VisualWalk {
public:
    VisualWalk(TRMediaPlayerPlayListRenderInfoVisual* info, const SourceRequest& base, const double background[4],
               uint32_t width, uint32_t height)
        : m_info(info), m_base(base), m_width(width), m_height(height) {
        for (int i = 0; i < 4; ++i) m_background[i] = background[i];
    }

    // Builds and appends the node of one position; false when it fails
    // (nothing of it is appended then, except a title's backplate). prepare
    // runs once the node exists and before its opacity is worked out.
    template <typename Prepare>
    bool buildPosition(const PlayListEntryPlacement& p, uint32_t track, uint32_t index, TrackPosition position,
                       uint32_t length, const double* weight, Prepare prepare, const double* incomingWeight);

private:
    // Not owned; nodes are added to the caller's render info.
    TRMediaPlayerPlayListRenderInfoVisual* m_info;
    // The values shared by every position. buildPosition copies it and fills in track, index,
    // placement and position on the copy.
    SourceRequest m_base;
    double m_background[4];
    uint32_t m_width, m_height;
};

// The weight comes as a pointer because prepare may write the variable behind it. It must
// therefore be read only after prepareOnce has run; reading it at the top would give the value
// from before the dissolve.
template <typename Prepare>
bool VisualWalk::buildPosition(const PlayListEntryPlacement& p, uint32_t track, uint32_t index,
                               TrackPosition position, uint32_t length, const double* weight, Prepare prepare,
                               const double* incomingWeight) {
    auto* entry = static_cast<Visual*>(p.entry);
    SourceRequest request = m_base;
    request.track = track;
    request.indexInTrack = index;
    request.placement = &p;
    request.position = position;
    const uint32_t frame = request.frame;
    const uint32_t kind = request.kind;

    // The position's weights are set once its node exists, before a video or
    // a still is filled: an outgoing entry whose fill fails still leaves the
    // current entry fading in.
    bool prepared = false;
    // Called early for videos and stills and again for every type once the node exists; the flag
    // makes the second call do nothing.
    auto prepareOnce = [&] {
        if (!prepared) prepare();
        prepared = true;
    };
    SourceNodes nodes;
    switch (entry->getEntryType()) {
    case TRMediaPlayerPlayListEntry::kVideo:
        prepareOnce();
        if (buildVideoSource(request, static_cast<TRMediaPlayerPlayListEntryVisualVideo*>(entry), &nodes) != 0)
            return false;
        // A registered video has no node to place, yet counts as built, so this comes before the
        // test for a missing node.
        if (nodes.registered) return true;
        break;
    case TRMediaPlayerPlayListEntry::kStillImageSet:
        prepareOnce();
        if (buildStillImageSource(request, static_cast<TRMediaPlayerPlayListEntryVisualStillImageSet*>(entry),
                                  &nodes) != 0)
            return false;
        break;
    case TRMediaPlayerPlayListEntry::kTitle:
        nodes.node = makeTitleNode(kind, entry);
        break;
    case TRMediaPlayerPlayListEntry::kSolidColor:
        nodes.node = makeSolidColorNode(kind, entry);
        break;
    default:
        return false;
    }
    if (!nodes.node) return false;
    TRMediaPlayerPlayListRenderInfoVisualNode* node = nodes.node.get();
    node->nodeGuid = entryNodeGuid(entry);
    prepareOnce();

    const double x = normalizedSourcePosition(p, frame, length);
    const double base = baseOpacity(entry, request.rate, request.scale, x);
    // An invalid entry still gets a layer, but with neutral scaling and without its text, style or
    // colours being read.
    const bool valid = entry->isValid();
    double horizontal = 1.0, vertical = 1.0;
    if (valid) entry->getScalingFactors(&horizontal, &vertical);

    // A solid colour under a title, made from the title's values.
    auto solidUnder = [&](const double colour[4], double opacity) {
        // Added to the info straight away, ahead of the title's own node, which is what puts it
        // underneath.
        NodePtr under = makeBackgroundNode(kind, colour, frame);
        if (!under) return false;
        under->nodeGuid = entryNodeGuid(entry);
        under->opacity = opacity;
        under->horizontalScale = horizontal;
        under->verticalScale = vertical;
        under->useImplicitAlpha = entry->getUseImplicitAlphaForCompositing() ? 1 : 0;
        return m_info->addNode(under, true) == 0;
    };

    if (entry->getEntryType() == TRMediaPlayerPlayListEntry::kTitle) {
        auto* title = static_cast<TRMediaPlayerPlayListEntryVisualTitle*>(entry);
        auto* titleNode = static_cast<TRMediaPlayerPlayListRenderInfoVisualNodeTitle*>(node);
        if (valid) {
            title->getTitleString(&titleNode->text);
            title->getStringAttribute(&titleNode->style);
            title->getOrigin(&titleNode->originX, &titleNode->originY);
        }
        title->getParallax(&titleNode->parallax);
        titleNode->parallaxApplied = titleNode->originApplied = 1;
        if (title->getRenderBackplate()) {
            // Opaque black unless a valid title supplies its own colour.
            double colour[4] = {0.0, 0.0, 0.0, 1.0};
            if (valid) title->getBackplateColor(&colour[0], &colour[1], &colour[2], &colour[3]);
            // The backplate carries the same opacity as the title, so the two fade together.
            if (!solidUnder(colour, base * *weight)) return false;
        } else if (incomingWeight && !isOne(*incomingWeight)) {
            // Without a backplate, a title that is still fading in gets the play list's background
            // under it at the fade-in weight. An outgoing title passes no such weight and gets
            // none.
            if (!solidUnder(m_background, *incomingWeight)) return false;
        }
    } else if (entry->getEntryType() == TRMediaPlayerPlayListEntry::kSolidColor && valid) {
        auto* solid = static_cast<TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor*>(node);
        static_cast<TRMediaPlayerPlayListEntryVisualSolidColor*>(entry)->getColor(&solid->red, &solid->green,
                                                                                  &solid->blue, &solid->alpha);
    }

    // The entry's own opacity times the dissolve: 0.8 at a weight of 0.25 gives 0.2.
    node->opacity = base * *weight;
    applyPlacement(placementOf(entry, m_width, m_height, true), entry, frame, node);
    // Has to succeed before the node is added, so that a failure leaves no half-prepared layer in
    // the info.
    if (nodes.wantsTimeMapper && attachTimeMapper(request, entry, node) != 0) return false;
    if (nodes.telemetry) {
        // Copied from the node, so this must come after its opacity is set. The telemetry node is
        // not scaled or moved with the entry.
        nodes.telemetry->opacity = node->opacity;
        nodes.telemetry->frameNumber = frame;
        nodes.telemetry->horizontalScale = nodes.telemetry->verticalScale = 1.0;
        nodes.telemetry->originX = nodes.telemetry->originY = 0.0;
    }
    m_info->addNode(nodes.node, true);
    if (nodes.telemetry) m_info->addNode(nodes.telemetry, true);
    return true;
}

}  // namespace playlist_render

// Finds the entry at the frame on each track and adds up to three positions: outgoing, current,
// incoming. That order matters, since building one position also works out the weight the next one
// uses.
uint32_t TRMediaPlayerPlayList::GetRenderInfoVisual(uint32_t frame, TRMediaPlayerPlayListRenderInfoVisual* info,
                                                    bool registerOnly, int32_t purpose) {
    using playlist_render::makeBackgroundNode;
    using playlist_render::SourceRequest;
    using playlist_render::TrackPosition;
    if (!IsValid()) return kPlayListNotValid;
    if (!info) return kPlayListBadArgument;
    const uint32_t kind = info->getRenderInfoKind();
    if (kind < 1 || kind > 3) return kPlayListBadArgument;

    // Read once, so that the background colour and every node made from it agree even if the
    // atomics change during the call.
    const double background[4] = {m_backgroundR.load(), m_backgroundG.load(), m_backgroundB.load(),
                                  m_backgroundA.load()};
    info->setBackgroundColor(background[0], background[1], background[2], background[3]);
    info->width = m_frameWidth.load();
    info->height = m_frameHeight.load();
    const uint32_t length = m_frameLength.load();
    // Frames count from 0, so a list of 100 frames ends at 99; frame 100 and later show the
    // background alone and still succeed.
    if (frame >= length) {
        playlist_render::NodePtr node = makeBackgroundNode(kind, background, frame);
        if (!node) return kPlayListOutOfMemory;
        info->addNode(node, true);
        info->frameNumber = frame;
        return kPlayListOk;
    }
    info->frameNumber = frame;

    SourceRequest base;
    base.frame = frame;
    base.kind = kind;
    base.registerOnly = registerOnly;
    base.purpose = purpose;
    base.assetEditing = dynamic_cast<TRMediaPlayerPlayListAssetEditing*>(this) != nullptr;
    base.opticalFlowConform = m_opticallyFlowConform.load();
    currentRateAndScale(&base.rate, &base.scale);
    base.frameLength = length;
    playlist_render::VisualWalk walk(info, base, background, info->width, info->height);

    {
        // Held for the whole walk, because the placements are used by reference and each request
        // points into them.
        gcore::AutoLock tracks(m_visual.lock);
        for (const auto& [track, layout] : m_visual.layouts) {
            // Fresh for every track. A weight of 1 means no dissolve on that side and remains if
            // no transition is evaluated.
            double outgoingOut = 1.0, currentIn = 1.0, currentOut = 1.0, incomingIn = 1.0;
            const size_t at = FindVisualPlacementAtFrame(layout, frame);
            if (at >= layout.placements.size()) continue;
            const PlayListEntryPlacement& c = layout.placements[at];
            auto* current = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(c.entry);
            if (!current) continue;
            // A registering call passes over tracks whose current entry is not a video and goes on
            // to the next one.
            if (registerOnly && current->getEntryType() != TRMediaPlayerPlayListEntry::kVideo) continue;
            uint32_t lengthC = 0;
            if (playlist_detail::wholeLength(PlayListTrackKind::Visual, current, base.rate, base.scale, &lengthC) != 0)
                continue;

            if (at > 0) {
                const PlayListEntryPlacement& o = layout.placements[at - 1];
                uint32_t lengthO = 0;
                // The previous entry takes part only while its actual range still reaches over
                // this frame. Building it first puts it below the current entry and sets
                // currentIn, which the current entry reads next.
                if (frame < o.FIStartActual + o.FIDurationActual &&
                    dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(o.entry) &&
                    playlist_detail::wholeLength(PlayListTrackKind::Visual, o.entry, base.rate, base.scale,
                                                 &lengthO) == 0)
                    walk.buildPosition(o, track, uint32_t(at - 1), TrackPosition::Outgoing, lengthO, &outgoingOut,
                                       [&] { transitionWeights(o, c, frame, &outgoingOut, &currentIn); }, nullptr);
            }

            const bool hasNext = at + 1 < layout.placements.size();
            const PlayListEntryPlacement* n = hasNext ? &layout.placements[at + 1] : nullptr;
            // The next entry joins as soon as its actual start is reached, even though the current
            // entry still holds the frame.
            const bool incoming = n && frame >= n->FIStartActual;
            double currentWeight = 1.0;
            const bool built = walk.buildPosition(
                c, track, uint32_t(at), TrackPosition::Current, lengthC, &currentWeight,
                [&] {
                    // Gives the incoming entry its weight as well, before that entry is built.
                    if (incoming) transitionWeights(c, *n, frame, &currentOut, &incomingIn);
                    // Both dissolves may touch one frame: fading in at 0.6 while fading out at 0.5
                    // gives 0.3.
                    currentWeight = currentIn * currentOut;
                },
                &currentIn);
            // A current entry without a node, or the video that registered,
            // ends the walk: tracks above get nothing for this frame.
            if (!built || registerOnly) break;

            if (incoming) {
                uint32_t lengthN = 0;
                if (!dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(n->entry) ||
                    playlist_detail::wholeLength(PlayListTrackKind::Visual, n->entry, base.rate, base.scale,
                                                 &lengthN) != 0)
                    continue;
                // Its weight was set while the current entry was prepared, so there is nothing
                // left to prepare. If this build fails, the walk goes on with the next track.
                walk.buildPosition(*n, track, uint32_t(at + 1), TrackPosition::Incoming, lengthN, &incomingIn,
                                   [] {}, &incomingIn);
            }
        }
    }

    // Covers gaps on all tracks and entries that could not be built, so that a successful call has
    // at least a background to draw.
    if (info->getNodeCount(true) == 0) {
        playlist_render::NodePtr node = makeBackgroundNode(kind, background, 0);
        if (!node) return kPlayListNotAvailable;
        info->addNode(node, true);
    }
    // A registering call is made for its effect on the sources, so the caller gets no nodes back
    // from it.
    if (registerOnly) info->clear(true);
    return kPlayListOk;
}

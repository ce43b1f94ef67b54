// The two sides of a cut side by side: the last frame of the outgoing entry
// on the left, the first of the incoming entry on the right, each scaled to
// half the picture width and centred vertically on black.
#include <cmath>

#include "engine/entries/entry_title.h"
#include "engine/entries/entry_video.h"
#include "engine/playlist/play_list.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "entry_questions.h"
#include "source_nodes.h"

namespace {

// One side of the cut as readSide fills it. The title flag decides which cast appendSide makes, so
// it must agree with the real type of entry. The size is that of the source before scaling, and
// sourceFrame stays 0 for a title.
struct CutSide {
    TRMediaPlayerPlayListEntryVisual* entry = nullptr;
    bool title = false;
    uint32_t sourceFrame = 0;
    uint32_t width = 0, height = 0;
};

// ceil(length × point), the product truncated first.
uint32_t cutPosition(uint32_t length, double point) {
    // The fraction is tested by converting back to double: length 100 at point 0.333 gives about
    // 33.3, truncated to 33, which differs, so the result is 34. Length 100 at 0.5 gives exactly
    // 50 and stays 50. The product must fit in 32 bits for the cast to hold.
    const double product = double(length) * point;
    const uint32_t whole = uint32_t(product);
    return double(whole) == product ? whole : whole + 1;
}

// Fills one side from its entry, or returns the status that makes the whole cut unavailable. The
// width and height passed in are those of the output and serve a title, which has no source size
// of its own. The limit flag is set for the outgoing side.
uint32_t readSide(TRMediaPlayerPlayListEntryVisual* entry, uint32_t rate, uint32_t scale, uint32_t position,
                  bool limit, uint32_t width, uint32_t height, CutSide* side) {
    side->entry = entry;
    switch (entry->getEntryType()) {
    case TRMediaPlayerPlayListEntry::kTitle:
        side->title = true;
        side->width = width;
        side->height = height;
        return kPlayListOk;
    case TRMediaPlayerPlayListEntry::kVideo: {
        if (!entry->isValid()) return kPlayListNotAvailable;
        uint32_t count = 0;
        entry->getNumFrames(&count);
        // The range is passed as 0.0 to 1.0 instead of the entry's own points, because position
        // already carries the in or out point through cutPosition. Passing the points here too
        // would apply the trim twice.
        const TRStatus s = entry->getSourceFrame(rate, scale, 0.0, 1.0, position, &side->sourceFrame);
        // An outgoing entry played to its end (out point 1) asks for the frame
        // one past its source, which the entry answers as past the end: the
        // limit below makes that its last frame.
        if (s == kTRPastEnd && limit) side->sourceFrame = count;
        else if (s != kTROk) return s;
        // With 250 source frames, a past-end answer has just set 250 and this brings it to 249.
        // The test on count keeps count - 1 from wrapping round when the entry reports no frames.
        if (limit && count > 0 && side->sourceFrame > count - 1) side->sourceFrame = count - 1;
        // A zero width or height is refused here because the caller divides by the width to get
        // the scale.
        entry->getFrameSize(&side->width, &side->height);
        return side->width && side->height ? kPlayListOk : kPlayListNotAvailable;
    }
    // Entry kinds other than title and video have no side view, so a cut next to one of them is
    // reported as not available.
    default:
        return kPlayListNotAvailable;
    }
}

// Builds the node for one side and adds it to info. The factor is output pixels per source pixel,
// and the offsets place the top left corner of the scaled picture in the output.
uint32_t appendSide(const CutSide& side, double factor, double offsetX, double offsetY,
                    TRMediaPlayerPlayListRenderInfoVisual* info) {
    playlist_render::NodePtr node = side.title ? playlist_render::makeTitleNode(4, side.entry)
                                               : playlist_render::makeVideoNode(4, side.entry);
    if (!node) return kPlayListNotAvailable;
    // One factor for both directions keeps the proportions of the picture.
    node->horizontalScale = node->verticalScale = factor;
    node->originX = offsetX;
    node->originY = offsetY;
    node->opacity = 1.0;
    node->useImplicitAlpha = 0;
    node->nodeGuid = playlist_render::entryNodeGuid(side.entry);
    if (side.title) {
        auto* title = static_cast<TRMediaPlayerPlayListEntryVisualTitle*>(side.entry);
        auto* t = static_cast<TRMediaPlayerPlayListRenderInfoVisualNodeTitle*>(node.get());
        double parallax = 0, originX = 0, originY = 0, horizontal = 1, vertical = 1;
        title->getTitleString(&t->text);
        TRMediaPlayerStringAttribute style;
        title->getStringAttribute(&style);
        // The reduction of a title goes into its text style, parallax and origin. Its node scales
        // are therefore replaced below by the entry's own factors; keeping the side factor there
        // as well would shrink the text twice.
        t->style = style.scaled(factor);
        title->getParallax(&parallax);
        title->getOrigin(&originX, &originY);
        title->getScalingFactors(&horizontal, &vertical);
        t->parallax = parallax * factor;
        // Added to the side offset set above, so that assignment must come first. An origin of 100
        // on the right half of a 1920 wide picture at factor 0.5 ends at 960 + 50 = 1010.
        t->originX += originX * factor;
        t->originY += originY * factor;
        t->horizontalScale = horizontal;
        t->verticalScale = vertical;
        t->parallaxApplied = t->originApplied = t->useImplicitAlpha = 1;
    } else {
        auto* video = static_cast<TRMediaPlayerPlayListEntryVisualVideo*>(side.entry);
        auto* v = static_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideo*>(node.get());
        v->sourceFrameIndex = side.sourceFrame;
        video->getFilePath(&v->fileName);
        video->getCodecFourCC(&v->codecFourCC);
        v->sourceWidth = int32_t(side.width);
        v->sourceHeight = int32_t(side.height);
        v->swapChannels = video->getSwapChannels() ? 1 : 0;
        // A failed copy returns before addNode, so a video node with incomplete codec data does
        // not reach info.
        if (!video->ignoresImporterUserData())
            if (uint32_t s = playlist_render::copyCodecUserData(video, &v->codecUserData); s != kTROk) return s;
    }
    return info->addNode(node, true);
}

}  // namespace

// Finds the entry under frame and shows the cut at its start, so the frame need not lie on the cut
// itself. With entries covering 0 to 99 and 100 to 249, frame 180 shows the cut at 100. When the
// cut cannot be shown, a plain background is put in info and the status still tells why.
uint32_t TRMediaPlayerPlayList::GetRenderInfoVisualCutPointSlip(uint32_t frame,
                                                                TRMediaPlayerPlayListRenderInfoVisual* info) {
    if (!IsValid()) return kPlayListNotValid;
    auto* cut = dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualCutPointSlip*>(info);
    if (!cut || cut->getRenderInfoKind() != 4) return kPlayListBadArgument;
    // Read once, so that the size stored in cut and the layout computed from it agree even if the
    // play list size changes meanwhile.
    const uint32_t width = m_frameWidth.load(), height = m_frameHeight.load();
    cut->setBackgroundColor(0.0, 0.0, 0.0, 1.0);
    cut->width = width;
    cut->height = height;
    const double black[4] = {0.0, 0.0, 0.0, 1.0};
    // A frame at or past the end is no error: it gets a single black node and kPlayListOk, without
    // looking at the tracks.
    if (frame >= m_frameLength.load()) {
        playlist_render::NodePtr node = playlist_render::makeBackgroundNode(1, black, frame);
        if (!node) return kPlayListOutOfMemory;
        cut->addNode(node, true);
        cut->frameNumber = frame;
        return kPlayListOk;
    }
    cut->frameNumber = frame;
    uint32_t rate = 0, scale = 0;
    currentRateAndScale(&rate, &scale);

    uint32_t status = kPlayListNotAvailable;
    {
        // Held until both nodes are built, because the entries are used through plain pointers
        // that belong to the track.
        gcore::AutoLock tracks(m_visual.lock);
        const uint32_t track = cut->getTrack();
        TRMediaPlayerPlayListEntry* found = GetVisualEntryAtFrame(track, frame);
        uint32_t index = 0;
        // The first entry of a track has no outgoing neighbour, so index 0 leaves the status at
        // not available. The test also keeps index - 1 from wrapping.
        if (found && GetVisualEntryIndexAtFrame(track, frame, &index, false) == kPlayListOk && index > 0) {
            auto* outgoing = GetPlayListEntryVisual(track, index - 1);
            auto* incoming = dynamic_cast<TRMediaPlayerPlayListEntryVisual*>(found);
            double outPoint = 1.0, inPoint = 0.0;
            uint32_t lengthO = 0, lengthC = 0, start = 0, length = 0;
            CutSide o, c;
            if (!outgoing || !incoming) {
                status = kPlayListNotAvailable;
            } else if ((status = GetVisualEntryPlacement(track, index - 1, &start, &length, false)) == kPlayListOk &&
                       (status = GetVisualEntryPlacement(track, index, &start, &length, false)) == kPlayListOk &&
                       (status = outgoing->getPointOut(&outPoint)) == kTROk &&
                       (status = incoming->getPointIn(&inPoint)) == kTROk &&
                       (status = playlist_detail::wholeLength(PlayListTrackKind::Visual, outgoing, rate, scale,
                                                              &lengthO)) == kTROk &&
                       (status = playlist_detail::wholeLength(PlayListTrackKind::Visual, incoming, rate, scale,
                                                              &lengthC)) == kTROk &&
                       (status = readSide(outgoing, rate, scale, cutPosition(lengthO, outPoint), true, width, height,
                                          &o)) == kTROk &&
                       (status = readSide(incoming, rate, scale, cutPosition(lengthC, inPoint), false, width, height,
                                          &c)) == kTROk) {
                // A title takes the size of the picture beside it.
                if (o.title) {
                    // Between two titles, c still holds the output size from readSide, so both
                    // sides scale by 960 / 1920 = 0.5 in a 1920 wide picture.
                    o.width = c.width;
                    o.height = c.height;
                }
                if (c.title) {
                    c.width = o.width;
                    c.height = o.height;
                }
                // Integer division, so an odd width of 1921 gives halves of 960 and the right side
                // starts on a whole pixel.
                const double half = double(width / 2);
                const double so = half / double(o.width), sc = half / double(c.width);
                // The scaled height is cut to whole pixels before centring. For a 1280x720 source
                // in 1920x1080 the scale is 960 / 1280 = 0.75, the height 540 and the offset (1080
                // - 540) / 2 = 270.
                const double yo = (double(height) - std::trunc(double(o.height) * so)) * 0.5;
                const double yc = (double(height) - std::trunc(double(c.height) * sc)) * 0.5;
                status = appendSide(o, so, 0.0, yo, cut);
                if (status == kPlayListOk) status = appendSide(c, sc, half, yc, cut);
            }
        }
    }
    // Reached with no nodes when the cut was refused or its left side failed. If just the right
    // side failed, the left node stays and no background is added.
    if (cut->getNodeCount(true) == 0) {
        const double background[4] = {m_backgroundR.load(), m_backgroundG.load(), m_backgroundB.load(),
                                      m_backgroundA.load()};
        playlist_render::NodePtr node = playlist_render::makeBackgroundNode(4, background, 0);
        if (node) cut->addNode(node, true);
    }
    return status;
}

// The narrower visual descriptions: the video entries that start soon, the
// picture at a normalised location, and every title of the play list.
#include <cmath>

#include "engine/entries/entry_title.h"
#include "engine/entries/entry_video.h"
#include "engine/playlist/play_list.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "entry_questions.h"
#include "visual_description.h"

// Looks, on each visual track, at up to count placements after the one at the frame and adds a
// node for each usable video. Nodes are appended to whatever the info already holds, as nothing is
// cleared here.
uint32_t TRMediaPlayerPlayList::GetRenderInfoVisualUpcoming(uint32_t frame, uint32_t count,
                                                            TRMediaPlayerPlayListRenderInfoVisual* info) {
    if (!IsValid()) return kPlayListNotValid;
    if (!info) return kPlayListBadArgument;
    // A frame past the end has nothing coming up, which counts as success with no node added.
    if (frame >= m_frameLength.load()) return kPlayListOk;
    info->frameNumber = frame;
    gcore::AutoLock tracks(m_visual.lock);
    for (const auto& [track, layout] : m_visual.layouts) {
        const size_t at = FindVisualPlacementAtFrame(layout, frame);
        if (at >= layout.placements.size()) continue;
        const PlayListEntryPlacement& p = layout.placements[at];
        // Look ahead once the entry at the frame has played a quarter.
        if (double(frame) < double(p.FIStartActual) + 0.25 * double(p.FIDurationActual)) continue;
        // count limits placements, not videos: a title or an invalid video among them uses up one
        // step.
        for (size_t k = 1; k <= count && at + k < layout.placements.size(); ++k) {
            const PlayListEntryPlacement& next = layout.placements[at + k];
            auto* video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(next.entry);
            if (!video || !video->isValid()) continue;
            playlist_render::NodePtr node(new (std::nothrow) TRMediaPlayerPlayListRenderInfoVisualNodeVideo());
            if (!node) continue;
            auto* v = static_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideo*>(node.get());
            v->nodeGuid = playlist_render::entryNodeGuid(video);
            // A video without a file path is left out; the node is freed and the scan goes on.
            if (video->getFilePath(&v->fileName) != kTROk) continue;
            uint32_t width = 0, height = 0;
            video->getCodecFourCC(&v->codecFourCC);
            video->getFrameSize(&width, &height);
            v->sourceWidth = int32_t(width);
            v->sourceHeight = int32_t(height);
            video->getNumFrames(&v->sourceFrameCount);
            // One source frame before the entry's first, so 48 becomes 47. The test for 0 keeps
            // the unsigned subtraction from wrapping.
            v->sourceFrameIndex = next.SourceFrameIndex == 0 ? 0 : next.SourceFrameIndex - 1;
            // The place on the timeline where this video begins, not the frame that was asked for.
            v->frameNumber = next.FIStartActual;
            v->trackIndex = int32_t(track);
            v->entryIndex = int32_t(at + k);
            info->addNode(node, true);
        }
    }
    return kPlayListOk;
}

// Describes the picture at a fraction of the play list's length. A source video list takes the
// picture straight from its single untrimmed video; other lists go through GetRenderInfoVisual.
uint32_t TRMediaPlayerPlayList::GetRenderInfoVisualNormalized(double location,
                                                              TRMediaPlayerPlayListRenderInfoVisual* info) {
    if (!IsValid()) return kPlayListNotValid;
    if (!info) return kPlayListBadArgument;
    const uint32_t kind = info->getRenderInfoKind();
    if (kind < 1 || kind > 3) return kPlayListBadArgument;
    // Location 0.5 of 250 frames gives frame 125, and 1.0 gives 250, one past the last. The step
    // through int64_t matters for negative locations, since converting a negative double directly
    // to unsigned is undefined.
    const uint32_t frame = uint32_t(int64_t(double(m_frameLength.load()) * location));
    if (!IsSourceVideoPlayList()) return GetRenderInfoVisual(frame, info, false, 2);

    const double background[4] = {m_backgroundR.load(), m_backgroundG.load(), m_backgroundB.load(),
                                  m_backgroundA.load()};
    uint32_t status = kPlayListOk;
    {
        gcore::AutoLock tracks(m_visual.lock);
        TRMediaPlayerPlayListEntryVisualVideo* video = nullptr;
        auto only = m_visual.tracks.find(0);
        // Just one track, numbered 0, with just one entry qualifies; otherwise video stays null
        // and the request is not supported.
        if (m_visual.tracks.size() == 1 && only != m_visual.tracks.end() && only->second.size() == 1)
            video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(GetVisualEntryAtFrame(0, 0));
        // These start values fail the test below by design of the comparison: if a getter writes
        // nothing, the video does not pass as untrimmed.
        double in = 1.0, out = 0.0;
        if (video) {
            video->getPointIn(&in);
            video->getPointOut(&out);
        }
        // The location is a fraction of the whole file, so the in and out points must be 0 and 1
        // within a small tolerance.
        if (!video || std::fabs(in) > 1e-9 || std::fabs(out - 1.0) > 1e-9) {
            status = kPlayListNotSupported;
        } else {
            info->setBackgroundColor(background[0], background[1], background[2], background[3]);
            info->width = m_frameWidth.load();
            info->height = m_frameHeight.load();
            info->frameNumber = frame;
            // Outside 0 to 1 there is no source picture, so the background is shown and the status
            // stays good.
            if (location < 0.0 || location > 1.0) {
                playlist_render::NodePtr node = playlist_render::makeBackgroundNode(kind, background, frame);
                if (node) info->addNode(node, true);
            } else {
                status = describeSourcePosition(video, kind, location, frame, info);
            }
        }
    }
    // Whatever went wrong above, the caller gets at least a background to draw, while status still
    // carries the original error.
    if (info->getNodeCount(true) == 0) {
        playlist_render::NodePtr node = playlist_render::makeBackgroundNode(kind, background, 0);
        if (!node) return kPlayListNotAvailable;
        info->addNode(node, true);
    }
    return status;
}

// Fills one video node for position x of the file and adds it to the info.
// GetRenderInfoVisualNormalized calls it with the visual track lock held and x within 0 to 1. Each
// error returns before addNode, so a half-filled node never reaches the info.
uint32_t TRMediaPlayerPlayList::describeSourcePosition(TRMediaPlayerPlayListEntryVisualVideo* video, uint32_t kind,
                                                       double x, uint32_t frame,
                                                       TRMediaPlayerPlayListRenderInfoVisual* info) {
    playlist_render::NodePtr node = playlist_render::makeVideoNode(kind, video);
    if (!node) return kPlayListNotAvailable;
    auto* v = static_cast<TRMediaPlayerPlayListRenderInfoVisualNodeVideo*>(node.get());
    v->nodeGuid = playlist_render::entryNodeGuid(video);
    uint32_t rate = 0, scale = 0;
    currentRateAndScale(&rate, &scale);
    // Position x is mapped to a source frame by the video itself, without looking at the timeline
    // placement.
    if (TRStatus s = video->getSourceFrameAtPosition(rate, scale, x, &v->sourceFrameIndex); s != kTROk) return s;
    if (!video->isValid()) return kPlayListNotValid;
    if (TRStatus s = video->getFilePath(&v->fileName); s != kTROk) return s;
    if (TRStatus s = video->getCodecFourCC(&v->codecFourCC); s != kTROk) return s;
    v->swapChannels = video->getSwapChannels() ? 1 : 0;
    // An entry set to ignore the importer's user data leaves the node's codecUserData unfilled,
    // and that is not an error.
    if (!video->ignoresImporterUserData())
        if (uint32_t s = playlist_render::copyCodecUserData(video, &v->codecUserData); s != kTROk) return s;
    v->opacity = playlist_render::baseOpacity(video, rate, scale, std::min(1.0, std::max(0.0, x)));
    // Quarter turns are not applied here: the rotation stays 0.
    playlist_render::applyPlacement(
        playlist_render::placementOf(video, m_frameWidth.load(), m_frameHeight.load(), false), video, frame, v);
    return info->addNode(node, true);
}

uint32_t TRMediaPlayerPlayList::GetRenderInfoVisualTitles(uint32_t kind, TRMediaPlayerPlayListRenderInfoVisual* info) {
    if (!IsValid()) return kPlayListNotValid;
    // Titles are described for kind 3 alone; other kinds are refused before the info is cleared.
    if (!info || kind != 3) return kPlayListBadArgument;
    info->clear(true);
    gcore::AutoLock tracks(m_visual.lock);
    // Walks the stored entries rather than the layouts, so titles are found wherever they lie on
    // the timeline and no frame is needed.
    for (const auto& [track, entries] : m_visual.tracks) {
        for (const auto& entry : entries) {
            auto* title = dynamic_cast<TRMediaPlayerPlayListEntryVisualTitle*>(entry.get());
            if (!title) continue;
            playlist_render::NodePtr node(new (std::nothrow) TRMediaPlayerPlayListRenderInfoVisualNodeTitle());
            if (!node) return kPlayListOutOfMemory;
            auto* t = static_cast<TRMediaPlayerPlayListRenderInfoVisualNodeTitle*>(node.get());
            title->getTitleString(&t->text);
            title->getStringAttribute(&t->style);  // also marks the title for re-rendering
            t->nodeGuid = playlist_render::entryNodeGuid(title);
            // An error stops the walk, but the titles added before it remain in the info.
            if (uint32_t s = info->addNode(node, true); s != 0) return s;
        }
    }
    return kPlayListOk;
}

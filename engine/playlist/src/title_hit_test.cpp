// Which title lies under a point of the playhead frame: the frame is
// described for hit testing and its title nodes are laid out top down.
#include <cmath>

#include "engine/entries/title_renderer.h"
#include "engine/playlist/play_list.h"
#include "engine/render/renderinfo/render_info_visual.h"

namespace {

bool acceptedHitMode(uint32_t mode) {
    if (mode == 2) return true;
    for (uint32_t bit = 8; bit <= 16384; bit <<= 1)
        if (mode == bit) return true;
    return false;
}

bool insideHorizontally(uint32_t mode, double x, double inset, double offsetX, double parallax, double width) {
    auto within = [&](double left) { return left <= x && x <= left + width; };
    const double right = inset + offsetX + parallax, left = inset + offsetX - parallax;
    if (mode == 16) return within(right);
    if (mode == 8) return within(left);
    return within(right) || within(left);
}

}  // namespace

uint32_t TRMediaPlayerPlayList::FindTitleAtNormalizedPoint(double x, double y, uint32_t hitMode,
                                                           const TRMediaPlayerPlayListEntry* previous,
                                                           TRMediaPlayerPlayListEntry** out) {
    if (!IsValid()) return kPlayListNotValid;
    if (!out || !acceptedHitMode(hitMode)) return kPlayListBadArgument;
    TRMediaPlayerPlayListRenderInfoVisualCollisionDetection info;
    if (uint32_t s = GetRenderInfoVisual(m_playheadFrame.load(), &info, false, 2); s != kPlayListOk) return s;
    const double px = std::trunc(double(m_frameWidth.load()) * x);
    const double py = std::trunc(double(m_frameHeight.load()) * y);

    TRMediaPlayerTitleRenderer renderer;
    TRMediaPlayerPlayListEntry* found = nullptr;
    bool passedPrevious = previous == nullptr;
    info.lockNodes();
    const auto& nodes = info.getNodes();
    for (auto it = nodes.rbegin(); it != nodes.rend() && !found; ++it) {
        const auto* title = dynamic_cast<const TRMediaPlayerPlayListRenderInfoVisualNodeTitle*>(it->get());
        if (!title) continue;
        renderer.setStyle(title->style);
        // The text box: its widest line by its line total, inset by the first
        // glyph's width and its left bearing.
        int32_t boxWidth = 0, boxHeight = 0, widest = 0, lines = 0, glyph = 0, ascent = 0, bearing = 0, reserved = 0;
        if (renderer.layoutText(title->text.c_str(), &boxWidth, &boxHeight, &widest, &lines, &glyph, &ascent, &bearing,
                                &reserved) != kTROk)
            continue;
        const double inset = double(glyph) + double(bearing);
        if (!insideHorizontally(hitMode, px, inset, title->originX, title->parallax,
                                double(widest) * title->horizontalScale))
            continue;
        if (!(title->originY <= py && py <= title->originY + double(lines) * title->verticalScale)) continue;
        const auto* hit = dynamic_cast<const TRMediaPlayerPlayListRenderInfoVisualNodeCollisionDetectionExtension*>(title);
        TRMediaPlayerPlayListEntry* candidate = hit ? hit->playListEntry : nullptr;
        if (passedPrevious)
            found = candidate;
        else if (candidate == previous)
            passedPrevious = true;
    }
    info.unlockNodes();
    *out = found;
    return found ? kPlayListOk : kPlayListNotAvailable;
}

/*
 * Turns mouse positions and page requests into gauge changes on the video entry under the play
 * head. Window points are first mapped to pixels of the video frame, and hit tests, drags and
 * resizes then work in that space. Queries read the list the host reports as active, while changes
 * go to the main list first and then to the frame-extraction list, so the two stay alike. List
 * access goes through one helper that takes and releases the locks around a callback. Between
 * calls the object keeps the host pointer and the state of the current drag.
 */
#include "lib-desktop-veduviruvuz/kavex_edit_qt_player_gauges.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <QDebug>

#include "engine/entries/entry_video.h"
#include "engine/playlist/play_list.h"
#include "telemetry/gauges/kinetrax_api.h"
#include "telemetry/gauges/telemetry_entry_impl.h"

namespace {

using Video = TRMediaPlayerPlayListEntryVisualVideo;

// Measured in frame pixels on each axis separately, so the reach is a square around the corner: 17
// pixels away still hits, 18 does not.
constexpr int kHandleReach = 18;
// Both scaled sides must be strictly larger than this, or CalculateNewGaugeScale drops the resize.
constexpr float kMinimumGaugeSize = 50.0f;
// The frame side divided by the gauge side must exceed this. In a 1920 x 1080 frame a gauge
// therefore has to stay narrower than 1280 and lower than 720.
constexpr float kMaximumFrameShare = 1.5f;

// Runs call(video) on the track-0 video entry at the list's own play head,
// holding the list's visual-track lock and then the entry's lock. False when
// the entry cannot be reached; otherwise what call answers.
template <typename Call>
bool withEntry(TRMediaPlayerPlayList* list, Call call) {
    // A null list counts as unreachable, so callers hand over the host's lists without checking
    // them.
    if (!list) return false;
    uint32_t frame = 0, index = 0;
    if (list->GetFrameIndexPlayheadLocation(&frame) != 0) return false;
    if (list->GetVisualEntryIndexAtFrame(0, frame, &index, true) != 0) return false;
    if (list->LockVisualTracks() != 0) return false;
    bool result = false;
    // An entry that is not a video casts to null and leaves the result false, and the tracks are
    // still unlocked below.
    if (auto* video = dynamic_cast<Video*>(list->GetPlayListEntryVisual(0, index))) {
        if (video->lock() == kTROk) {
            result = call(*video);
            video->unlock();
        }
    }
    list->UnlockVisualTracks();
    return result;
}

struct Box {
    float x = 0, y = 0, width = 0, height = 0;
};

// Callers read the box only after a true result.
bool selectionBox(Video& video, int index, Box* box) {
    return video.getGaugeSelectionBox(index, &box->x, &box->y, &box->width, &box->height) == kTROk;
}

bool frameSize(Video& video, uint32_t* width, uint32_t* height) { return video.getFrameSize(width, height) == kTROk; }

// A change made on the main list's entry and then on the frame-extraction
// list's; a failure on the main list ends it there.
template <typename Call>
void onBothLists(KavexEditQtPlayerGaugeHost* host, Call call) {
    TRMediaPlayerPlayList* main = host->gaugeMainPlayList();
    if (!withEntry(main, call)) return;
    TRMediaPlayerPlayList* frames = host->gaugeFrameExtractionPlayList();
    // When the host reports one list for both roles, a second pass would apply the change twice.
    // The callback can run twice in one request, so any state it captures must allow for that.
    if (frames != main) withEntry(frames, call);
}

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), int(text.size())); }

}  // namespace

KavexEditQtPlayerGauges::KavexEditQtPlayerGauges(KavexEditQtPlayerGaugeHost* host) : m_host(host) {}

// Works in two steps: window to output pixels by the width ratio, which serves both axes, then
// output pixels to a fraction of the frame through the host. Both results are zeroed first, so a
// caller that ignores a false return goes on with the point 0,0.
bool KavexEditQtPlayerGauges::windowPointToFramePixel(int x, int y, int windowWidth, int /*windowHeight*/, int* px,
                                                      int* py) {
    *px = 0;
    *py = 0;
    int32_t outputWidth = 0, outputHeight = 0;
    if (windowWidth <= 0 || !m_host->gaugeOutputSize(&outputWidth, &outputHeight)) return false;
    // The window reports logical pixels; at 125 % or 150 % scaling the ratio
    // is no integer and rounding it would misplace every point.
    const double ratio = double(outputWidth) / double(windowWidth);
    // The ratio stays fractional and only the product is truncated: a 1000 wide window on a 1500
    // wide output turns x = 333 into 499.5 and then 499.
    const double scaledX = double(int(x * ratio)), scaledY = double(int(y * ratio));

    uint32_t fw = 0, fh = 0;
    const bool sized = withEntry(m_host->gaugeActivePlayList(), [&](Video& video) {
        double displayRatio = 0;
        return frameSize(video, &fw, &fh) && video.getScaleFactorRatio(&displayRatio) == kTROk;
    });
    // These are fractions of the frame size: with fw = 1920, u = 0.25 gives px = 480.
    double u = 0, v = 0;
    if (!sized || !m_host->gaugeMapOutputPoint(scaledX, scaledY, fw, fh, 1.0, &u, &v)) return false;
    *px = int(fw * u);
    *py = int(fh * v);
    return true;
}

// Answers -1 both when no gauge is hit and when the entry cannot be reached.
int KavexEditQtPlayerGauges::GetSelectedGaugeIndex(int x, int y, int windowWidth, int windowHeight) {
    int px = 0, py = 0;
    windowPointToFramePixel(x, y, windowWidth, windowHeight, &px, &py);
    // The active list's own frame index: the main list's play head is stale
    // while the frame-extraction list is shown.
    int32_t found = -1;
    const bool hit = withEntry(m_host->gaugeActivePlayList(), [&](Video& video) {
        return video.getGaugeIndexAtPoint(float(px), float(py), &found) == kTROk;
    });
    return hit ? found : -1;
}

// Shares its engine setter with SetGaugeHighlighted. False sends 0 from either method, so ending a
// highlight also sends what deselecting sends.
void KavexEditQtPlayerGauges::SetGaugeSelected(int index, bool selected) {
    // Selection kind 2 is the overlay's selected state 3.
    onBothLists(m_host, [&](Video& video) { return video.setGaugeSelected(index, selected ? 2 : 0) == kTROk; });
}

void KavexEditQtPlayerGauges::SetGaugeHighlighted(int index, bool highlighted) {
    // Selection kind 1 is the overlay's highlighted state 2.
    onBothLists(m_host, [&](Video& video) { return video.setGaugeSelected(index, highlighted ? 1 : 0) == kTROk; });
}

// Each call places the gauge from the pointer position and the remembered grab offset rather than
// adding up steps, so skipped mouse events cause no drift. The initial coordinates identify the
// drag and must stay the same for its whole length.
void KavexEditQtPlayerGauges::MoveGauge(int index, int x, int y, int initialX, int initialY, int windowWidth,
                                        int windowHeight) {
    // A drag that shares one start coordinate with the last is still a new
    // drag: reusing the old grab offset would make the gauge jump.
    const bool newDrag = !m_hasDragStart || initialX != m_dragStartX || initialY != m_dragStartY;
    m_hasDragStart = true;
    m_dragStartX = initialX;
    m_dragStartY = initialY;

    int px = 0, py = 0, sx = 0, sy = 0;
    windowPointToFramePixel(x, y, windowWidth, windowHeight, &px, &py);
    windowPointToFramePixel(m_dragStartX, m_dragStartY, windowWidth, windowHeight, &sx, &sy);

    const float d = m_keepVisibleDivisor;
    onBothLists(m_host, [&](Video& video) {
        uint32_t fw = 0, fh = 0;
        Box g;
        if (!frameSize(video, &fw, &fh) || !selectionBox(video, index, &g)) return false;
        // The offset is measured before the gauge is moved: grabbed at 130 with the box at 100 it
        // is 30, and a pointer at 200 then puts the gauge at 170. Each list's pass measures
        // against its own box, so the value kept for later moves comes from the last list that got
        // this far.
        if (newDrag) {
            m_grabOffsetX = int32_t(sx - g.x);
            m_grabOffsetY = int32_t(sy - g.y);
        }
        int newX = px - m_grabOffsetX;
        int newY = py - m_grabOffsetY;
        // Part of the gauge, its size divided by d, stays inside the frame. If d were 4, a 200
        // wide gauge in a 1920 wide frame could go from -150 to 1870, leaving 50 pixels visible at
        // either end.
        newX = std::max(newX, -int(g.width - g.width / d));
        newX = std::min(newX, int(fw - g.width / d));
        newY = std::max(newY, -int(g.height - g.height / d));
        newY = std::min(newY, int(fh - g.height / d));
        return video.setGaugePosition(index, float(newX), float(newY)) == kTROk;
    });
}

// Applies the scalar as given and leaves the position alone; the size and position limits belong
// to CalculateNewGaugeScale.
void KavexEditQtPlayerGauges::SetGaugeScale(int index, double scalar) {
    onBothLists(m_host, [&](Video& video) { return video.setGaugeScale(index, float(scalar), false) == kTROk; });
}

int KavexEditQtPlayerGauges::GetSelectedResizeHandleIndex(int index, int x, int y, int windowWidth,
                                                          int windowHeight) {
    int px = 0, py = 0;
    windowPointToFramePixel(x, y, windowWidth, windowHeight, &px, &py);
    Box b;
    if (!withEntry(m_host->gaugeActivePlayList(), [&](Video& video) { return selectionBox(video, index, &b); }))
        return -1;
    // The order, clockwise from the top left, defines the handle numbers 0 to 3.
    // CalculateNewGaugeScale derives the dragged sides from them, so both must change together.
    const float corners[4][2] = {
        {b.x, b.y}, {b.x + b.width, b.y}, {b.x + b.width, b.y + b.height}, {b.x, b.y + b.height}};
    int handle = -1;
    for (int i = 0; i < 4; ++i) {
        // The loop does not stop at the first hit, so the highest index wins where reaches
        // overlap: the centre of a 20 x 20 gauge lies within reach of all four corners and gives
        // 3.
        if (std::abs(float(px) - corners[i][0]) < kHandleReach && std::abs(float(py) - corners[i][1]) < kHandleReach)
            handle = i;
    }
    return handle;
}

// Takes the size from the active list, plans factor and position once on the main list's entry,
// then applies that one plan to each list against its own frame size.
void KavexEditQtPlayerGauges::CalculateNewGaugeScale(int gaugeIndex, int handleIndex, int mouseX, int mouseY,
                                                     int windowWidth, int windowHeight) {
    // Also drops the -1 that GetSelectedResizeHandleIndex gives for no handle.
    if (handleIndex < 0 || handleIndex > 3) return;
    Box active;
    if (!withEntry(m_host->gaugeActivePlayList(),
                   [&](Video& video) { return selectionBox(video, gaugeIndex, &active); }))
        return;
    const float W = active.width, H = active.height;
    // A gauge without area has no scale to derive.
    if (!(W > 0) || !(H > 0)) return;

    int px = 0, py = 0;
    windowPointToFramePixel(mouseX, mouseY, windowWidth, windowHeight, &px, &py);

    TRMediaPlayerPlayList* main = m_host->gaugeMainPlayList();
    const bool right = handleIndex == 1 || handleIndex == 2;
    const bool bottom = handleIndex == 2 || handleIndex == 3;
    float c = 0, x = 0, y = 0;
    const bool planned = withEntry(main, [&](Video& video) {
        Box b;
        if (!selectionBox(video, gaugeIndex, &b)) return false;
        // The dragged edge follows the pointer: with W = 200 and the right edge at 300, a pointer
        // at 350 gives 250, while a left edge at 100 dragged to 80 gives 220.
        const float newWidth = right ? W + (px - (b.x + b.width)) : W - (px - b.x);
        const float newHeight = bottom ? H + (py - (b.y + b.height)) : H - (py - b.y);
        // One factor for both axes keeps the proportions, and the larger ratio wins: 1.25 and 1.1
        // give 1.25. The gauge therefore shrinks only when both ratios are below 1.
        c = std::max(newWidth / W, newHeight / H);
        if (video.getGaugePosition(gaugeIndex, &x, &y) != kTROk) return false;
        // The corner opposite the handle stays in place.
        if (!right) x -= W * c - W;
        // The position moves back by the growth: H = 200 and c = 1.25 shift y by -50, which keeps
        // the bottom edge where it was.
        if (!bottom) y -= H * c - H;
        return true;
    });
    if (!planned) return;

    const float d = m_keepVisibleDivisor;
    const float scaledW = W * c, scaledH = H * c;
    auto apply = [&](TRMediaPlayerPlayList* list) {
        return withEntry(list, [&](Video& video) {
            uint32_t fw = 0, fh = 0;
            if (!frameSize(video, &fw, &fh)) return false;
            // The size tests come first, so the divisions after them never see zero. They also
            // reject a pointer dragged past the opposite corner, where c turns negative. Nothing
            // is clamped: an unfit resize is dropped whole.
            const bool fits = scaledW > kMinimumGaugeSize && scaledH > kMinimumGaugeSize &&
                              fw / scaledW > kMaximumFrameShare && fh / scaledH > kMaximumFrameShare &&
                              x > -(scaledW - scaledW / d) && y > -(scaledH - scaledH / d) &&
                              x + W < fw + W - W / d && y + H < fh + H - H / d;
            // An unfit size leaves this list alone; the next is still tried.
            if (!fits) return true;
            qDebug().nospace() << "x = " << x;
            // The position is set only once the scale was accepted.
            return video.setGaugeScale(gaugeIndex, c, false) == kTROk &&
                   video.setGaugePosition(gaugeIndex, x, y) == kTROk;
        });
    };
    if (!apply(main)) return;
    TRMediaPlayerPlayList* frames = m_host->gaugeFrameExtractionPlayList();
    if (frames != main) apply(frames);
}

QString KavexEditQtPlayerGauges::GetTelemetryEntryJSON() {
    std::string text;
    if (!withEntry(m_host->gaugeActivePlayList(), [&](Video& video) { return video.getTelemetryJson(&text) == kTROk; }))
        return QString();
    return fromUtf8(text);
}

// The signal goes out even when no telemetry could be read, then with an empty string.
void KavexEditQtPlayerGauges::EmitTelemetryEntryUpdated() {
    m_host->gaugeSignalTelemetryEntryUpdated(GetTelemetryEntryJSON());
}

int KavexEditQtPlayerGauges::GetGaugeIndexByName(QString name) {
    int32_t found = -1;
    const std::string key = name.toStdString();
    if (!withEntry(m_host->gaugeActivePlayList(), [&](Video& video) { return video.findGauge(key, &found) == kTROk; }))
        return -1;
    return found;
}

void KavexEditQtPlayerGauges::SetGaugeVisible(int index, bool visible) {
    onBothLists(m_host, [&](Video& video) { return video.setGaugeVisible(index, visible) == kTROk; });
}

// 1.0 is also the answer when the alpha cannot be read, so it does not prove that the gauge
// exists.
double KavexEditQtPlayerGauges::GetGaugeAlpha(int index) {
    double alpha = 1.0;
    if (!withEntry(m_host->gaugeActivePlayList(),
                   [&](Video& video) { return video.getGaugeAlpha(index, &alpha) == kTROk; }))
        return 1.0;
    return alpha;
}

void KavexEditQtPlayerGauges::SetGaugeAlpha(int index, double alpha) {
    // Rounded to float precision first: 0.5 passes unchanged, while 0.1 becomes about
    // 0.1000000015.
    const double value = double(float(alpha));
    onBothLists(m_host, [&](Video& video) { return video.setGaugeAlpha(index, value) == kTROk; });
}

// Of the three values the engine fills in, only the second is returned; -1 means they could not be
// read.
double KavexEditQtPlayerGauges::GetTelemetryEntryMaxSpeed() {
    double first = -1, maximum = -1, third = -1;
    if (!withEntry(m_host->gaugeActivePlayList(),
                   [&](Video& video) { return video.getTelemetryMaxSpeed(&first, &maximum, &third) == kTROk; }))
        return -1.0;
    return maximum;
}

// Needs no play list or entry. A failed lookup clears the text and still signals, so the request
// is answered either way.
void KavexEditQtPlayerGauges::GetGaugeTemplates(QString language) {
    std::string json;
    if (Kinetrax::TelemetryEntryImpl::GetGaugeTemplateListJSON(language.toStdString(), &json) != 0) json.clear();
    m_host->gaugeSignalTemplates(fromUtf8(json));
}

void KavexEditQtPlayerGauges::GetGaugeNamesFromTemplate(QString language, QString templateName) {
    std::string json;
    if (Kinetrax::TelemetryEntryImpl::GetGaugeNamesFromTemplateJSON(language.toStdString(), templateName.toStdString(), &json) != 0)
        json.clear();
    m_host->gaugeSignalNamesFromTemplate(fromUtf8(json));
}

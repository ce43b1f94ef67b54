/*
 * Fits a course taken from two telemetry columns into a box, draws it as a line and places markers
 * on it. A track map's Configure binds the inputs, settles the box and builds a MapImage, which
 * holds the scale and offsets from data units to box units. A Map then paints its course into a
 * bitmap at that point, while a PathMap draws the rows passed so far at each Draw. Markers ask
 * their parent map for positions, so both share one projection. Projected Y runs upward, so
 * drawing code subtracts it from the map's height. A GeoMap supplies a background picture and an
 * inner box for track maps.
 */
#include "telemetry/gauges/components/maps.h"

#include <pugixml.hpp>

#include <cmath>
#include <limits>

#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/point.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/engine_boundary.h"

namespace Kinetrax {

namespace {

constexpr char kMap[] = "Map";
constexpr char kPathMap[] = "PathMap";
constexpr char kGeoMap[] = "GeoMap";
constexpr char kMapDot[] = "MapDot";
constexpr char kMapPositionImage[] = "MapPositionImage";
// The position in these two tables is the value kept in align and vAlign, so the order must stay:
// the MapImage constructor tests for 0 and 2, and writeLayout turns the number back into its word.
const char* const kHorizontalWords[] = {"Left", "Center", "Right"};
const char* const kVerticalWords[] = {"Top", "Center", "Bottom"};
const Color kMapWhite{255, 255, 255, 255};

// Gives the word's place in the table, 0 to 2. The comparison is exact, so "left" in lower case
// matches nothing and falls back to 1, the centre.
int alignIndex(const std::string& word, const char* const (&words)[3]) {
    for (int i = 0; i < 3; ++i)
        if (word == words[i]) return i;
    return 1;
}



// The text borrows the colour of the track's pen, or a default Color when the pen or its colour is
// absent. The box is in the coordinates of g: a Map passes its bitmap's own origin, a PathMap the
// place where it sits on the target.
void drawNoData(const GraphicsPtr& g, const std::shared_ptr<PenSettings>& pen, const RectF& box) {
    const StringFormatPtr format = CreateStringFormat();
    format->SetAlignment(Center);
    format->SetLineAlignment(Center);
    g->DrawString("No Data", CreateFont("Arial", 13, 3),
                  CreateSolidBrush(pen && pen->color ? pen->color->DrawingColor() : Color{}), box, format);
}

// Accepts a null pen and a pen without a colour, because CopyFrom leaves the pen null when the
// source has none.
void configurePen(const std::shared_ptr<PenSettings>& p, float opacity) {
    if (p && p->color) p->color->Configure(opacity);
}

// A picture of the gauge's folder drawn at a size; src is cleared when it
// cannot be found or opened. No bitmap comes back for sizes it cannot make.
ImagePtr loadMapPicture(const Component& owner, std::string& src, float w, float h, bool& bitmapFailed) {
    // Tells the two null results apart: true means the bitmap could not be made and src is kept,
    // false with a null result means something threw and src is now empty.
    bitmapFailed = false;
    try {
        ImagePtr picture;
        owner.LoadImage(picture, owner.GetGaugeDirectory(), src);
        // Rounded up so that a fractional size still fits: a width of 50.2 gets 51 pixels, while
        // the picture itself is drawn at 50.2.
        const ImagePtr bitmap = CreateBitmap(int(std::ceil(w)), int(std::ceil(h)), 0);
        if (!bitmap) {
            bitmapFailed = true;
            return nullptr;
        }
        bitmap->SetResolution(96, 96);
        if (picture) CreateGraphics(bitmap)->DrawImage(picture, 0, 0, w, h, CreateImageAttributes(1));
        return bitmap;
    } catch (const std::exception&) {
        // This is the component's own field, passed by reference. An empty src is how the callers
        // learn that there is no picture, so they test it again after this call.
        src.clear();
        return nullptr;
    }
}

}  // namespace

// MapImage

MapImage::MapImage(float w, float h, int align, int vAlign, const PenPtr& evenPen, const PenPtr&,
                   TelemetryCollection& data, int xCol, int yCol, bool withMargin)
    : width(w), height(h), xColumn(xCol), yColumn(yCol) {
    try {
        // The inset applies on each side of the box and leaves room for the thickness of the line.
        // Without a pen, or when the caller wants no margin, the course runs right up to the
        // edges.
        margin = withMargin && evenPen ? evenPen->GetWidth() : 0;
        rangeX = data.GetMaximum(xColumn) - data.GetMinimum(xColumn);
        rangeY = data.GetMaximum(yColumn) - data.GetMinimum(yColumn);
        // Written as a negated comparison so that a NaN range is caught along with zero. A column
        // that never changes would otherwise lead to a division by zero in the ratios and scales
        // below.
        if (!(rangeX > 0)) rangeX = double(1e-6f);
        if (!(rangeY > 0)) rangeY = double(1e-6f);
        // Measured from the columns' minima alone, without the start line: a
        // Map's track is drawn once, at Configure, and moving the start line
        // (SetDataFileClosedCourse(..., false)) does not configure it again.
        // A Project that took off the start line read at each call would then
        // put the markers beside the drawn course.
        minXFromStart = data.GetMinimum(xColumn);
        minYFromStart = data.GetMinimum(yColumn);
        const double iw = float(w - 2 * margin), ih = float(h - 2 * margin);
        double fw, fh;
        // The course keeps its proportions, so the tighter direction decides the size. With ranges
        // of 200 by 100 and an inner box of 100 by 100, the ratio 2 exceeds 1: the course becomes
        // 100 wide and 50 high, and centring gives an offsetY of 25. The other direction then has
        // no slack, which is why each branch sets one offset.
        if (rangeX / rangeY > iw / ih) {
            fw = iw;
            fh = iw * rangeY / rangeX;
            // Projected Y grows upward, so the bottom alignment (2) is offset 0 and the top
            // alignment (0) takes all the spare height.
            offsetY = vAlign == 2 ? 0 : vAlign == 0 ? ih - fh : (ih - fh) * 0.5;
        } else {
            fh = ih;
            fw = ih * rangeX / rangeY;
            offsetX = align == 0 ? 0 : align == 2 ? iw - fw : (iw - fw) * 0.5;
        }
        // Both scales come out equal apart from rounding, 0.5 in the example above, because the
        // fitted size has the same proportions as the ranges. ScaleToMap relies on this when it
        // uses scaleX for any distance.
        scaleX = fw / rangeX;
        scaleY = fh / rangeY;
    } catch (const std::exception& e) {
        LogMessage(std::string("Error constructing MapImage: ") + e.what());
        throw KTException(std::string("Error constructing MapImage: ") + e.what());
    }
}

// Without the start line, like the minima it measures from (see the constructor).
PointF MapImage::Project(TelemetryCollection&, double x, double y) const {
    // Y is measured from the bottom of the box. Continuing the example with minima of 1000 and 500
    // and no margin, the point (1100, 600) gives X = 100 * 0.5 = 50 and Y = 100 * 0.5 + 25 = 75,
    // which is drawn 25 below the top of a box 100 high.
    return PointF{float((x - minXFromStart) * scaleX + margin + offsetX),
                  float((y - minYFromStart) * scaleY + margin + offsetY)};
}

PointF MapImage::GetCurrentPosition(TelemetryCollection& data) const {
    const std::shared_ptr<Point> p = data.GetCurrentPosition();
    // Without a current point the data origin (0, 0) is projected, which need not fall inside the
    // box.
    return p ? Project(data, p->x, p->y) : Project(data, 0, 0);
}

PointF MapImage::GetPositionAtRow(TelemetryCollection& data, int row) const {
    // The data file's own position columns, as GetCurrentPosition reads them,
    // whatever columns the map itself was drawn from.
    return Project(data, data.GetValue(row, data.GetPositionXColumn()), data.GetValue(row, data.GetPositionYColumn()));
}

// Draws the rows from firstRow up to but not including endRow as connected lines, shifted by ox
// and oy, and keeps the drawn points in m_track in the same shifted coordinates. A Map calls it
// with no shift, for its own bitmap; a PathMap calls it with its place on the target. Failures are
// logged and passed on as KTException.
void MapImage::DrawTrack(const GraphicsPtr& graphics, const PenPtr& pen, float ox, float oy,
                         TelemetryCollection& data, int firstRow, int endRow) {
    // Cleared before the early return, so that an empty range leaves an empty track and not the
    // points of the previous call.
    m_track.clear();
    if (firstRow >= endRow) return;
    try {
        const GraphicsPathPtr path = CreateGraphicsPath();
        PointF previous{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
        for (int r = firstRow; r < endRow; ++r) {
            const PointF p = Project(data, data.GetValue(r, xColumn), data.GetValue(r, yColumn));
            if (r == firstRow) {
                previous = p;
                continue;
            }
            // Compared with the last point kept, not with the row before, so slow movement still
            // adds up. With steps of 0.4 along X, the points at 0.4 and 0.8 are skipped and the
            // one at 1.2 is drawn.
            if (std::fabs(previous.X - p.X) < 1 && std::fabs(previous.Y - p.Y) < 1) continue;
            // Here the upward Y of Project becomes the downward Y of the drawing surface. The
            // shift is added after the flip, so oy moves the track down.
            const PointF a{previous.X + ox, height - previous.Y + oy}, b{p.X + ox, height - p.Y + oy};
            // The starting point is stored together with the first real segment, so m_track holds
            // either nothing or at least two points.
            if (m_track.empty()) m_track.push_back(a);
            m_track.push_back(b);
            path->AddLine(a.X, a.Y, b.X, b.Y);
            previous = p;
        }
        graphics->DrawPath(pen, path);
    } catch (const std::exception& e) {
        LogMessage(std::string("Error constructing MapImage: ") + e.what());
        throw KTException(std::string("Error constructing MapImage: ") + e.what());
    }
}

// The map base and the two track maps

const std::vector<std::string>& MapBaseComponent::GetInputNames() const {
    // Built at the first call and kept for the rest of the program, so the returned reference
    // stays valid. The order matters: inputs[0] is used as X and inputs[1] as Y.
    static const std::vector<std::string> names = {"X", "Y"};
    return names;
}

// This and the next two methods answer with the middle of the box while there is no mapImage,
// which is the case when Configure found no usable data or no room. Markers therefore still have
// somewhere to stand. The middle is also unchanged when the caller flips Y.
PointF TrackMapBase::GetCurrentMapPosition(TelemetryCollection& data) {
    return mapImage ? mapImage->GetCurrentPosition(data) : PointF{width / 2, height / 2};
}
PointF TrackMapBase::GetMapPositionAtRow(TelemetryCollection& data, int row) {
    return mapImage ? mapImage->GetPositionAtRow(data, row) : PointF{width / 2, height / 2};
}
PointF TrackMapBase::ProjectToMap(TelemetryCollection& data, double x, double y) {
    return mapImage ? mapImage->Project(data, x, y) : PointF{width / 2, height / 2};
}
// Converts a distance in data units to map units, with no offset or margin involved. Without a
// projection the result is 0.
double TrackMapBase::ScaleToMap(double distance) { return mapImage ? distance * mapImage->scaleX : 0; }

void TrackMapBase::readLayout(const pugi::xml_node& e) {
    width = GetRequiredFloatAttribute(e, "width");
    height = GetRequiredFloatAttribute(e, "height");
    align = alignIndex(GetOptionalStringAttribute(e, "align", "Center"), kHorizontalWords);
    vAlign = alignIndex(GetOptionalStringAttribute(e, "vAlign", "Center"), kVerticalWords);
    syncDimensionWithParent = GetOptionalBoolAttribute(e, "syncDimensionWithParent", false);
}

void TrackMapBase::writeLayout(pugi::xml_document& d, pugi::xml_node& e) const {
    SetFloatAttribute(d, e, "width", width);
    SetFloatAttribute(d, e, "height", height);
    // An index outside the table is written as "Center", matching what alignIndex returns for a
    // word it does not know.
    SetStringAttribute(d, e, "align", kHorizontalWords[align >= 0 && align < 3 ? align : 1]);
    SetStringAttribute(d, e, "vAlign", kVerticalWords[vAlign >= 0 && vAlign < 3 ? vAlign : 1]);
    SetBoolAttribute(d, e, "syncDimensionWithParent", syncDimensionWithParent);
}

void TrackMapBase::copyLayout(const TrackMapBase& s) {
    width = s.width;
    height = s.height;
    align = s.align;
    vAlign = s.vAlign;
    syncDimensionWithParent = s.syncDimensionWithParent;
}

// Takes place and size from an enclosing GeoMap when asked to, and returns whether the track
// should keep its pen-width margin. A synchronised map returns false because the parent has
// already set its box in by xMargin and yMargin. The inner size is worked out in
// GeoMapComponent::Configure, so that must have reached its inner size before this runs.
bool TrackMapBase::fitToParent() {
    if (!syncDimensionWithParent) return true;
    auto* geo = dynamic_cast<GeoMapComponent*>(GetParent());
    if (!geo) {
        // Outside a GeoMap there is nothing to follow, so the flag is dropped and the map keeps
        // its own place and size. A later save then writes the flag as false.
        syncDimensionWithParent = false;
        return true;
    }
    X = float(geo->xMargin);
    Y = float(geo->yMargin);
    width = float(geo->innerWidth);
    height = float(geo->innerHeight);
    return false;
}

// Both columns must be known for the Map too, not only the PathMap: an input
// bound by name to a column the file lacks has column -1, and the column
// statistics do not range-check their index.
std::shared_ptr<TelemetryCollection> TrackMapBase::trackData(const CollectionList& collections) const {
    // The order of the tests matters: the inputs are looked at after HasAllInputsBound has
    // confirmed that they are there.
    if (collections.empty() || !HasAllInputsBound() || inputs[0]->column == -1 || inputs[1]->column == -1)
        return nullptr;
    // Both columns are read from the collection of the X input. A null result makes the maps show
    // "No Data" and build no projection.
    return inputs[0]->GetCollection(collections);
}

std::string MapComponent::GetTypeName() const { return CatalogueTypeName(kMap); }
std::string MapComponent::GetElementName() const { return kMap; }
std::string MapComponent::GetDescription() const { return CatalogueDescription(kMap); }
ComponentPtr MapComponent::CreateInstance() const { return std::make_shared<MapComponent>(); }

void MapComponent::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& e) {
    ComponentWithInputs::LoadFromXml(gaugeFolder, e);
    readLayout(e);
    evenPen = PenSettings::Create(e, "Even");
    oddPen = PenSettings::Create(e, "Odd");
}

void MapComponent::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& d, pugi::xml_node& e) {
    ComponentWithInputs::SaveToXml(gaugeFolder, d, e);
    writeLayout(d, e);
    if (evenPen) evenPen->Write(d, e, "Even");
    if (oddPen) oddPen->Write(d, e, "Odd");
}

// The source must be a MapComponent, since the cast is not checked. Pens are cloned because
// Configure and SetBounds change them, and a shared pen would carry those changes over to the
// other map.
void MapComponent::CopyFrom(const Component& source) {
    const auto& s = static_cast<const MapComponent&>(source);
    copyLayout(s);
    evenPen = s.evenPen ? s.evenPen->Clone() : nullptr;
    oddPen = s.oddPen ? s.oddPen->Clone() : nullptr;
    ComponentWithInputs::CopyFrom(source);
}

// The order is fixed by what each step reads: inputs are bound before trackData looks at their
// columns, pens are configured before they draw, and fitToParent settles the size before the
// bitmap and the projection are made from it.
void MapComponent::Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                             const std::string& language) {
    BindInputs(gaugeInputs, collections);
    configurePen(evenPen, opacity);
    configurePen(oddPen, opacity);
    // Dropped first, so that a run that finds no data leaves neither an old course nor an old
    // projection for the markers to use.
    mapBitmap.reset();
    mapImage.reset();
    const bool withMargin = fitToParent();
    mapBitmap = CreateBitmap(int(std::ceil(width)), int(std::ceil(height)), 0);
    GraphicsPtr g;
    if (mapBitmap) {
        mapBitmap->SetResolution(96, 96);
        g = CreateGraphics(mapBitmap);
    } else {
        // Said, as the other components say it: a map without its bitmap
        // would otherwise just stay blank.
        LogMessage("Error creating Bitmap.");
    }
    const std::shared_ptr<TelemetryCollection> d = trackData(collections);
    const double margin = withMargin && evenPen ? evenPen->penWidth : 0;
    // A box with no room inside the margins shows "No Data": fitted into it,
    // the course would get a negative scale and be drawn mirrored outside it.
    if (d && width - 2 * margin > 0 && height - 2 * margin > 0) {
        // Built even when the bitmap could not be made, because the markers need the projection
        // whether or not the course itself can be shown.
        mapImage = std::make_shared<MapImage>(width, height, align, vAlign, DrawingPenOf(evenPen),
                                              DrawingPenOf(oddPen), *d, inputs[0]->column, inputs[1]->column,
                                              withMargin);
        // The whole course goes into the bitmap, from the offset of the first lap to the offset at
        // index GetLapCount(), so Draw has no rows to walk through.
        if (g)
            mapImage->DrawTrack(g, DrawingPenOf(evenPen), 0, 0, *d, d->GetLapOffset(0),
                                d->GetLapOffset(d->GetLapCount()));
    } else if (g) {
        drawNoData(g, evenPen, RectF{0, 0, width, height});
    }
    ComponentWithInputs::Configure(opacity, gaugeInputs, collections, language);
}

void MapComponent::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
                        bool useCapturedValues) {
    // The bitmap goes down first, so whatever Component::Draw paints afterwards lies on top of the
    // course.
    if (mapBitmap) graphics->DrawImage(mapBitmap, offsetX + X, offsetY + Y, nullptr);
    Component::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
}

void MapComponent::SetDefaults() {
    ComponentWithInputs::SetDefaults();
    width = height = 100;
    align = vAlign = 1;
    evenPen = PenSettings::Make(1, kMapWhite);
    oddPen = PenSettings::Make(1, Color{255, 0, 0, 0});
}

void MapComponent::SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) {
    Component::SetBounds(bounds, xScale, yScale, sizeScale);
    if (evenPen) evenPen->penWidth = ScaledGaugeLength(evenPen->penWidth, xScale);
    if (oddPen) oddPen->penWidth = ScaledGaugeLength(oddPen->penWidth, xScale);
}

std::string PathMapComponent::GetTypeName() const { return CatalogueTypeName(kPathMap); }
std::string PathMapComponent::GetElementName() const { return kPathMap; }
std::string PathMapComponent::GetDescription() const { return CatalogueDescription(kPathMap); }
ComponentPtr PathMapComponent::CreateInstance() const { return std::make_shared<PathMapComponent>(); }

void PathMapComponent::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& e) {
    ComponentWithInputs::LoadFromXml(gaugeFolder, e);
    readLayout(e);
    pen = PenSettings::Create(e, "");
}

void PathMapComponent::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& d, pugi::xml_node& e) {
    ComponentWithInputs::SaveToXml(gaugeFolder, d, e);
    writeLayout(d, e);
    if (pen) pen->Write(d, e, "");
}

void PathMapComponent::CopyFrom(const Component& source) {
    const auto& s = static_cast<const PathMapComponent&>(source);
    copyLayout(s);
    pen = s.pen ? s.pen->Clone() : nullptr;
    ComponentWithInputs::CopyFrom(source);
}

// Prepares the projection alone. No bitmap is kept, because the visible part of the course grows
// with the current row and is drawn anew in Draw.
void PathMapComponent::Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                                 const std::string& language) {
    BindInputs(gaugeInputs, collections);
    configurePen(pen, opacity);
    mapImage.reset();
    const bool withMargin = fitToParent();
    const std::shared_ptr<TelemetryCollection> d = trackData(collections);
    const double margin = withMargin && pen ? pen->penWidth : 0;
    if (d && width - 2 * margin > 0 && height - 2 * margin > 0)
        mapImage = std::make_shared<MapImage>(width, height, align, vAlign, DrawingPenOf(pen), DrawingPenOf(pen), *d,
                                              inputs[0]->column, inputs[1]->column, withMargin);
    ComponentWithInputs::Configure(opacity, gaugeInputs, collections, language);
}

void PathMapComponent::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY,
                            const CollectionList& collections, bool useCapturedValues) {
    // A mapImage exists only after trackData has found both inputs bound, so testing it first is
    // what makes the use of inputs[0] valid here.
    const std::shared_ptr<TelemetryCollection> d = mapImage ? inputs[0]->GetCollection(collections) : nullptr;
    // The row range ends before the current row, so nothing is drawn while the current row is
    // still the first one of the first lap.
    if (d)
        mapImage->DrawTrack(graphics, DrawingPenOf(pen), offsetX + X, offsetY + Y, *d, d->GetLapOffset(0),
                            d->GetCurrentRow());
    else
        drawNoData(graphics, pen, RectF{offsetX + X, offsetY + Y, width, height});
    Component::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
}

void PathMapComponent::SetDefaults() {
    ComponentWithInputs::SetDefaults();
    width = height = 100;
    align = vAlign = 1;
    pen = PenSettings::Make(1, kMapWhite);
}

// Geo map

std::string GeoMapComponent::GetTypeName() const { return CatalogueTypeName(kGeoMap); }
std::string GeoMapComponent::GetElementName() const { return kGeoMap; }
std::string GeoMapComponent::GetDescription() const { return CatalogueDescription(kGeoMap); }
ComponentPtr GeoMapComponent::CreateInstance() const { return std::make_shared<GeoMapComponent>(); }

void GeoMapComponent::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& e) {
    Component::LoadFromXml(gaugeFolder, e);
    transparency = GetRequiredFloatAttribute(e, "transparency");
    src = GetRequiredStringAttribute(e, "src");
    // A missing size is kept as -1, which Configure can tell from a real one and replaces with 50
    // when there is no picture.
    width = GetOptionalFloatAttribute(e, "width", -1);
    height = GetOptionalFloatAttribute(e, "height", -1);
    xMargin = GetRequiredDoubleAttribute(e, "xMargin");
    yMargin = GetRequiredDoubleAttribute(e, "yMargin");
}

void GeoMapComponent::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& d, pugi::xml_node& e) {
    Component::SaveToXml(gaugeFolder, d, e);
    SetFloatAttribute(d, e, "transparency", transparency);
    SetStringAttribute(d, e, "src", src);
    SetFloatAttribute(d, e, "width", width);
    SetFloatAttribute(d, e, "height", height);
    SetDoubleAttribute(d, e, "xMargin", xMargin);
    SetDoubleAttribute(d, e, "yMargin", yMargin);
}

void GeoMapComponent::CopyFrom(const Component& source) {
    const auto& s = static_cast<const GeoMapComponent&>(source);
    transparency = s.transparency;
    src = s.src;
    width = s.width;
    height = s.height;
    xMargin = s.xMargin;
    yMargin = s.yMargin;
    ComponentWithInputs::CopyFrom(source);
}

// Loads the background and works out the inner box that fitToParent hands to a synchronised track
// map. The inner size is set before the base Configure runs, and it is left as it was when there
// are no collections.
void GeoMapComponent::Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                                const std::string& language) {
    backgroundBitmap.reset();
    backgroundAttributes.reset();
    if (!src.empty()) {
        // The two factors multiply, so transparency works as an opacity: 1 leaves the picture as
        // strong as the gauge, and 0.5 in a gauge at 0.5 gives 0.25.
        backgroundAttributes = CreateOpacityAttributes(opacity * transparency);
        bool failed = false;
        backgroundBitmap = loadMapPicture(*this, src, width, height, failed);
    }
    // Tested again instead of using an else, because loadMapPicture may just have cleared src. A
    // picture that cannot be opened thus gets the same default size as no picture at all.
    if (src.empty()) {
        if (width < 0) width = 50;
        if (height < 0) height = 50;
    }
    if (!collections.empty()) {
        // The margin counts on both sides: a width of 200 with an xMargin of 10 leaves 180. If the
        // margins use up the box, as with a width of 20 and an xMargin of 15, the inner size
        // becomes 50, so it stays positive.
        const double w = width - 2 * xMargin, h = height - 2 * yMargin;
        innerWidth = w > 0 ? w : 50;
        innerHeight = h > 0 ? h : 50;
    }
    Component::Configure(opacity, gaugeInputs, collections, language);
}

void GeoMapComponent::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY,
                           const CollectionList& collections, bool useCapturedValues) {
    if (!src.empty() && backgroundBitmap)
        graphics->DrawImage(backgroundBitmap, offsetX + X, offsetY + Y, backgroundAttributes);
    Component::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
}

void GeoMapComponent::SetDefaults() {
    X = Y = 0;
    transparency = 1;
}

// Markers

namespace {

// A null parent, or one that takes no inputs, counts as not bound.
bool parentBound(Component* parent) {
    auto* map = dynamic_cast<ComponentWithInputs*>(parent);
    return map && map->HasAllInputsBound();
}

}  // namespace

std::string MapDot::GetTypeName() const { return CatalogueTypeName(kMapDot); }
std::string MapDot::GetElementName() const { return kMapDot; }
std::string MapDot::GetDescription() const { return CatalogueDescription(kMapDot); }
ComponentPtr MapDot::CreateInstance() const { return std::make_shared<MapDot>(); }
const std::vector<std::string>& MapDot::GetInputNames() const {
    static const std::vector<std::string> names = {"X", "Y"};
    return names;
}

void MapDot::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& e) {
    ComponentWithInputs::LoadFromXml(gaugeFolder, e);
    radius = GetRequiredFloatAttribute(e, "radius");
    color = ColorSettings::Read(e, "");
}

void MapDot::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& d, pugi::xml_node& e) {
    ComponentWithInputs::SaveToXml(gaugeFolder, d, e);
    SetFloatAttribute(d, e, "radius", radius);
    if (color) color->Write(d, e, "");
}

void MapDot::CopyFrom(const Component& source) {
    const auto& s = static_cast<const MapDot&>(source);
    radius = s.radius;
    color = s.color ? s.color->Clone() : nullptr;
    ComponentWithInputs::CopyFrom(source);
}

void MapDot::Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                       const std::string& language) {
    if (color) color->Configure(opacity);
    // A missing parent fails this cast too, so the GetParent() calls below have something to work
    // on.
    if (!dynamic_cast<MapBaseComponent*>(GetParent()))
        throw KTException("A Map Dot may only exist as a child of a MapGauge.");
    // The dot takes over the size of its map, and DotCentre uses it to find the middle. The map
    // must have its final size by now, which a synchronised map gets in fitToParent.
    width = GetParent()->GetWidth();
    height = GetParent()->GetHeight();
    ComponentWithInputs::Configure(opacity, gaugeInputs, collections, language);
}

// Finds the dot's centre on the target. The values of the X and Y inputs are not read: the first
// input tells which data file to follow, and the parent map projects that file's position. Dots
// for different files can therefore share one course. With unbound inputs, no data or a failed
// lookup the dot goes to the middle of the map.
PointF MapDot::DotCentre(float offsetX, float offsetY, const CollectionList& collections) {
    auto* map = dynamic_cast<MapBaseComponent*>(GetParent());
    if (map && !collections.empty() && HasAllInputsBound() && parentBound(map)) {
        PointF p{width / 2, height / 2};
        const int i = inputs[0]->dataFileIndex;
        if (i != -1) {
            try {
                // The checked at() turns an index beyond the loaded collections into an exception,
                // which the handler below answers with the middle of the map.
                TelemetryCollection& d = *collections.at(size_t(i));
                // In this mode the dot does not follow its own file's current row. The current
                // position of the first collection is taken, and the dot goes to the row of its
                // file that FindNearestRowInLap returns for that place.
                if (inputs[0]->fromFastestLapSamePos) {
                    const std::shared_ptr<Point> p0 = collections.at(0)->GetCurrentPosition();
                    const Point here = p0 ? *p0 : Point{};
                    p = map->GetMapPositionAtRow(d, d.FindNearestRowInLap(here.x, here.y));
                } else {
                    p = map->GetCurrentMapPosition(d);
                }
            } catch (const std::exception&) {
                p = PointF{width / 2, height / 2};
            }
            // Turns the upward Y into a downward one: with a map height of 100 and p.Y at 30, the
            // dot lies 70 below the map's top edge.
            return PointF{offsetX + X + p.X, float(map->GetMapHeight() - p.Y + offsetY + Y)};
        }
        return PointF{offsetX + X + p.X, float(map->GetMapHeight() - p.Y + offsetY + Y)};
    }
    // No flip is needed here, since the middle is equally far from the top and the bottom.
    return PointF{offsetX + X + width / 2, offsetY + Y + height / 2};
}

void MapDot::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
                  bool useCapturedValues) {
    const PointF c = DotCentre(offsetX, offsetY, collections);
    // The ellipse is given by its bounding box, so a centre of 50 and a radius of 2 span 48 to 52.
    graphics->FillEllipse(CreateSolidBrush(color ? color->DrawingColor() : Color{}), c.X - radius, c.Y - radius,
                          2 * radius, 2 * radius);
    Component::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
}

void MapDot::SetDefaults() {
    ComponentWithInputs::SetDefaults();
    radius = 2;
    color = ColorSettings::FromColor(Color{255, 255, 0, 0});
}

void MapDot::SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) {
    Component::SetBounds(bounds, xScale, yScale, sizeScale);
    // A single factor for both directions keeps the dot round when a gauge is stretched unevenly.
    radius = ScaledGaugeLength(radius, sizeScale);
}

// The message is cleared first, so it is empty whenever the result is true.
bool MapDot::Validate(int64_t, std::string& message) {
    message.clear();
    if (dynamic_cast<MapComponent*>(GetParent())) return true;
    message = "A Map Position Dot component can only exist as a child of a Map component.";
    return false;
}

std::string MapPositionImage::GetTypeName() const { return CatalogueTypeName(kMapPositionImage); }
std::string MapPositionImage::GetElementName() const { return kMapPositionImage; }
std::string MapPositionImage::GetDescription() const { return CatalogueDescription(kMapPositionImage); }
ComponentPtr MapPositionImage::CreateInstance() const { return std::make_shared<MapPositionImage>(); }
const std::vector<std::string>& MapPositionImage::GetInputNames() const {
    // Draw reads "Heading" by its place, index 2, and asks for the first two to be bound, so the
    // order is part of the contract.
    static const std::vector<std::string> names = {"X", "Y", "Heading"};
    return names;
}

void MapPositionImage::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& e) {
    ComponentWithInputs::LoadFromXml(gaugeFolder, e);
    transparency = GetRequiredFloatAttribute(e, "transparency");
    // The "width" and "height" attributes describe the marker's picture. They have fields of their
    // own because Configure overwrites the component's width and height with those of the map.
    imageWidth = GetOptionalFloatAttribute(e, "width", -1);
    imageHeight = GetOptionalFloatAttribute(e, "height", -1);
    src = GetRequiredStringAttribute(e, "src");
}

void MapPositionImage::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& d, pugi::xml_node& e) {
    ComponentWithInputs::SaveToXml(gaugeFolder, d, e);
    SetFloatAttribute(d, e, "transparency", transparency);
    SetFloatAttribute(d, e, "width", imageWidth);
    SetFloatAttribute(d, e, "height", imageHeight);
    SetStringAttribute(d, e, "src", src);
}

void MapPositionImage::CopyFrom(const Component& source) {
    const auto& s = static_cast<const MapPositionImage&>(source);
    transparency = s.transparency;
    imageWidth = s.imageWidth;
    imageHeight = s.imageHeight;
    src = s.src;
    ComponentWithInputs::CopyFrom(source);
}

void MapPositionImage::Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                                 const std::string& language) {
    positionBitmap.reset();
    imageAttributes.reset();
    if (!dynamic_cast<MapComponent*>(GetParent()))
        throw KTException("A Map Position Image may only exist as a child of a MapGauge.");
    width = GetParent()->GetWidth();
    height = GetParent()->GetHeight();
    if (!src.empty()) {
        imageAttributes = CreateOpacityAttributes(opacity * transparency);
        bool failed = false;
        positionBitmap = loadMapPicture(*this, src, imageWidth, imageHeight, failed);
        if (failed) {
            LogMessage("Error creating Bitmap.");
            return;
        }
    }
    ComponentWithInputs::Configure(opacity, gaugeInputs, collections, language);
}

void MapPositionImage::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY,
                            const CollectionList& collections, bool useCapturedValues) {
    auto* map = dynamic_cast<MapBaseComponent*>(GetParent());
    // The parent's size is read at each Draw, and the stored copy serves when there is no parent.
    // The same height is used below for the middle and for the flip of Y, so the two agree.
    const float pw = GetParent() ? GetParent()->GetWidth() : width;
    const float ph = GetParent() ? GetParent()->GetHeight() : height;
    PointF p{pw / 2, ph / 2};
    double heading = 0;
    // "X" and "Y" must be bound; "Heading" may be left unbound.
    if (map && !collections.empty() && HasAllInputsBound(2) && parentBound(map)) {
        // As with the dot, this chooses the data file to follow; the position itself comes from
        // the parent map's projection.
        const int i = inputs[0]->dataFileIndex;
        try {
            if (i != -1) p = map->GetCurrentMapPosition(*collections.at(size_t(i)));
        } catch (const std::exception&) {
            p = PointF{pw / 2, ph / 2};
        }
        // Read after the position and outside its handler, so a failed position lookup still
        // leaves the marker turned to its heading. It stays 0 while the map or its data is not
        // ready.
        heading = InputValue(2, collections);
    }
    // The picture turns about its own middle, and that middle is put on the projected point, so a
    // change of heading does not move the marker off the course.
    if (!src.empty() && positionBitmap)
        graphics->DrawImageRotated(positionBitmap, offsetX + X + p.X, ph - p.Y + offsetY + Y, imageWidth / 2,
                                   imageHeight / 2, float(heading), imageAttributes);
    Component::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
}

void MapPositionImage::SetDefaults() {
    ComponentWithInputs::SetDefaults();
    transparency = 1;
}

void MapPositionImage::SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) {
    Component::SetBounds(bounds, xScale, yScale, sizeScale);
    // Width and height follow their own factors, so an uneven stretch changes the proportions of
    // the picture, unlike the single radius of a MapDot.
    imageWidth = ScaledGaugeLength(imageWidth, xScale);
    imageHeight = ScaledGaugeLength(imageHeight, yScale);
}

bool MapPositionImage::Validate(int64_t, std::string& message) {
    message.clear();
    if (dynamic_cast<MapComponent*>(GetParent())) return true;
    message = "A Map Position Image component can only exist as a child of a Map component.";
    return false;
}

}  // namespace Kinetrax

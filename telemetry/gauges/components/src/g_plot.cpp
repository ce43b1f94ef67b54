/*
 * Draws a round plot of lateral against acceleration G: axes, labelled major rings, minor rings,
 * an optional fading tail, and a stick ending in a ball. Settings come from XML, SetDefaults or
 * CopyFrom; Configure then fits the scale to the first collection if asked and works out the size,
 * and Draw paints. Rings, ball and tail are all placed by dividing by maxG, so they share one
 * scale. Captured values stand in for live ones when Draw is told to use them or has no
 * collections or bound inputs.
 */
#include "telemetry/gauges/components/g_plot.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>

#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/engine_boundary.h"
#include "telemetry/gauges/components/gauge_text_settings.h"
#include "telemetry/gauges/components/ticker_tape.h"

namespace Kinetrax {

namespace {

// Serves as the XML element name and as the key for both catalogue lookups.
constexpr char kGPlot[] = "GPlot";
// The ring walks stop after this many rings: a unit read from a file can be
// so small against maxG that the walk would hold the frame for hours, and
// rings that close together are less than a pixel apart anyway.
constexpr int kMaxPlotTurns = 10000;



void configurePlotColour(const std::shared_ptr<ColorSettings>& c, float opacity) {
    if (c) c->Configure(opacity);
}

// Dividing by a maxG of zero gives infinity or NaN; both become 0 here, which puts the ball at the
// centre.
double finiteOrZero(double v) { return std::isfinite(v) ? v : 0; }

// A step that is not positive and finite walks nothing.
bool walkableStep(double step) { return step > 0 && std::isfinite(step); }

}  // namespace

std::string GPlot::GetTypeName() const { return CatalogueTypeName(kGPlot); }
std::string GPlot::GetElementName() const { return kGPlot; }
std::string GPlot::GetDescription() const { return CatalogueDescription(kGPlot); }
ComponentPtr GPlot::CreateInstance() const { return std::make_shared<GPlot>(); }

// The order is the index order used elsewhere: 0 is lateral and 1 is acceleration in
// CaptureValues, drawTail and Draw.
const std::vector<std::string>& GPlot::GetInputNames() const {
    static const std::vector<std::string> names = {"Lateral G", "Acceleration G"};
    return names;
}

void GPlot::setDefaultTailColours() {
    // Colours are given as alpha, red, green, blue: opaque yellow beside the ball, fading to a
    // translucent dark red at the old end.
    tailStartColor = ColorSettings::FromColor(Color{255, 255, 255, 0});
    tailEndColor = ColorSettings::FromColor(Color{100, 139, 0, 0});
}

void GPlot::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) {
    ComponentWithInputs::LoadFromXml(gaugeFolder, element);
    autoScale = GetOptionalBoolAttribute(element, "autoScale", false);
    autoScaleMajorCount = int(GetOptionalFloatAttribute(element, "autoScaleMajorCount", 1));
    autoScaleMinorCount = int(GetOptionalFloatAttribute(element, "autoScaleMinorCount", 3));
    radius = GetRequiredFloatAttribute(element, "radius");
    maxG = GetRequiredDoubleAttribute(element, "maxG");
    flipXAxis = GetOptionalBoolAttribute(element, "flipXAxis", false);
    flipYAxis = GetOptionalBoolAttribute(element, "flipYAxis", false);
    minorUnit = GetRequiredDoubleAttribute(element, "minorUnit");
    majorUnit = GetRequiredDoubleAttribute(element, "majorUnit");
    ballRadius = GetRequiredFloatAttribute(element, "ballRadius");
    showTail = GetOptionalBoolAttribute(element, "showTail", false);
    tailDuration = GetOptionalDoubleAttribute(element, "tailDuration", -1);
    tailStartRadius = GetOptionalFloatAttribute(element, "tailStartRadius", 5);
    tailEndRadius = GetOptionalFloatAttribute(element, "tailEndRadius", 1);
    axesPen = PenSettings::Create(element, "axes");
    minorPen = PenSettings::Create(element, "minor");
    majorPen = PenSettings::Create(element, "major");
    stickPen = PenSettings::Create(element, "stick");
    ballColor = ColorSettings::Read(element, "ball");
    // -1 means the element has no tailDuration; its tail colours are then not read, and the
    // defaults with a duration of 3 apply.
    if (tailDuration != -1) {
        tailStartColor = ColorSettings::Read(element, "tailStart");
        tailEndColor = ColorSettings::Read(element, "tailEnd");
    } else {
        tailDuration = 3;
        setDefaultTailColours();
    }
    textSettings = std::make_shared<GaugeTextSettings>(element, false);
    // Until values are captured, the ball shows halfway to the edge on both axes: with radius 50
    // that is 25 each way.
    capturedLateral = capturedAcceleration = maxG / 2;
}

void GPlot::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) {
    ComponentWithInputs::SaveToXml(gaugeFolder, document, element);
    SetBoolAttribute(document, element, "autoScale", autoScale);
    SetIntAttribute(document, element, "autoScaleMajorCount", autoScaleMajorCount);
    SetIntAttribute(document, element, "autoScaleMinorCount", autoScaleMinorCount);
    SetFloatAttribute(document, element, "radius", radius);
    SetDoubleAttribute(document, element, "maxG", maxG);
    SetBoolAttribute(document, element, "flipXAxis", flipXAxis);
    SetBoolAttribute(document, element, "flipYAxis", flipYAxis);
    SetDoubleAttribute(document, element, "minorUnit", minorUnit);
    SetDoubleAttribute(document, element, "majorUnit", majorUnit);
    SetFloatAttribute(document, element, "ballRadius", ballRadius);
    SetBoolAttribute(document, element, "showTail", showTail);
    // Written even with the tail off, so LoadFromXml takes the branch that reads the saved tail
    // colours.
    SetDoubleAttribute(document, element, "tailDuration", tailDuration);
    SetFloatAttribute(document, element, "tailStartRadius", tailStartRadius);
    SetFloatAttribute(document, element, "tailEndRadius", tailEndRadius);
    if (axesPen) axesPen->Write(document, element, "axes");
    if (minorPen) minorPen->Write(document, element, "minor");
    if (majorPen) majorPen->Write(document, element, "major");
    if (stickPen) stickPen->Write(document, element, "stick");
    if (ballColor) ballColor->Write(document, element, "ball");
    if (tailStartColor) tailStartColor->Write(document, element, "tailStart");
    if (tailEndColor) tailEndColor->Write(document, element, "tailEnd");
    if (textSettings) textSettings->SaveToXml(document, element, "");
}

// The argument must really be a GPlot, as the cast is unchecked. Pens, colours and text settings
// are cloned because Configure and SetBounds change them in place, and a shared object would
// change the source too.
void GPlot::CopyFrom(const Component& source) {
    const auto& s = static_cast<const GPlot&>(source);
    autoScale = s.autoScale;
    autoScaleMajorCount = s.autoScaleMajorCount;
    autoScaleMinorCount = s.autoScaleMinorCount;
    radius = s.radius;
    maxG = s.maxG;
    flipXAxis = s.flipXAxis;
    flipYAxis = s.flipYAxis;
    minorUnit = s.minorUnit;
    majorUnit = s.majorUnit;
    axesPen = s.axesPen ? s.axesPen->Clone() : nullptr;
    minorPen = s.minorPen ? s.minorPen->Clone() : nullptr;
    majorPen = s.majorPen ? s.majorPen->Clone() : nullptr;
    stickPen = s.stickPen ? s.stickPen->Clone() : nullptr;
    ballRadius = s.ballRadius;
    ballColor = s.ballColor ? s.ballColor->Clone() : nullptr;
    textSettings = s.textSettings ? s.textSettings->Clone() : nullptr;
    showTail = s.showTail;
    tailDuration = s.tailDuration;
    tailStartRadius = s.tailStartRadius;
    tailStartColor = s.tailStartColor ? s.tailStartColor->Clone() : nullptr;
    tailEndRadius = s.tailEndRadius;
    tailEndColor = s.tailEndColor ? s.tailEndColor->Clone() : nullptr;
    capturedLateral = s.capturedLateral;
    capturedAcceleration = s.capturedAcceleration;
    ComponentWithInputs::CopyFrom(source);
}

// Scale first, then colours and text, then size: the label is measured from the final maxG with
// the configured font. The base class runs last, and is not reached when the measuring bitmap
// cannot be made.
void GPlot::Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                      const std::string& language) {
    // Without a data file the loaded scale stays.
    if (autoScale && !collections.empty() && collections[0]) {
        TelemetryCollection& d = *collections[0];
        const int accel = d.GetAccelGColumn(), lat = d.GetLatGColumn();
        const float a = float(d.GetMaximum(accel)), b = float(d.GetMaximum(lat));
        const float c = float(std::fabs(d.GetMinimum(accel))), e = float(std::fabs(d.GetMinimum(lat)));
        // The largest magnitude in either direction sets the scale. A peak of 1.26 rounds to a
        // maxG of 1.3; with counts 1 and 3 the major unit is 1.3 and the minor about 0.433.
        const double m = std::max({a, b, c, e});
        maxG = std::round(m * 10) / 10;
        majorUnit = maxG / autoScaleMajorCount;
        minorUnit = maxG / autoScaleMinorCount;
    }
    for (const auto& pen : {axesPen, minorPen, majorPen, stickPen})
        if (pen) configurePlotColour(pen->color, opacity);
    configurePlotColour(ballColor, opacity);
    configurePlotColour(tailStartColor, opacity);
    configurePlotColour(tailEndColor, opacity);
    if (textSettings) textSettings->Configure(opacity, language);
    const ImagePtr bitmap = CreateBitmap(1, 1, 0);
    if (!bitmap) {
        LogMessage("Error creating Bitmap.");
        return;
    }
    bitmap->SetResolution(96, 96);
    SizeF label{0, 0};
    if (textSettings && textSettings->GetFont())
        label = CreateGraphics(bitmap)->MeasureString(FormatGaugeNumber(maxG), textSettings->GetFont());
    // Room for the outer ring and its stroke: radius 50 and pen width 1 give 2 + 100 = 102. Width
    // adds the label, which Draw anchors at the right of the ring.
    height = 2 * (majorPen ? majorPen->penWidth : 0) + 2 * radius;
    width = height + label.Width;
    halfWidth = width / 2;
    halfHeight = height / 2;
    ComponentWithInputs::Configure(opacity, gaugeInputs, collections, language);
}

// Keeps the current readings so that Draw can show them later, after the collections have moved
// on.
void GPlot::CaptureValues(int64_t context, const CollectionList& collections) {
    capturedLateral = InputValue(0, collections);
    capturedAcceleration = InputValue(1, collections);
    Component::CaptureValues(context, collections);
}

// Values are in G, not drawing units. A unit of 1 with maxG 2 gives 1 and 2. The turn limit also
// ends a walk whose step is too small to change t.
std::vector<double> GPlot::MajorRings() const {
    std::vector<double> rings;
    if (majorUnit == 0 || !walkableStep(majorUnit)) return rings;
    double t = majorUnit;
    for (int turn = 0; turn < kMaxPlotTurns && t <= maxG; ++turn, t += majorUnit) rings.push_back(t);
    return rings;
}

// Walks like MajorRings but leaves out values that fall on a major ring, which is already drawn
// there: unit 0.5 with major 1 and maxG 2 gives 0.5 and 1.5.
std::vector<double> GPlot::MinorRings() const {
    std::vector<double> rings;
    if (minorUnit == 0 || !walkableStep(minorUnit)) return rings;
    double u = minorUnit;
    for (int turn = 0; turn < kMaxPlotTurns && u <= maxG; ++turn, u += minorUnit) {
        if (majorUnit != 0 && u / majorUnit == std::floor(u / majorUnit)) continue;
        rings.push_back(u);
    }
    return rings;
}

// Offset from the centre in drawing units. A lateral of 1 with maxG 2 and radius 50 gives 25, or
// -25 when flipped. It is not clamped, so readings above maxG land outside the radius.
PointF GPlot::BallOffset(double lateral, double acceleration) const {
    const double x = finiteOrZero((flipXAxis ? -lateral : lateral) / maxG);
    const double y = finiteOrZero((flipYAxis ? -acceleration : acceleration) / maxG);
    return PointF{float(radius * x), float(radius * y)};
}

// Replays the recorded path by moving the collection's current time from the oldest disc to now,
// so newer discs cover older ones. Both inputs must come from the same data file, as a single
// clock drives both readings.
void GPlot::drawTail(const GraphicsPtr& graphics, float cx, float cy, const CollectionList& collections) {
    if (!showTail || inputs.size() < 2 || !inputs[0] || !inputs[1]) return;
    if (inputs[0]->dataFileIndex != inputs[1]->dataFileIndex) return;
    const std::shared_ptr<TelemetryCollection> d = inputs[0]->GetCollection(collections);
    if (!d) return;
    const double now = d->GetCurrentTime();
    // The tail does not reach back before the start trim, so it is shorter near the beginning.
    const double from = std::max(d->GetStartTrim(), now - tailDuration);
    const auto alphaOf = [](const std::shared_ptr<ColorSettings>& c) { return c ? int(c->alpha * 255) : 0; };
    const auto channel = [](const std::shared_ptr<ColorSettings>& c, int ColorSettings::*field) {
        return c ? (*c).*field : 0;
    };
    const int sa = alphaOf(tailStartColor), ea = alphaOf(tailEndColor);
    // Not bounded by a count like the ring walks: a bound would leave out the
    // newest discs, the ones next to the ball. Only a time so large that 0.1
    // no longer moves it ends the walk early.
    for (double h = from, next; h <= now; h = next) {
        next = h + 0.1;
        if (!(next > h)) break;
        d->SetCurrentTime(h);
        const PointF o = BallOffset(d->GetValueAtCurrentTime(inputs[0]->column),
                                    d->GetValueAtCurrentTime(inputs[1]->column));
        // p is 1 beside the ball and falls towards 0 with age. With duration 3, a disc 1.5 old has
        // p 0.5, and radii 5 and 1 give 4 * 0.5 + 1 = 3.
        double p = 1 - (now - h) / tailDuration;
        // A duration of 0 leaves only the disc at now, where 0 / 0 is NaN; it gets the start look.
        if (std::isnan(p)) p = 1;
        const float r = float((tailStartRadius - tailEndRadius) * p + tailEndRadius);
        const auto mix = [&](int s, int e) { return int((s - e) * p + e); };
        const auto mixChannel = [&](int ColorSettings::*field) {
            return mix(channel(tailStartColor, field), channel(tailEndColor, field));
        };
        const Color colour{mix(sa, ea), mixChannel(&ColorSettings::red), mixChannel(&ColorSettings::green),
                           mixChannel(&ColorSettings::blue)};
        graphics->FillEllipse(CreateSolidBrush(colour), cx + o.X - r, cy + o.Y - r, 2 * r, 2 * r);
    }
    // Puts back the time the walk moved, before Draw reads the live values.
    d->SetCurrentTime(now);
}

// Later shapes cover earlier ones, so the order is axes, rings, tail, stick and ball. Live
// readings need collections and bound inputs; otherwise, or on request, the captured pair is drawn
// without a tail.
void GPlot::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
                 bool useCapturedValues) {
    const float cx = offsetX + X, cy = offsetY + Y, r = radius;
    const PenPtr axes = DrawingPenOf(axesPen);
    graphics->DrawLine(axes, cx - r, cy, cx + r, cy);
    graphics->DrawLine(axes, cx, cy - r, cx, cy + r);
    const std::vector<double> major = MajorRings();
    if (!major.empty()) {
        const PenPtr pen = DrawingPenOf(majorPen);
        FontPtr font = textSettings ? textSettings->GetFont() : nullptr;
        const BrushPtr brush = textSettings ? textSettings->CreateBrush() : nullptr;
        const StringFormatPtr format = textSettings ? textSettings->CreateStringFormat() : nullptr;
        for (double t : major) {
            // From G to drawing units: 1 of maxG 2 on radius 50 is 25. maxG cannot be zero here,
            // since MajorRings returns positive values up to it.
            const float w = float(t / maxG * r);
            graphics->DrawEllipse(pen, cx - w, cy - w, 2 * w, 2 * w);
            if (font) graphics->DrawString(FormatGaugeNumber(t), font, brush, cx + w, cy, format);
        }
    }
    const PenPtr minor = DrawingPenOf(minorPen);
    for (double u : MinorRings()) {
        const float w = float(u / maxG * r);
        graphics->DrawEllipse(minor, cx - w, cy - w, 2 * w, 2 * w);
    }
    double l = capturedLateral, a = capturedAcceleration;
    if (!collections.empty() && HasAllInputsBound() && !useCapturedValues) {
        drawTail(graphics, cx, cy, collections);
        l = InputValue(0, collections);
        a = InputValue(1, collections);
    }
    const PointF o = BallOffset(l, a);
    const float bx = cx + o.X, by = cy + o.Y;
    graphics->DrawLine(DrawingPenOf(stickPen), cx, cy, bx, by);
    graphics->FillEllipse(CreateSolidBrush(ballColor ? ballColor->DrawingColor() : Color{}), bx - ballRadius,
                          by - ballRadius, 2 * ballRadius, 2 * ballRadius);
    Component::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
}

void GPlot::SetDefaults() {
    ComponentWithInputs::SetDefaults();
    autoScale = false;
    autoScaleMajorCount = 1;
    autoScaleMinorCount = 3;
    radius = 50;
    maxG = 2;
    flipXAxis = flipYAxis = false;
    minorUnit = 0.5;
    majorUnit = 1;
    const Color white{255, 255, 255, 255};
    axesPen = PenSettings::Make(1, white);
    minorPen = PenSettings::Make(1, white);
    majorPen = PenSettings::Make(1, white);
    stickPen = PenSettings::Make(1, Color{255, 0, 0, 255});
    ballRadius = 3;
    ballColor = ColorSettings::FromColor(Color{255, 0, 255, 0});
    textSettings = std::make_shared<GaugeTextSettings>();
    textSettings->SetValues(false, -1, -1, "Arial", 8, false, Horizontal, TextAlignment::Center,
                            TextVerticalAlignment::Center, 255, 255, 255, 255);
    showTail = false;
    tailDuration = 3;
    tailStartRadius = 5;
    tailEndRadius = 1;
    setDefaultTailColours();
    capturedLateral = capturedAcceleration = maxG / 2;
    // One more than the radius leaves room for the default pen width, so the plot starts at 0: 51
    // is half of the 102 height.
    X = Y = radius + 1;
}

// Here X and Y are the centre of the plot, not a corner. Lengths are rescaled from their current
// values, so a second call works on already scaled ones.
void GPlot::SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) {
    Component::SetBounds(bounds, xScale, yScale, sizeScale);
    X = bounds.X + bounds.Width / 2;
    Y = bounds.Y + bounds.Height / 2;
    radius = ScaledGaugeLength(radius, sizeScale);
    ballRadius = ScaledGaugeLength(ballRadius, sizeScale);
    tailStartRadius = ScaledGaugeLength(tailStartRadius, sizeScale);
    tailEndRadius = ScaledGaugeLength(tailEndRadius, sizeScale);
    for (const auto& pen : {axesPen, minorPen, majorPen, stickPen})
        if (pen) pen->penWidth = ScaledGaugeLength(pen->penWidth, sizeScale);
    if (textSettings) textSettings->Scale(xScale, yScale, sizeScale);
}

}  // namespace Kinetrax

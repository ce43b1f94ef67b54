/*
 * Draws the fixed part of a dial: an arc, minor and major ticks, and number labels at the major
 * ticks. Settings come from XML, SetDefaults or CopyFrom, and SetBounds may rescale them in place.
 * Configure then settles the value range and tick spacing and works out the size, and Draw only
 * reads the result. The range settings are the shared state: Configure hands them the tick units
 * and may take different ones back. Configure has to run before Draw, because the tick positions
 * depend on the resolved rangeMin and rangeMax rather than on the configured values.
 */
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>

#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/string_helper.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/analog_components.h"
#include "telemetry/gauges/components/engine_boundary.h"
#include "telemetry/gauges/components/gauge_text_settings.h"

namespace Kinetrax {

namespace {

constexpr char kAnalogFace[] = "AnalogFace";
constexpr double kFacePi = 3.14159265358979323846;

// A missing pen counts as zero width, so the size and tick geometry still work out for a face
// without an arc pen.
float penWidthOrZero(const std::shared_ptr<PenSettings>& pen) { return pen ? pen->penWidth : 0; }

// Scales the set in place. tickUnit is left alone because it is a distance between values, not a
// drawn length.
void scaleTickSet(AnalogTickSettings* ticks, double sizeScale) {
    if (!ticks) return;
    ticks->tickLength = ScaledGaugeLength(ticks->tickLength, sizeScale);
    if (ticks->tickPen) ticks->tickPen->penWidth = ScaledGaugeLength(ticks->tickPen->penWidth, sizeScale);
}

}  // namespace

// The prefix lets two tick sets share one element: "minor" reads minorTickUnit and
// minorTickLength, and hands the pen the prefix minorTick. SaveToXml must build the same names.
void AnalogTickSettings::LoadFromXml(const pugi::xml_node& element, const std::string& prefix) {
    tickUnit = GetRequiredDoubleAttribute(element, prefix + "TickUnit");
    tickLength = GetRequiredFloatAttribute(element, prefix + "TickLength");
    tickPen = PenSettings::Create(element, prefix + "Tick");
}

void AnalogTickSettings::SaveToXml(pugi::xml_document& document, pugi::xml_node element,
                                   const std::string& prefix) const {
    SetDoubleAttribute(document, element, prefix + "TickUnit", tickUnit);
    SetFloatAttribute(document, element, prefix + "TickLength", tickLength);
    if (tickPen) tickPen->Write(document, element, prefix + "Tick");
}

void AnalogTickSettings::SetValues(double unit, float length, float penWidth, int alpha, int red, int green,
                                   int blue) {
    tickLength = length;
    tickUnit = unit;
    tickPen = PenSettings::Make(penWidth, Color{alpha, red, green, blue});
}

// The pen is cloned as well, because Configure and SetBounds change pens in place and a shared pen
// would carry those changes into the other face.
std::shared_ptr<AnalogTickSettings> AnalogTickSettings::Clone() const {
    auto copy = std::make_shared<AnalogTickSettings>();
    copy->tickUnit = tickUnit;
    copy->tickLength = tickLength;
    copy->tickPen = tickPen ? tickPen->Clone() : nullptr;
    return copy;
}

PenPtr AnalogTickSettings::CreatePen() const { return DrawingPenOf(tickPen); }

void AnalogTickSettings::Reset() {
    tickUnit = -1;
    tickLength = -1;
    tickPen.reset();
}

std::string AnalogFace::GetTypeName() const { return CatalogueTypeName(kAnalogFace); }
std::string AnalogFace::GetElementName() const { return kAnalogFace; }
std::string AnalogFace::GetDescription() const { return CatalogueDescription(kAnalogFace); }
ComponentPtr AnalogFace::CreateInstance() const { return std::make_shared<AnalogFace>(); }

const std::vector<std::string>& AnalogFace::GetInputNames() const { return ValueInputNames(); }

void AnalogFace::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) {
    ComponentWithInputs::LoadFromXml(gaugeFolder, element);
    arcRadius = GetRequiredFloatAttribute(element, "arcRadius");
    labelOffset = GetRequiredFloatAttribute(element, "labelOffset");
    rangeSettings = AnalogRangeSettings::Create(element);
    arcPen = PenSettings::Create(element, "arc");
    minorTicks = std::make_shared<AnalogTickSettings>();
    minorTicks->LoadFromXml(element, "minor");
    majorTicks = std::make_shared<AnalogTickSettings>();
    majorTicks->LoadFromXml(element, "major");
    textSettings = std::make_shared<GaugeTextSettings>(element, false);
}

// Writes the tick units as they stand now. After Configure with an automatic or synchronised
// range, those are the chosen steps and not the ones that were loaded.
void AnalogFace::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) {
    ComponentWithInputs::SaveToXml(gaugeFolder, document, element);
    SetFloatAttribute(document, element, "arcRadius", arcRadius);
    SetFloatAttribute(document, element, "labelOffset", labelOffset);
    if (rangeSettings) rangeSettings->Write(document, element);
    if (arcPen) arcPen->Write(document, element, "arc");
    if (minorTicks) minorTicks->SaveToXml(document, element, "minor");
    if (majorTicks) majorTicks->SaveToXml(document, element, "major");
    if (textSettings) textSettings->SaveToXml(document, element, "");
}

void AnalogFace::CopyFrom(const Component& source) {
    // The cast is unchecked, so the source must really be an AnalogFace.
    const auto& s = static_cast<const AnalogFace&>(source);
    arcRadius = s.arcRadius;
    labelOffset = s.labelOffset;
    // Each settings object is cloned, with null kept as null, so later scaling or opacity changes
    // on one face do not reach the other.
    arcPen = s.arcPen ? s.arcPen->Clone() : nullptr;
    minorTicks = s.minorTicks ? s.minorTicks->Clone() : nullptr;
    majorTicks = s.majorTicks ? s.majorTicks->Clone() : nullptr;
    textSettings = s.textSettings ? s.textSettings->Clone() : nullptr;
    AnalogRangeComponentWithInputs::CopyFrom(source);
}

void AnalogFace::Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                           const std::string& language) {
    BindInputs(gaugeInputs, collections);
    if (arcPen && arcPen->color) arcPen->color->Configure(opacity);
    for (AnalogTickSettings* ticks : {minorTicks.get(), majorTicks.get()})
        if (ticks && ticks->tickPen && ticks->tickPen->color) ticks->tickPen->color->Configure(opacity);
    if (textSettings) textSettings->Configure(opacity, language);
    // Hands the configured spacing to the range first. UpdateRange leaves the steps untouched for
    // a fixed range, and a child that synchronises with this face copies them from here.
    if (rangeSettings) {
        if (majorTicks) rangeSettings->majorStep = majorTicks->tickUnit;
        if (minorTicks) rangeSettings->minorStep = minorTicks->tickUnit;
    }
    ConfigureRange(collections);
    // Takes the steps back only when the range may have replaced them. The flags are tested after
    // ConfigureRange because UpdateRange clears syncValueRangeWithParent when there is no parent
    // range to follow.
    if (rangeSettings &&
        (rangeSettings->syncValueRangeWithParent || rangeSettings->autoMinValue || rangeSettings->autoMaxValue)) {
        if (majorTicks) majorTicks->tickUnit = rangeSettings->majorStep;
        if (minorTicks) minorTicks->tickUnit = rangeSettings->minorStep;
    }
    // The one-pixel bitmap is never drawn on; it only supplies a graphics object for measuring
    // text.
    const ImagePtr bitmap = CreateBitmap(1, 1, 0);
    // Nothing can be measured without the bitmap, so the previous size stays and the base
    // Configure is not reached.
    if (!bitmap) {
        LogMessage("Error creating Bitmap.");
        return;
    }
    bitmap->SetResolution(96, 96);
    float widest = 0;
    if (rangeSettings && textSettings && textSettings->GetFont()) {
        const GraphicsPtr g = CreateGraphics(bitmap);
        const FontPtr font = textSettings->GetFont();
        // The labels at the two range ends are measured with the same %g format that DrawTicks
        // uses, so the measured text matches the drawn text.
        widest = std::max(g->MeasureString(StringHelper::Format("%g", rangeSettings->rangeMin), font).Width,
                          g->MeasureString(StringHelper::Format("%g", rangeSettings->rangeMax), font).Width);
    }
    // How far a label centred labelOffset inside the arc sticks out past it. A label 40 wide with
    // offset 15 gives 20 - 15 = 5; one 20 wide gives -5, which the next line treats as 0.
    const float m = widest * 0.5f - labelOffset;
    // Radius 50, pen width 1 and an overhang of 5 give 100 + 2 + 10 = 112.
    const float size = 2 * arcRadius + 2 * penWidthOrZero(arcPen) + 2 * std::max(m, 0.0f);
    width = height = size;
    halfWidth = halfHeight = size / 2;
    Component::Configure(opacity, gaugeInputs, collections, language);
}

void AnalogFace::DrawTicks(const GraphicsPtr& graphics, float cx, float cy, const AnalogTickSettings& ticks,
                           bool labels) {
    // Without a range there is no mapping from value to angle, so no tick can be placed.
    if (!rangeSettings) return;
    const PenPtr pen = ticks.CreatePen();
    FontPtr font;
    BrushPtr brush;
    StringFormatPtr format;
    if (labels && textSettings) {
        font = textSettings->GetFont();
        brush = textSettings->CreateBrush();
        format = textSettings->CreateStringFormat();
    }
    const double lo = rangeSettings->rangeMin, hi = rangeSettings->rangeMax;
    const double minAngle = rangeSettings->minAngle, maxAngle = rangeSettings->maxAngle;
    // Ticks run inward from the inner edge of the arc stroke, which is centred on arcRadius. The
    // defaults (radius 50, pen 1, major length 8) give outer 49.5 and inner 41.5, with labels
    // centred at radius 35.
    const double outer = arcRadius - penWidthOrZero(arcPen) * 0.5, inner = outer - ticks.tickLength;
    const double labelRadius = double(arcRadius) - labelOffset;
    WalkTickValues(lo, hi, ticks.tickUnit, [&](double v) {
        // GetRangeFraction works on a copy, so the label below prints the tick value as it was
        // walked.
        double value = v;
        const double f = GetRangeFraction(lo, hi, value);
        // The fraction is applied in degrees, then converted to radians for cos and sin. Angles
        // 135 to 405 at fraction 0.5 give 270 degrees, so the tick lies at cy minus the radius.
        const double t = (minAngle + (maxAngle - minAngle) * f) * kFacePi / 180;
        const double c = std::cos(t), s = std::sin(t);
        graphics->DrawLine(pen, float(cx + c * inner), float(cy + s * inner), float(cx + c * outer),
                           float(cy + s * outer));
        // The font doubles as the label switch: it stays null for minor ticks and for a face
        // without text settings.
        if (font)
            graphics->DrawString(StringHelper::Format("%g", v), font, brush, float(cx + c * labelRadius),
                                 float(cy + s * labelRadius), format);
    });
}

void AnalogFace::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
                      bool useCapturedValues) {
    const float cx = offsetX + X, cy = offsetY + Y;
    if (rangeSettings) {
        graphics->DrawArc(DrawingPenOf(arcPen),
                          RectF{cx - arcRadius, cy - arcRadius, 2 * arcRadius, 2 * arcRadius},
                          rangeSettings->minAngle, rangeSettings->maxAngle - rangeSettings->minAngle);
    }
    // Minor ticks go first, so that a major tick at the same value is drawn over the minor one.
    if (minorTicks) DrawTicks(graphics, cx, cy, *minorTicks, false);
    if (majorTicks) DrawTicks(graphics, cx, cy, *majorTicks, true);
    Component::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
}

void AnalogFace::SetDefaults() {
    AnalogRangeComponentWithInputs::SetDefaults();
    arcRadius = 50;
    labelOffset = 15;
    arcPen = PenSettings::Make(1, Color{255, 255, 255, 255});
    minorTicks = std::make_shared<AnalogTickSettings>();
    minorTicks->SetValues(5, 4, 1, 255, 255, 255, 255);
    majorTicks = std::make_shared<AnalogTickSettings>();
    majorTicks->SetValues(10, 8, 1, 255, 255, 255, 255);
    textSettings = std::make_shared<GaugeTextSettings>();
    textSettings->SetValues(false, -1, -1, "Arial", 8, false, Horizontal, TextAlignment::Center,
                            TextVerticalAlignment::Center, 255, 255, 255, 255);
    // The default face is 2 * 50 + 2 * 1 = 102 across unless labels widen it, so a centre at 51
    // puts its left and top edges at 0.
    X = Y = arcRadius + 1;
}

void AnalogFace::SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) {
    Component::SetBounds(bounds, xScale, yScale, sizeScale);
    // Set after the base call so that the centre of the bounds is what remains; Draw treats X and
    // Y as the centre of the dial.
    X = bounds.X + bounds.Width * 0.5f;
    Y = bounds.Y + bounds.Height * 0.5f;
    // The scaled lengths overwrite the old ones, so a second call scales the already scaled face
    // again.
    arcRadius = ScaledGaugeLength(arcRadius, sizeScale);
    // Multiplied directly, so with a positive scale a negative offset, which puts labels outside
    // the arc, keeps its sign.
    labelOffset = float(labelOffset * sizeScale);
    if (arcPen) arcPen->penWidth = ScaledGaugeLength(arcPen->penWidth, sizeScale);
    scaleTickSet(minorTicks.get(), sizeScale);
    scaleTickSet(majorTicks.get(), sizeScale);
    if (textSettings) textSettings->Scale(xScale, yScale, sizeScale);
}

}  // namespace Kinetrax

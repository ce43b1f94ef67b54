/*
 * Draws an arc or a filled pie that grows from the range's minimum angle to the angle of the
 * current value. One class serves both shapes: m_pie selects a fill colour or a pen, and the
 * inherited m_nonLinear decides whether steps bend the scale. Configure resolves the range and the
 * size. Draw then takes the live or captured value from DrawnValue and turns it into a start and
 * sweep through SweepOf.
 */
#include <pugixml.hpp>

#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/analog_components.h"
#include "telemetry/gauges/components/engine_boundary.h"

namespace Kinetrax {

namespace {

constexpr char kAnimatedArc[] = "AnimatedArc";
constexpr char kNonLinearAnimatedArc[] = "NonLinearAnimatedArc";
constexpr char kAnimatedPie[] = "AnimatedPie";
constexpr char kNonLinearAnimatedPie[] = "NonLinearAnimatedPie";

}  // namespace

// Defines the four identity methods for one type. The same element string is the XML name and the
// key for the catalogue texts, so the two cannot drift apart. Name must be default constructible
// for CreateInstance.
#define KZ_SWEEP_NAMES(Name, element)                                                       \
    std::string Name::GetTypeName() const { return CatalogueTypeName(element); }            \
    std::string Name::GetElementName() const { return element; }                            \
    std::string Name::GetDescription() const { return CatalogueDescription(element); }      \
    ComponentPtr Name::CreateInstance() const { return std::make_shared<Name>(); }
KZ_SWEEP_NAMES(AnimatedArcComponent, kAnimatedArc)
KZ_SWEEP_NAMES(NonLinearAnimatedArcComponent, kNonLinearAnimatedArc)
KZ_SWEEP_NAMES(AnimatedPieComponent, kAnimatedPie)
KZ_SWEEP_NAMES(NonLinearAnimatedPieComponent, kNonLinearAnimatedPie)
#undef KZ_SWEEP_NAMES

void AnimatedSweepComponent::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) {
    ComponentWithInputs::LoadFromXml(gaugeFolder, element);
    radius = GetRequiredFloatAttribute(element, "radius");
    loop = GetOptionalBoolAttribute(element, "loop", false);
    rangeSettings = AnalogRangeSettings::Create(element);
    // A pie has no outline and an arc has no fill, so just the matching setting is read; the other
    // keeps its previous state.
    if (m_pie)
        color = ColorSettings::Read(element, "");
    else
        pen = PenSettings::Create(element, "");
    ReadSteps(element);
}

void AnimatedSweepComponent::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document,
                                       pugi::xml_node& element) {
    ComponentWithInputs::SaveToXml(gaugeFolder, document, element);
    SetFloatAttribute(document, element, "radius", radius);
    SetBoolAttribute(document, element, "loop", loop);
    if (rangeSettings) rangeSettings->Write(document, element);
    // Tests the shape as well as the pointer, so the file holds the same setting that LoadFromXml
    // will look for.
    if (m_pie && color) color->Write(document, element, "");
    if (!m_pie && pen) pen->Write(document, element, "");
    WriteSteps(document, element);
}

void AnimatedSweepComponent::CopyFrom(const Component& source) {
    // The cast is unchecked, so the source must be a sweep component. m_pie is not copied, and
    // both the colour and the pen are, which leaves the right one in place when the two kinds
    // match.
    const auto& s = static_cast<const AnimatedSweepComponent&>(source);
    radius = s.radius;
    pen = s.pen ? s.pen->Clone() : nullptr;
    color = s.color ? s.color->Clone() : nullptr;
    AnalogValueComponent::CopyFrom(source);
}

void AnimatedSweepComponent::Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                                       const std::string& language) {
    BindInputs(gaugeInputs, collections);
    if (pen && pen->color) pen->color->Configure(opacity);
    if (color) color->Configure(opacity);
    ConfigureRange(collections);
    // The arc reserves a full pen width on each side: radius 50 with pen 1 gives 102, while a pie
    // of that radius takes 100.
    const float size = m_pie ? 2 * radius : 2 * radius + 2 * (pen ? pen->penWidth : 0);
    width = height = size;
    halfWidth = halfHeight = size / 2;
    Component::Configure(opacity, gaugeInputs, collections, language);
}

void AnimatedSweepComponent::SweepOf(double v, float& start, float& sweep) {
    start = rangeSettings ? rangeSettings->minAngle : 0;
    // The drawing calls want an extent relative to the start, not an end angle: a minimum of 135
    // and a value at 270 degrees give a sweep of 135. The sweep is negative when the value's angle
    // lies below the minimum angle. Without range settings both are 0.
    sweep = AngleOf(v) - start;
}

void AnimatedSweepComponent::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY,
                                  const CollectionList& collections, bool useCapturedValues) {
    float start = 0, sweep = 0;
    SweepOf(DrawnValue(collections, useCapturedValues), start, sweep);
    const float cx = offsetX + X, cy = offsetY + Y;
    if (m_pie) {
        // Takes the corner of the enclosing square, hence the centre minus the radius. A missing
        // colour falls back to a default-constructed one.
        graphics->FillPie(CreateSolidBrush(color ? color->DrawingColor() : Color{}), cx - radius, cy - radius,
                          2 * radius, 2 * radius, start, sweep);
    } else {
        graphics->DrawArc(DrawingPenOf(pen),
                          RectF{cx - radius, cy - radius, 2 * radius, 2 * radius}, start, sweep);
    }
    // The base Draw runs after the shape, so anything it draws lands on top.
    Component::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
}

void AnimatedSweepComponent::SetDefaults() {
    AnalogValueComponent::SetDefaults();
    radius = 50;
    const Color white{255, 255, 255, 255};
    if (m_pie) {
        color = ColorSettings::FromColor(white);
    } else {
        pen = PenSettings::Make(1, white);
    }
    // Gives Draw a value to show while there are no collections and nothing has been captured:
    // halfway on a range of 0 to 100.
    capturedValue = 50;
}

void AnimatedSweepComponent::SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) {
    Component::SetBounds(bounds, xScale, yScale, sizeScale);
    // X and Y are the centre for Draw, so they are set from the middle of the bounds after the
    // base call.
    X = bounds.X + bounds.Width * 0.5f;
    Y = bounds.Y + bounds.Height * 0.5f;
    // Radius and pen width are replaced by their scaled values, so repeated calls add up. Angles
    // and step values are not lengths and stay as they are.
    radius = ScaledGaugeLength(radius, sizeScale);
    if (!m_pie && pen) pen->penWidth = ScaledGaugeLength(pen->penWidth, sizeScale);
}

}  // namespace Kinetrax

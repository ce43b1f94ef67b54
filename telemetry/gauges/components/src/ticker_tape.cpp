/*
 * Draws a scale of ticks and labels that slides past a fixed line marking the current value.
 * Configure must run before drawing, and again after SetBounds, because it measures the labels and
 * derives the width, height and unitsPerPixel from the stored lengths. Draw picks the live or
 * captured input, wraps or clamps it through ShownValue, and has DrawTape paint the ticks before
 * the value line goes on top. The index chosen by SetOrientation decides the layout in Configure,
 * DrawTape, Draw and SetBounds alike.
 */
#include "telemetry/gauges/components/ticker_tape.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>

#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/string_helper.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/engine_boundary.h"
#include "telemetry/gauges/components/gauge_text_settings.h"

namespace Kinetrax {

namespace {

constexpr char kTickerTape[] = "TickerTape";
// The third word is misspelt in the gauge files that carry it.
const char* const kTapeOrientations[] = {"Horizontal, Units on Top", "Horizontal, Units on Bottom",
                                         "Vertial, Units on Left", "Vertical, Units on Right"};

// Checks both levels, since the tick sets and the value line may lack a pen, and a pen may lack a
// colour.
void configurePenColour(const std::shared_ptr<PenSettings>& pen, float opacity) {
    if (pen && pen->color) pen->color->Configure(opacity);
}

float scaledTapeLength(float v, double s) { return float(double(v) * s); }

}  // namespace

// %g keeps six significant digits and drops trailing zeros, so 100 stays 100 while 1234567 becomes
// 1.23457e+06. Configure measures with this function and DrawTape draws with it, so both work on
// the same text form.
std::string FormatGaugeNumber(double value) { return StringHelper::Format("%g", value); }
bool IsNaNValue(double value) { return std::isnan(value); }

std::string TickerTapeComponent::GetTypeName() const { return CatalogueTypeName(kTickerTape); }
std::string TickerTapeComponent::GetElementName() const { return kTickerTape; }
std::string TickerTapeComponent::GetDescription() const { return CatalogueDescription(kTickerTape); }
ComponentPtr TickerTapeComponent::CreateInstance() const { return std::make_shared<TickerTapeComponent>(); }

const std::vector<std::string>& TickerTapeComponent::GetInputNames() const { return ValueInputNames(); }

// Keeps the word as well as the index, so SaveToXml writes back what was loaded. The word must
// equal a table entry character for character; anything else is laid out as index 0.
void TickerTapeComponent::SetOrientation(const std::string& word) {
    orientation = word;
    orientationIndex = 0;
    for (int i = 0; i < 4; ++i) {
        if (word == kTapeOrientations[i]) {
            orientationIndex = i;
            break;
        }
    }
}

void TickerTapeComponent::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) {
    ComponentWithInputs::LoadFromXml(gaugeFolder, element);
    SetOrientation(GetRequiredStringAttribute(element, "orientation"));
    reverse = GetRequiredBoolAttribute(element, "reverse");
    minValue = GetRequiredDoubleAttribute(element, "minValue");
    maxValue = GetRequiredDoubleAttribute(element, "maxValue");
    loop = GetRequiredBoolAttribute(element, "loop");
    length = GetRequiredFloatAttribute(element, "length");
    spacing = GetRequiredFloatAttribute(element, "spacing");
    labelOffset = GetRequiredFloatAttribute(element, "labelOffset");
    valueLineLength = GetRequiredFloatAttribute(element, "valueLineLength");
    // Both tick sets read from the same element and are told apart by the prefix, which SaveToXml
    // has to repeat.
    minorTicks = std::make_shared<AnalogTickSettings>();
    minorTicks->LoadFromXml(element, "minor");
    majorTicks = std::make_shared<AnalogTickSettings>();
    majorTicks->LoadFromXml(element, "major");
    textSettings = std::make_shared<GaugeTextSettings>(element, false);
    valueLinePen = PenSettings::Create(element, "valueLine");
}

void TickerTapeComponent::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document,
                                    pugi::xml_node& element) {
    ComponentWithInputs::SaveToXml(gaugeFolder, document, element);
    SetStringAttribute(document, element, "orientation", orientation);
    SetBoolAttribute(document, element, "reverse", reverse);
    SetDoubleAttribute(document, element, "minValue", minValue);
    SetDoubleAttribute(document, element, "maxValue", maxValue);
    SetBoolAttribute(document, element, "loop", loop);
    SetFloatAttribute(document, element, "length", length);
    SetFloatAttribute(document, element, "spacing", spacing);
    SetFloatAttribute(document, element, "labelOffset", labelOffset);
    SetFloatAttribute(document, element, "valueLineLength", valueLineLength);
    if (minorTicks) minorTicks->SaveToXml(document, element, "minor");
    if (majorTicks) majorTicks->SaveToXml(document, element, "major");
    if (textSettings) textSettings->SaveToXml(document, element, "");
    if (valueLinePen) valueLinePen->Write(document, element, "valueLine");
}

void TickerTapeComponent::CopyFrom(const Component& source) {
    const auto& s = static_cast<const TickerTapeComponent&>(source);
    // Goes through the setter so that orientationIndex is derived again; copying the word alone
    // would leave the old layout in place.
    SetOrientation(s.orientation);
    reverse = s.reverse;
    minValue = s.minValue;
    maxValue = s.maxValue;
    loop = s.loop;
    length = s.length;
    spacing = s.spacing;
    labelOffset = s.labelOffset;
    capturedValue = s.capturedValue;
    valueLineLength = s.valueLineLength;
    // SetBounds changes tick lengths and pen widths in place, so the copy needs its own objects.
    minorTicks = s.minorTicks ? s.minorTicks->Clone() : nullptr;
    majorTicks = s.majorTicks ? s.majorTicks->Clone() : nullptr;
    textSettings = s.textSettings ? s.textSettings->Clone() : nullptr;
    valueLinePen = s.valueLinePen ? s.valueLinePen->Clone() : nullptr;
    ComponentWithInputs::CopyFrom(source);
}

void TickerTapeComponent::Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                                    const std::string& language) {
    if (minorTicks) configurePenColour(minorTicks->tickPen, opacity);
    if (majorTicks) configurePenColour(majorTicks->tickPen, opacity);
    configurePenColour(valueLinePen, opacity);
    if (textSettings) textSettings->Configure(opacity, language);
    // Cleared first, so that without a font the labels count as zero sized and do not keep the
    // sizes of an earlier call.
    labelWidth = labelHeight = 0;
    // Nothing is drawn on this bitmap. It only provides a graphics object for measuring text, at a
    // fixed resolution. If it cannot be made, the extent and unitsPerPixel keep their previous
    // values.
    const ImagePtr bitmap = CreateBitmap(1, 1, 0);
    if (!bitmap) {
        LogMessage("Error creating Bitmap.");
        return;
    }
    bitmap->SetResolution(96, 96);
    if (textSettings && textSettings->GetFont()) {
        const GraphicsPtr g = CreateGraphics(bitmap);
        // Only the two limits are measured, and the larger size is taken for each direction. For
        // -100 and 100 the minus sign makes the first one wider.
        const SizeF a = g->MeasureString(FormatGaugeNumber(minValue), textSettings->GetFont());
        const SizeF b = g->MeasureString(FormatGaugeNumber(maxValue), textSettings->GetFont());
        labelWidth = std::max(a.Width, b.Width);
        labelHeight = std::max(a.Height, b.Height);
    }
    const float minorLength = minorTicks ? minorTicks->tickLength : 0;
    const float majorLength = majorTicks ? majorTicks->tickLength : 0;
    // The side along the tape gets its length plus one label; the other must hold the longest of
    // minor tick, major tick with label, and value line. For a horizontal tape with ticks of 5 and
    // 10, a labelOffset of 10, labels 14 high and a value line of 30, the height is max(5, 34, 30)
    // = 34.
    if (orientationIndex == 2 || orientationIndex == 3) {
        height = labelHeight + length;
        width = std::max({minorLength, majorLength + labelOffset + labelWidth, valueLineLength});
    } else {
        width = labelWidth + length;
        height = std::max({minorLength, majorLength + labelOffset + labelHeight, valueLineLength});
    }
    // A tickUnit of 10 drawn every 25 pixels gives 0.4 units per pixel, so a length of 200 covers
    // 80 units. Spacing is the divisor and must not be zero.
    unitsPerPixel = majorTicks ? majorTicks->tickUnit / spacing : 0;
    ComponentWithInputs::Configure(opacity, gaugeInputs, collections, language);
}

void TickerTapeComponent::CaptureValues(int64_t context, const CollectionList& collections) {
    capturedValue = InputValue(0, collections);
    Component::CaptureValues(context, collections);
}

double TickerTapeComponent::ShownValue(double v) const {
    if (loop) return WrapAnalogValue(v, minValue, maxValue);
    // Without looping, the tape stops at its ends: 130 in a range of -100 to 100 is shown as 100.
    // NaN fails both comparisons and is returned unchanged.
    if (v < minValue) return minValue;
    if (v > maxValue) return maxValue;
    return v;
}

void TickerTapeComponent::DrawTape(const GraphicsPtr& graphics, float x0, float y0, const AnalogTickSettings& ticks,
                                   bool withLabels, double shownValue) {
    FontPtr font;
    BrushPtr brush;
    StringFormatPtr format;
    // The font stays null for the minor ticks, or when there are no text settings, and that is
    // what suppresses the labels below.
    if (withLabels && textSettings) {
        font = textSettings->GetFont();
        brush = textSettings->CreateBrush();
        format = textSettings->CreateStringFormat();
    }
    const PenPtr pen = ticks.CreatePen();
    const float tl = ticks.tickLength;
    // The callback receives a position along the tape and the value there; the switch adds the
    // edge the tick starts from and the direction it points in.
    WalkTape(x0, y0, ticks, shownValue, [&](float p, double value) {
        float x1, y1, x2, y2, lx, ly;
        switch (orientationIndex) {
            case 2:
                x1 = x0 + width, y1 = p, x2 = x0 + width - tl, y2 = p;
                lx = x2 - labelOffset, ly = p;
                break;
            case 3:
                x1 = x0, y1 = p, x2 = x0 + tl, y2 = p;
                lx = x2 + labelOffset, ly = p;
                break;
            // Ticks rise from the bottom edge with the label beyond their tip. With y0 = 0, height
            // 40, a tick of 10 and a labelOffset of 10, the line runs from 40 to 30 and the label
            // sits at 20.
            case 0:
                x1 = p, y1 = y0 + height, x2 = p, y2 = y0 + height - tl;
                lx = p, ly = y2 - labelOffset;
                break;
            default:
                x1 = p, y1 = y0, x2 = p, y2 = y0 + tl;
                lx = p, ly = y2 + labelOffset;
                break;
        }
        graphics->DrawLine(pen, x1, y1, x2, y2);
        if (font) graphics->DrawString(FormatGaugeNumber(value), font, brush, lx, ly, format);
    });
}

void TickerTapeComponent::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY,
                               const CollectionList& collections, bool useCapturedValues) {
    // The || binds tighter than the ?:, so either condition alone selects the captured value.
    const double v = collections.empty() || useCapturedValues ? capturedValue : InputValue(0, collections);
    const double s = ShownValue(v);
    const float x0 = offsetX + X, y0 = offsetY + Y;
    // Minor ticks go first, so that major ticks cover them where both fall on the same position.
    if (minorTicks) DrawTape(graphics, x0, y0, *minorTicks, false, s);
    if (majorTicks) DrawTape(graphics, x0, y0, *majorTicks, true, s);
    const PenPtr pen = DrawingPenOf(valueLinePen);
    // The line stays at the middle of the tape and starts from the same edge as the ticks; only
    // the scale moves.
    switch (orientationIndex) {
        case 0:
            graphics->DrawLine(pen, x0 + width / 2, y0 + height, x0 + width / 2, y0 + height - valueLineLength);
            break;
        case 1: graphics->DrawLine(pen, x0 + width / 2, y0, x0 + width / 2, y0 + valueLineLength); break;
        case 2:
            graphics->DrawLine(pen, x0 + width, y0 + height / 2, x0 + width - valueLineLength, y0 + height / 2);
            break;
        case 3: graphics->DrawLine(pen, x0, y0 + height / 2, x0 + valueLineLength, y0 + height / 2); break;
        default: break;
    }
    Component::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
}

void TickerTapeComponent::SetDefaults() {
    ComponentWithInputs::SetDefaults();
    SetOrientation(kTapeOrientations[0]);
    reverse = false;
    minValue = -100;
    maxValue = 100;
    loop = false;
    length = 200;
    spacing = 25;
    minorTicks = std::make_shared<AnalogTickSettings>();
    minorTicks->SetValues(5, 5, 1, 255, 255, 255, 255);
    majorTicks = std::make_shared<AnalogTickSettings>();
    majorTicks->SetValues(10, 10, 1, 255, 255, 255, 255);
    labelOffset = 10;
    textSettings = std::make_shared<GaugeTextSettings>();
    textSettings->SetValues(false, -1, -1, "Arial", 8, false, Horizontal, TextAlignment::Center,
                            TextVerticalAlignment::Center, 255, 255, 255, 255);
    valueLineLength = 30;
    valueLinePen = PenSettings::Make(1, Color{127, 0, 0, 0});
    // Until CaptureValues runs, a draw without collections shows this zero.
    capturedValue = 0;
}

void TickerTapeComponent::SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) {
    Component::SetBounds(bounds, xScale, yScale, sizeScale);
    const bool vertical = orientationIndex >= 2;
    // Lengths along the tape and across it scale separately. For a vertical tape with xScale 2 and
    // yScale 3, a length of 200 becomes 600 and a value line of 30 becomes 60.
    const double along = vertical ? yScale : xScale, across = vertical ? xScale : yScale;
    length = scaledTapeLength(length, along);
    // Spacing grows with length while tickUnit stays, so the visible range is kept: doubling 200
    // and 25 to 400 and 50 gives 0.2 units per pixel, still 80 units, once Configure has run.
    spacing = scaledTapeLength(spacing, along);
    labelOffset = scaledTapeLength(labelOffset, across);
    valueLineLength = scaledTapeLength(valueLineLength, across);
    for (AnalogTickSettings* ticks : {minorTicks.get(), majorTicks.get()}) {
        if (!ticks) continue;
        ticks->tickLength = ScaledGaugeLength(ticks->tickLength, across);
        if (ticks->tickPen) ticks->tickPen->penWidth = ScaledGaugeLength(ticks->tickPen->penWidth, across);
    }
    if (valueLinePen) valueLinePen->penWidth = ScaledGaugeLength(valueLinePen->penWidth, across);
    if (textSettings) textSettings->Scale(xScale, yScale, sizeScale);
}

}  // namespace Kinetrax

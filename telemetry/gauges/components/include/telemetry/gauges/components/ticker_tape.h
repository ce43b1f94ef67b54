#pragma once
// A value on a scale that slides past a fixed value line: minor and major
// ticks, numbers at the major ones, horizontal or vertical, optionally
// reversed or wrapping around its range. Not thread-safe.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "telemetry/gauges/components/analog_components.h"

namespace Kinetrax {

// A number as "%g" writes it: six significant digits, no trailing zeros.
std::string FormatGaugeNumber(double value);
bool IsNaNValue(double value);

class TickerTapeComponent : public ComponentWithInputs {
public:
    std::string GetTypeName() const override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    ComponentPtr CreateInstance() const override;
    const std::vector<std::string>& GetInputNames() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                   const std::string& language) override;
    void CaptureValues(int64_t context, const CollectionList& collections) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    void SetOrientation(const std::string& word);
    // The value in the middle of the tape for an input value.
    double ShownValue(double v) const;
    // Calls tick(position along the tape, value) for each tick of a record.
    template <typename Tick>
    void WalkTape(float x0, float y0, const AnalogTickSettings& ticks, double shown, Tick tick) const;
    void DrawTape(const GraphicsPtr& graphics, float x0, float y0, const AnalogTickSettings& ticks, bool withLabels,
                  double shownValue);

    std::string orientation;
    int orientationIndex = -1;
    bool reverse = false;
    double minValue = -1;
    double maxValue = -1;
    bool loop = false;
    float length = -1;
    float spacing = -1;
    std::shared_ptr<AnalogTickSettings> minorTicks;
    std::shared_ptr<AnalogTickSettings> majorTicks;
    float labelOffset = -1;
    std::shared_ptr<GaugeTextSettings> textSettings;
    float valueLineLength = -1;
    std::shared_ptr<PenSettings> valueLinePen;
    double capturedValue = 0;
    float labelWidth = 0;
    float labelHeight = 0;
    double unitsPerPixel = 0;
};

template <typename Tick>
void TickerTapeComponent::WalkTape(float x0, float y0, const AnalogTickSettings& ticks, double shown,
                                   Tick tick) const {
    if (!majorTicks) return;
    const double u = ticks.tickUnit;
    const double start = shown - double(float(length * 0.5f)) * unitsPerPixel;
    const double first = u * std::ceil(start / u);
    float h = float((first - start) / unitsPerPixel);
    const float step = &ticks == majorTicks.get() ? spacing : spacing * float(u / majorTicks->tickUnit);
    // A step that is not positive and finite would never reach the far edge.
    if (!(step > 0) || !std::isfinite(step)) return;
    double value = first - u;
    const bool vertical = orientationIndex == 2 || orientationIndex == 3;
    const float a = vertical ? y0 + labelHeight / 2 : x0 + labelWidth / 2;
    const float b = a + length;
    // At most 10,000 ticks: a spacing read from a file can be so small against
    // the length that the walk would hold the frame, or stop advancing h.
    for (int turn = 0; turn < 10000 && h <= length; ++turn, h += step) {
        value += u;
        if (loop) {
            value = WrapAnalogValue(value, minValue, maxValue);
        } else if (value < minValue || value > maxValue) {
            continue;
        }
        const float p = vertical ? (reverse ? a + h : b - h) : (reverse ? b - h : a + h);
        tick(p, value);
    }
}

}  // namespace Kinetrax

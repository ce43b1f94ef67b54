#pragma once
// A line or area chart of one input against time or distance over a window
// of rows (the current lap, the fastest lap or all rows), with grid, axis and
// tick labels and a marker of the current position. Not thread-safe.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/gauges/components/axis_scales.h"
#include "telemetry/gauges/components/color_settings.h"
#include "telemetry/gauges/components/component_with_inputs.h"

namespace Kinetrax {

class GaugeTextSettings;

// What each draw works out before drawing the curve.
struct ChartLayout {
    double yMin = 0, yMax = 0, yMajorStep = 0, yMinorStep = 0, yFirstTick = 0, yLastTick = 10;
    double xMajorStep = 0, xMinorStep = 0, xFirstTick = 0, xLastTick = 0, xMin = 0, xMax = 10;
    // The units CalcTimeStep chose for the two steps; a time axis only.
    TimeUnit xMajorUnit = TimeUnit::Second, xMinorUnit = TimeUnit::Second;
    float leftMargin = 0, rightMargin = 0, bottomMargin = 0, topMargin = 0;
    float xAxisLabelHeight = 0, xUnitLabelHeight = 0, yAxisLabelWidth = 0, yUnitLabelWidth = 0;
    std::string yLabelFormat, xLabelFormat;
    int firstRow = 0, lastRow = 0;
    double xOffset = 0, xSpan = 10;
};

// Calls visit(t) for first, first + step, ... while t <= last; a step that is
// not positive and finite visits nothing, and a walk stops after 10,000 values.
template <typename Visit>
void WalkChartTicks(double first, double last, double step, Visit visit) {
    if (!(step > 0) || !(step < 1e308)) return;
    double t = first;
    for (int turn = 0; turn < 10000 && t <= last; ++turn, t += step) visit(t);
}

// "%.3f" up to 0.1, "%.2f" up to 1, "%.1f" up to 10, else "%.0f".
const char* ChartLabelFormat(double span);
// Seconds as "hh:mm:ss" of whole milliseconds.
std::string ChartTimeLabel(double seconds);

class ChartComponent : public ComponentWithInputs {
public:
    ChartComponent();
    std::string GetTypeName() const override;
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    ComponentPtr CreateInstance() const override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                   const std::string& language) override;
    void Draw(const GraphicsPtr& graphics, float offsetX, float offsetY, const CollectionList& collections,
              bool useCapturedValues) override;
    void SetDefaults() override;
    void SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) override;
    std::string GetElementName() const override;
    std::string GetDescription() const override;
    const std::vector<std::string>& GetInputNames() const override;
    // Fills the layout and draws everything but the curve and the marker.
    void LayoutAndDrawFrame(const GraphicsPtr& graphics, float x0, float y0, const CollectionList& collections,
                            double currentX, ChartLayout& layout);
    // The curve's vertices of the last draw, in drawing coordinates.
    const std::vector<PointF>& LastCurve() const { return m_curve; }

    bool showAllLaps = true;
    std::shared_ptr<ColorSettings> background;
    std::shared_ptr<PenSettings> line;
    std::vector<std::shared_ptr<ColorSettings>> extraLines;
    bool fillChart = true;
    std::shared_ptr<ColorSettings> fill;
    bool showAxisLines = true;
    std::shared_ptr<PenSettings> axis;
    std::string xAxisType = "Time (Seconds)";
    bool xScaleAuto = true;
    double xUnitsBackward = 0;
    double xUnitsForward = 0;
    bool xAxisShowLabel = true;
    std::shared_ptr<GaugeTextSettings> xAxisLabelStyle;
    std::string xAxisLabel;
    bool xAxisShowUnits = true;
    std::shared_ptr<GaugeTextSettings> xAxisUnit;
    std::shared_ptr<PenSettings> xMajorUnitLine, xMinorUnitLine;
    bool useCurrentValueImage = false;
    std::string currentValueImageSrc;
    float currentValueImageTransparency = 1;
    float currentValueImageWidth = 0, currentValueImageHeight = 0;
    float currentValueImageOffsetX = 0, currentValueImageOffsetY = 0;
    float currentDotRadius = 0;
    std::shared_ptr<ColorSettings> currentDot;
    bool showCurrentLine = true;
    std::shared_ptr<PenSettings> currentLine;
    bool yAxisOnRight = false;
    bool yAxisShowLabel = true;
    std::shared_ptr<GaugeTextSettings> yAxisLabelStyle;
    std::string yAxisLabel;
    bool yAxisShowUnits = true;
    std::shared_ptr<GaugeTextSettings> yAxisUnit;
    std::shared_ptr<PenSettings> yMajorUnitLine, yMinorUnitLine;
    bool yScaleAuto = true;
    double yScaleMin = 0, yScaleMax = 0;

    std::vector<Color> lineColorStops;
    ImagePtr currentValueBitmap;
    ImageAttributesPtr currentValueImageAttributes;
    int xColumn = -1;
    bool xAxisIsTime = true;

private:
    std::string xTickText(const ChartLayout& layout, double t) const;
    std::vector<PointF> m_curve;
};

}  // namespace Kinetrax

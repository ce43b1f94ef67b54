/*
 * Draws a chart of one telemetry value against time or distance, with grid, labels, optional fill
 * and a marker at the current position. Configure binds the input, finds the x column and prepares
 * colours and the marker picture, so it must run before Draw. Draw works out the current x and
 * passes a fresh ChartLayout to LayoutAndDrawFrame, which chooses ranges, ticks and margins and
 * paints the background, grid and labels. Draw then places the curve, axis lines and marker with
 * that same layout, so both methods must map data to pixels alike.
 */
#include "telemetry/gauges/components/chart.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>

#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/string_helper.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/data/xml_helpers.h"
#include "telemetry/gauges/components/axis_scales.h"
#include "telemetry/gauges/components/engine_boundary.h"
#include "telemetry/gauges/components/gauge_text_settings.h"

namespace Kinetrax {

namespace {

constexpr char kChart[] = "ChartComponent";
constexpr char kTimeAxis[] = "Time (Seconds)";
// Links an axis name, as stored in the settings, to the data type whose column supplies the x
// values. A null dataType marks the time axis, which uses the collection's time column instead.
struct ChartAxisKind {
    const char* name;
    const char* dataType;
};
const ChartAxisKind kChartAxisKinds[] = {{kTimeAxis, nullptr},
                                         {"Distance (Miles)", "DistanceMiles"},
                                         {"Distance (Kilometers)", "DistanceKilometers"},
                                         {"Distance (Feet)", "DistanceFeet"},
                                         {"Distance (Meters)", "DistanceMeters"}};

// Compares without regard to case. The casts matter because std::tolower is undefined for negative
// char values other than EOF, which non-ASCII text can produce.
bool sameWords(const std::string& a, const char* b) {
    const size_t n = std::char_traits<char>::length(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Infinite, NaN and the largest finite value read as 0.
double plainOrZero(double v) { return std::isfinite(v) && std::fabs(v) != DBL_MAX ? v : 0; }

// Gives 0 for a column that was not found (negative) and for NaN or infinite cells, so one bad
// cell cannot make a curve point unusable.
double rowValue(TelemetryCollection& c, int row, int column) {
    if (column < 0) return 0;
    const double v = c.GetValue(row, column);
    return std::isfinite(v) ? v : 0;
}

// Copies the object behind the pointer and keeps null as null, so optional settings can be copied
// without a test at each call.
template <typename T>
std::shared_ptr<T> cloneOf(const std::shared_ptr<T>& p) {
    return p ? p->Clone() : nullptr;
}


// Builds a new style on each call. SetBounds scales styles in place, so two labels sharing one
// object would be scaled twice.
std::shared_ptr<GaugeTextSettings> chartText(float size, bool bold, TextDirection direction, TextAlignment align) {
    auto t = std::make_shared<GaugeTextSettings>();
    t->SetValues(false, -1, -1, "Arial", size, bold, direction, align, TextVerticalAlignment::Center, 255, 0, 0, 0);
    return t;
}


// A missing style or font measures as zero, so the layout reserves no room for text that
// drawChartText will skip for the same reason.
SizeF measureChartText(const GraphicsPtr& g, const std::shared_ptr<GaugeTextSettings>& style, const std::string& text) {
    if (!style || !style->GetFont()) return SizeF{};
    return g->MeasureString(text, style->GetFont(), 10000, style->CreateStringFormat());
}

void drawChartText(const GraphicsPtr& g, const std::shared_ptr<GaugeTextSettings>& style, const std::string& text,
                   float x, float y) {
    if (style && style->GetFont())
        g->DrawString(text, style->GetFont(), style->CreateBrush(), x, y, style->CreateStringFormat());
}

}  // namespace

// Chooses the decimals from the width of the axis range so that neighbouring ticks stay
// distinguishable. The limits are inclusive: a span of 10 still gets one decimal, while 100 gets
// none. Callers pass an absolute value, because a negative span would land in the first case.
const char* ChartLabelFormat(double span) {
    if (span <= 0.1) return "%.3f";
    if (span <= 1) return "%.2f";
    if (span <= 10) return "%.1f";
    return "%.0f";
}

// Cuts off fractions instead of rounding: 3725.9 becomes 3725 whole seconds and so "01:02:05".
// Hours are not wrapped at a day, so 90000 gives "25:00:00". Negative input would put minus signs
// inside the parts, as % keeps the sign.
std::string ChartTimeLabel(double seconds) {
    const long long whole = (long long)std::trunc(seconds);
    const long long totalMs = whole * 1000 + (long long)std::trunc((seconds - std::trunc(seconds)) * 1000);
    const long long totalSeconds = totalMs / 1000;
    return StringHelper::Format("%02d:%02d:%02d", int(totalSeconds / 3600), int(totalSeconds / 60 % 60),
                                int(totalSeconds % 60));
}

ChartComponent::ChartComponent() = default;

std::string ChartComponent::GetTypeName() const { return CatalogueTypeName(kChart); }
std::string ChartComponent::GetElementName() const { return kChart; }
std::string ChartComponent::GetDescription() const { return CatalogueDescription(kChart); }
ComponentPtr ChartComponent::CreateInstance() const { return std::make_shared<ChartComponent>(); }

const std::vector<std::string>& ChartComponent::GetInputNames() const { return ValueInputNames(); }

// Optional attributes fall back to the same values that SetDefaults uses, so the two should be
// changed together.
void ChartComponent::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& e) {
    ComponentWithInputs::LoadFromXml(gaugeFolder, e);
    width = GetRequiredFloatAttribute(e, "width");
    height = GetRequiredFloatAttribute(e, "height");
    showAllLaps = GetRequiredBoolAttribute(e, "showAllLaps");
    background = ColorSettings::Read(e, "background");
    line = PenSettings::Create(e, "line");
    extraLines.clear();
    // Extra colours are numbered from 2, as plain "line" is the main pen. The loop has no other
    // exit than an exception, so it depends on ColorSettings::Read throwing at the first absent
    // number: with line2 and line3 present, line4 ends it with two entries. Anything after a gap
    // in the numbering is not read.
    for (int n = 2;; ++n) {
        try {
            extraLines.push_back(ColorSettings::Read(e, "line" + std::to_string(n)));
        } catch (const std::exception&) {
            break;
        }
    }
    fillChart = GetRequiredBoolAttribute(e, "fillChart");
    fill = ColorSettings::Read(e, "fill");
    showAxisLines = GetRequiredBoolAttribute(e, "showAxisLines");
    axis = PenSettings::Create(e, "axis");
    xAxisType = GetOptionalStringAttribute(e, "xAxisType", kTimeAxis);
    xScaleAuto = GetOptionalBoolAttribute(e, "xScaleAuto", true);
    xUnitsBackward = GetOptionalDoubleAttribute(e, "xUnitsBackward", 60);
    xUnitsForward = GetOptionalDoubleAttribute(e, "xUnitsForward", 10);
    xAxisShowLabel = GetRequiredBoolAttribute(e, "xAxisShowLabel");
    xAxisLabelStyle = std::make_shared<GaugeTextSettings>(e, false, "xAxisLabel");
    xAxisLabel = GetRequiredStringAttribute(e, "xAxisLabel");
    xAxisShowUnits = GetRequiredBoolAttribute(e, "xAxisShowUnits");
    xAxisUnit = std::make_shared<GaugeTextSettings>(e, false, "xAxisUnit");
    xMajorUnitLine = PenSettings::Create(e, "xMajorUnitLine");
    xMinorUnitLine = PenSettings::Create(e, "xMinorUnitLine");
    useCurrentValueImage = GetOptionalBoolAttribute(e, "useCurrentValueImage", false);
    currentValueImageSrc = GetOptionalStringAttribute(e, "currentValueImageSrc", "");
    currentValueImageTransparency = GetOptionalFloatAttribute(e, "currentValueImageTransparency", 1);
    currentValueImageWidth = GetOptionalFloatAttribute(e, "currentValueImageWidth", 0);
    currentValueImageHeight = GetOptionalFloatAttribute(e, "currentValueImageHeight", 0);
    currentValueImageOffsetX = GetOptionalFloatAttribute(e, "currentValueImageOffsetX", 0);
    currentValueImageOffsetY = GetOptionalFloatAttribute(e, "currentValueImageOffsetY", 0);
    currentDotRadius = GetRequiredFloatAttribute(e, "currentDotRadius");
    currentDot = ColorSettings::Read(e, "currentDot");
    showCurrentLine = GetRequiredBoolAttribute(e, "showCurrentLine");
    currentLine = PenSettings::Create(e, "currentLine");
    yAxisOnRight = GetOptionalBoolAttribute(e, "yAxisOnRight", false);
    yAxisShowLabel = GetRequiredBoolAttribute(e, "yAxisShowLabel");
    yAxisLabelStyle = std::make_shared<GaugeTextSettings>(e, false, "yAxisLabel");
    yAxisLabel = GetRequiredStringAttribute(e, "yAxisLabel");
    yAxisShowUnits = GetRequiredBoolAttribute(e, "yAxisShowUnits");
    yAxisUnit = std::make_shared<GaugeTextSettings>(e, false, "yAxisUnit");
    yMajorUnitLine = PenSettings::Create(e, "yMajorUnitLine");
    yMinorUnitLine = PenSettings::Create(e, "yMinorUnitLine");
    yScaleAuto = GetRequiredBoolAttribute(e, "yScaleAuto");
    yScaleMin = GetRequiredDoubleAttribute(e, "yScaleMin");
    yScaleMax = GetRequiredDoubleAttribute(e, "yScaleMax");
    // Stores the table's own spelling, because Configure compares names exactly. An unknown name
    // turns into the time axis.
    std::string matched = kTimeAxis;
    for (const ChartAxisKind& kind : kChartAxisKinds)
        if (sameWords(xAxisType, kind.name)) matched = kind.name;
    xAxisType = matched;
}

// Uses the same attribute names as LoadFromXml. Settings objects that are null are left out
// instead of being written as empty values.
void ChartComponent::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& d, pugi::xml_node& e) {
    ComponentWithInputs::SaveToXml(gaugeFolder, d, e);
    SetFloatAttribute(d, e, "width", width);
    SetFloatAttribute(d, e, "height", height);
    SetBoolAttribute(d, e, "showAllLaps", showAllLaps);
    if (background) background->Write(d, e, "background");
    if (line) line->Write(d, e, "line");
    // Index 0 is written as "line2", matching the numbering that loading expects.
    for (size_t i = 0; i < extraLines.size(); ++i)
        if (extraLines[i]) extraLines[i]->Write(d, e, "line" + std::to_string(i + 2));
    SetBoolAttribute(d, e, "fillChart", fillChart);
    if (fill) fill->Write(d, e, "fill");
    SetBoolAttribute(d, e, "showAxisLines", showAxisLines);
    if (axis) axis->Write(d, e, "axis");
    SetStringAttribute(d, e, "xAxisType", xAxisType);
    SetBoolAttribute(d, e, "xScaleAuto", xScaleAuto);
    SetDoubleAttribute(d, e, "xUnitsBackward", xUnitsBackward);
    SetDoubleAttribute(d, e, "xUnitsForward", xUnitsForward);
    SetBoolAttribute(d, e, "xAxisShowLabel", xAxisShowLabel);
    if (xAxisLabelStyle) xAxisLabelStyle->SaveToXml(d, e, "xAxisLabel");
    SetStringAttribute(d, e, "xAxisLabel", xAxisLabel);
    SetBoolAttribute(d, e, "xAxisShowUnits", xAxisShowUnits);
    if (xAxisUnit) xAxisUnit->SaveToXml(d, e, "xAxisUnit");
    if (xMajorUnitLine) xMajorUnitLine->Write(d, e, "xMajorUnitLine");
    if (xMinorUnitLine) xMinorUnitLine->Write(d, e, "xMinorUnitLine");
    SetBoolAttribute(d, e, "useCurrentValueImage", useCurrentValueImage);
    SetStringAttribute(d, e, "currentValueImageSrc", currentValueImageSrc);
    SetFloatAttribute(d, e, "currentValueImageTransparency", currentValueImageTransparency);
    SetFloatAttribute(d, e, "currentValueImageWidth", currentValueImageWidth);
    SetFloatAttribute(d, e, "currentValueImageHeight", currentValueImageHeight);
    SetFloatAttribute(d, e, "currentValueImageOffsetX", currentValueImageOffsetX);
    SetFloatAttribute(d, e, "currentValueImageOffsetY", currentValueImageOffsetY);
    SetFloatAttribute(d, e, "currentDotRadius", currentDotRadius);
    if (currentDot) currentDot->Write(d, e, "currentDot");
    SetBoolAttribute(d, e, "showCurrentLine", showCurrentLine);
    if (currentLine) currentLine->Write(d, e, "currentLine");
    SetBoolAttribute(d, e, "yAxisOnRight", yAxisOnRight);
    SetBoolAttribute(d, e, "yAxisShowLabel", yAxisShowLabel);
    if (yAxisLabelStyle) yAxisLabelStyle->SaveToXml(d, e, "yAxisLabel");
    SetStringAttribute(d, e, "yAxisLabel", yAxisLabel);
    SetBoolAttribute(d, e, "yAxisShowUnits", yAxisShowUnits);
    if (yAxisUnit) yAxisUnit->SaveToXml(d, e, "yAxisUnit");
    if (yMajorUnitLine) yMajorUnitLine->Write(d, e, "yMajorUnitLine");
    if (yMinorUnitLine) yMinorUnitLine->Write(d, e, "yMinorUnitLine");
    SetBoolAttribute(d, e, "yScaleAuto", yScaleAuto);
    SetDoubleAttribute(d, e, "yScaleMin", yScaleMin);
    SetDoubleAttribute(d, e, "yScaleMax", yScaleMax);
}

// Clones each settings object, since Configure and SetBounds alter them in place and would
// otherwise affect both charts. What Configure derives (the x column, colour stops and marker
// bitmap) is not copied, so the new chart must be configured before it is drawn. The source must
// be a ChartComponent, as the cast is unchecked.
void ChartComponent::CopyFrom(const Component& source) {
    const auto& s = static_cast<const ChartComponent&>(source);
    width = s.width;
    height = s.height;
    showAllLaps = s.showAllLaps;
    background = cloneOf(s.background);
    line = cloneOf(s.line);
    extraLines.clear();
    for (const auto& c : s.extraLines) extraLines.push_back(cloneOf(c));
    fillChart = s.fillChart;
    fill = cloneOf(s.fill);
    showAxisLines = s.showAxisLines;
    axis = cloneOf(s.axis);
    xAxisType = s.xAxisType;
    xScaleAuto = s.xScaleAuto;
    xUnitsBackward = s.xUnitsBackward;
    xUnitsForward = s.xUnitsForward;
    xAxisShowLabel = s.xAxisShowLabel;
    xAxisLabelStyle = cloneOf(s.xAxisLabelStyle);
    xAxisLabel = s.xAxisLabel;
    xAxisShowUnits = s.xAxisShowUnits;
    xAxisUnit = cloneOf(s.xAxisUnit);
    xMajorUnitLine = cloneOf(s.xMajorUnitLine);
    xMinorUnitLine = cloneOf(s.xMinorUnitLine);
    useCurrentValueImage = s.useCurrentValueImage;
    currentValueImageSrc = s.currentValueImageSrc;
    currentValueImageTransparency = s.currentValueImageTransparency;
    currentValueImageWidth = s.currentValueImageWidth;
    currentValueImageHeight = s.currentValueImageHeight;
    currentValueImageOffsetX = s.currentValueImageOffsetX;
    currentValueImageOffsetY = s.currentValueImageOffsetY;
    currentDotRadius = s.currentDotRadius;
    currentDot = cloneOf(s.currentDot);
    showCurrentLine = s.showCurrentLine;
    currentLine = cloneOf(s.currentLine);
    yAxisOnRight = s.yAxisOnRight;
    yAxisShowLabel = s.yAxisShowLabel;
    yAxisLabelStyle = cloneOf(s.yAxisLabelStyle);
    yAxisLabel = s.yAxisLabel;
    yAxisShowUnits = s.yAxisShowUnits;
    yAxisUnit = cloneOf(s.yAxisUnit);
    yMajorUnitLine = cloneOf(s.yMajorUnitLine);
    yMinorUnitLine = cloneOf(s.yMinorUnitLine);
    yScaleAuto = s.yScaleAuto;
    yScaleMin = s.yScaleMin;
    yScaleMax = s.yScaleMax;
    ComponentWithInputs::CopyFrom(source);
}

void ChartComponent::Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                               const std::string& language) {
    // The inputs are bound first, before GetFirstInputCollection is asked below for the table that
    // supplies the x column.
    BindInputs(gaugeInputs, collections);
    // The braces copy only the pointers, so the calls still reach the chart's own colour objects.
    for (const auto& c : {background, fill, currentDot})
        if (c) c->Configure(opacity);
    for (const auto& p : {line, axis, xMajorUnitLine, xMinorUnitLine, yMajorUnitLine, yMinorUnitLine, currentLine})
        if (p && p->color) p->color->Configure(opacity);
    for (const auto& t : {xAxisLabelStyle, xAxisUnit, yAxisLabelStyle, yAxisUnit})
        if (t) t->Configure(opacity, language);
    // An empty list tells Draw to use the plain pen. With extra colours the main line colour comes
    // first: a main line plus two extras gives three stops. The list is rebuilt each time, as
    // repeated calls would otherwise pile up stops. Each colour is configured before it is read so
    // that the opacity is included.
    lineColorStops.clear();
    if (!extraLines.empty()) {
        lineColorStops.push_back(line && line->color ? line->color->DrawingColor() : Color{});
        for (const auto& c : extraLines) {
            if (!c) continue;
            c->Configure(opacity);
            lineColorStops.push_back(c->DrawingColor());
        }
    }
    // Dropped before the test below, so that a chart whose picture was switched off does not keep
    // the old one.
    currentValueBitmap.reset();
    currentValueImageAttributes.reset();
    if (useCurrentValueImage && !currentValueImageSrc.empty()) {
        currentValueImageAttributes = CreateOpacityAttributes(opacity * currentValueImageTransparency);
        ImagePtr picture;
        try {
            LoadImage(picture, GetGaugeDirectory(), currentValueImageSrc);
        } catch (const std::exception&) {
            // An empty name makes Draw use the dot instead, so a picture that cannot be loaded
            // still leaves a visible marker.
            currentValueImageSrc.clear();
        }
        if (!currentValueImageSrc.empty()) {
            currentValueBitmap = CreateBitmap(int(std::ceil(currentValueImageWidth)),
                                              int(std::ceil(currentValueImageHeight)), 0);
            if (!currentValueBitmap) {
                LogMessage("Error creating Bitmap.");
                return;
            }
            currentValueBitmap->SetResolution(96, 96);
            if (picture)
                CreateGraphics(currentValueBitmap)
                    ->DrawImage(picture, 0, 0, currentValueImageWidth, currentValueImageHeight,
                                CreateImageAttributes(1));
        }
    }
    // A column of -1 means none was found; rowValue then reads each x as 0.
    xColumn = -1;
    xAxisIsTime = false;
    const std::shared_ptr<TelemetryCollection> c = GetFirstInputCollection(collections);
    if (c) {
        const char* type = nullptr;
        // The type stays null for the time axis, whose table entry has none, and that selects the
        // time column below.
        for (const ChartAxisKind& kind : kChartAxisKinds)
            if (xAxisType == kind.name) type = kind.dataType;
        if (type) {
            xColumn = c->GetMappedColumn(DataProfileManager::GetInstance().GetSpecialDataType(type), true);
        } else {
            xAxisIsTime = true;
            xColumn = c->GetTimeColumnIndex();
        }
    } else {
        // Without data the axis kind is still settled, so that the empty chart labels its ticks in
        // the right style.
        xAxisIsTime = xAxisType == kTimeAxis;
    }
    Component::Configure(opacity, gaugeInputs, collections, language);
}

// For a distance axis the format comes from the layout, where it is set together with the x ticks,
// so this must not be called before that step.
std::string ChartComponent::xTickText(const ChartLayout& layout, double t) const {
    if (xAxisIsTime) return ChartTimeLabel(t);
    return StringHelper::Format(layout.xLabelFormat.c_str(), t);
}

// Fills L in numbered steps and paints everything that lies beneath the curve. The steps build on
// each other: ranges give ticks, ticks give label texts, texts give margins, and margins give the
// plot area. L has to arrive fresh, because some label sizes are written only when their label is
// shown. The x values are relative to the first row of the window, while currentX comes in as an
// absolute value.
void ChartComponent::LayoutAndDrawFrame(const GraphicsPtr& graphics, float x0, float y0,
                                        const CollectionList& collections, double currentX, ChartLayout& L) {
    const std::shared_ptr<TelemetryCollection> c = GetFirstInputCollection(collections);
    // The column is -1 when there is no bound input to read. The scale then keeps its no-data
    // range, and Draw reads the values as 0.
    const int valueColumn = collections.empty() || inputs.empty() || !inputs[0] ? -1 : inputs[0]->column;
    const bool fastest = !inputs.empty() && inputs[0] && inputs[0]->fromFastestLapSamePos;
    // 1-2: the y range.
    L.yMajorStep = L.yMinorStep = 0;
    L.yFirstTick = 0;
    L.yLastTick = 10;
    if (yScaleAuto) {
        double lo = 0, hi = 10;
        if (c && valueColumn >= 0) {
            // Through DataExtremes: a column end that is NaN or infinite takes
            // the other end (or the no-data range when both are), so the
            // chart still draws; such an end would make every point NaN.
            const AutoRange data = DataExtremes(c->GetMinimum(valueColumn), c->GetMaximum(valueColumn), lo, hi);
            lo = data.min, hi = data.max;
        }
        // The scale's own limits replace the data's, so the y range starts and ends on the first
        // and last tick.
        const LinearScale s = PickLinearScale(lo, hi, true, true, 7);
        L.yMin = s.min, L.yMax = s.max, L.yMajorStep = s.majorStep, L.yMinorStep = s.minorStep;
        L.yFirstTick = L.yMin;
        L.yLastTick = L.yMax;
    } else {
        // Fixed limits are used as given. Only the tick ends are cleaned, since an infinite or NaN
        // end would give no usable step size. The minor step is derived from the major one, so the
        // major step has to come first.
        L.yMin = yScaleMin;
        L.yMax = yScaleMax;
        L.yFirstTick = plainOrZero(yScaleMin);
        L.yLastTick = plainOrZero(yScaleMax);
        L.yMajorStep = CalcStepSize(L.yLastTick - L.yFirstTick, 7);
        L.yMinorStep = CalcStepSize(L.yMajorStep, 5);
    }
    // The absolute value keeps reversed limits from being taken for a tiny span: 100 down to 0
    // formats like 0 to 100.
    L.yLabelFormat = ChartLabelFormat(std::fabs(L.yMax - L.yMin));
    // 3: the window of rows and the x range.
    L.xMin = 0, L.xMax = 10, L.xOffset = 0, L.xSpan = 10, L.firstRow = 0, L.lastRow = 0;
    if (c) {
        const int rows = c->GetRowCount();
        const std::vector<int>& laps = c->GetLapOffsets();
        const int current = c->GetCurrentRow();
        // The default is the whole table; the branches below narrow it to one lap or to the part
        // before or after the laps. With offsets from 100 to 1100 in 1500 rows, current row 50
        // selects rows 0 to 100, and row 1200 selects 1100 to 1499.
        L.lastRow = rows - 1;
        // Until laps are detected the offsets are empty: the window then
        // takes every row instead of reading past the list, and the rows are
        // kept inside the table below so that an empty collection reads none.
        if (showAllLaps || laps.size() < 2) {
            L.firstRow = 0;
        } else if (fastest) {
            const int lap = c->GetFastestLap();
            L.firstRow = c->GetLapOffset(lap);
            L.lastRow = c->GetLapOffset(lap + 1);
        } else if (current < laps.front()) {
            L.lastRow = laps.front();
        } else if (laps.back() < current) {
            L.firstRow = laps.back();
        } else {
            // The lap number is raised to at least 0 before it is used as an index. The window
            // ends on the next lap's offset, so the curve reaches the point where that lap begins.
            const int lap = std::max(0, c->GetCurrentLap());
            L.firstRow = c->GetLapOffset(lap);
            L.lastRow = c->GetLapOffset(lap + 1);
        }
        // The first row is limited before the last, because the last is then held at or above it.
        // A lap ending at offset 500 in a table of 500 rows stops at row 499.
        L.firstRow = std::max(0, std::min(L.firstRow, rows - 1));
        L.lastRow = std::max(L.firstRow, std::min(L.lastRow, rows - 1));
        if (xColumn >= 0 && rows > 0) {
            // Measuring from the first row makes each window start at 0. A lap running from 120 to
            // 215 seconds gets an offset of 120 and a span of 95.
            L.xOffset = rowValue(*c, L.firstRow, xColumn);
            L.xSpan = rowValue(*c, L.lastRow, xColumn) - L.xOffset;
            if (xScaleAuto) {
                L.xMin = 0;
                L.xMax = L.xSpan;
            } else {
                // The fixed-width window follows the current position. With currentX 150, 60 back,
                // 10 forward and an offset of 120, it runs from -30 to 40; the negative part lies
                // before the window's first row.
                L.xMin = currentX - xUnitsBackward - L.xOffset;
                L.xMax = currentX + xUnitsForward - L.xOffset;
            }
            // An empty range, as from a single row, is widened to 1 because the pixel formulas
            // divide by xMax - xMin.
            if (L.xMin == L.xMax) L.xMax = L.xMin + 1;
        }
    }
    // 4: x ticks.
    if (xAxisIsTime) {
        // CalcTimeStep is given its span in days, hence the division by 86400 seconds. Its steps
        // come back as a count and a unit, and are turned into seconds below to match the x
        // values.
        const double a = plainOrZero(L.xMin / 86400), b = plainOrZero(L.xMax / 86400);
        const TimeStep t = CalcTimeStep(b - a, 7);
        L.xMajorUnit = t.majorUnit;
        L.xMinorUnit = t.minorUnit;
        L.xMajorStep = TimeUnitToSeconds(t.majorStep, t.majorUnit);
        L.xMinorStep = TimeUnitToSeconds(t.minorStep, t.minorUnit);
        // Time ticks are counted from the window's own left edge, so they move along with a window
        // that follows the current position.
        L.xFirstTick = L.xMin;
        L.xLastTick = L.xMax;
    } else {
        // Only the ticks take the scale's limits; xMin and xMax stay as they were, so the curve
        // keeps the full plot width. Ticks may then lie outside the range, which is why each tick
        // walk below tests for it.
        const LinearScale s = PickLinearScale(L.xMin, L.xMax, true, true, 7);
        L.xFirstTick = s.min, L.xLastTick = s.max, L.xMajorStep = s.majorStep, L.xMinorStep = s.minorStep;
        L.xLabelFormat = ChartLabelFormat(std::fabs(L.xFirstTick - L.xLastTick));
    }
    // 6: text sizes.
    float m = 0, h2 = 0;
    if (xAxisShowLabel || xAxisShowUnits || yAxisShowLabel || yAxisShowUnits) {
        // Text is measured on a throwaway one-pixel bitmap at 96 dpi, so the margins do not depend
        // on the resolution or transform of the surface being drawn on.
        const ImagePtr bitmap = CreateBitmap(1, 1, 0);
        if (!bitmap) {
            LogMessage("Error creating Bitmap.");
            return;
        }
        bitmap->SetResolution(96, 96);
        const GraphicsPtr g = CreateGraphics(bitmap);
        if (xAxisShowLabel) L.xAxisLabelHeight = measureChartText(g, xAxisLabelStyle, xAxisLabel).Height;
        if (xAxisShowUnits) {
            // Only the height is wanted, so one digit stands for all labels.
            L.xUnitLabelHeight = measureChartText(g, xAxisUnit, "1").Height;
            if (L.xMajorStep > 0) {
                double u = 0;
                // The walk leaves the last tick inside the range in u. If none is visible, the
                // label for 0 is measured.
                WalkChartTicks(L.xFirstTick, L.xLastTick, L.xMajorStep, [&](double t) {
                    if (t >= L.xMin && t <= L.xMax) u = t;
                });
                h2 = measureChartText(g, xAxisUnit, xTickText(L, u)).Width / 2;
            }
        }
        if (yAxisShowLabel) L.yAxisLabelWidth = measureChartText(g, yAxisLabelStyle, yAxisLabel).Width;
        if (yAxisShowUnits && L.yMajorStep > 0) {
            // The widest label sets the column width, and its height is taken along with it as m.
            WalkChartTicks(L.yFirstTick, L.yLastTick, L.yMajorStep, [&](double t) {
                if (t < L.yMin || t > L.yMax) return;
                const SizeF s = measureChartText(g, yAxisUnit, StringHelper::Format(L.yLabelFormat.c_str(), t));
                if (s.Width > L.yUnitLabelWidth) L.yUnitLabelWidth = s.Width, m = s.Height;
            });
        }
    }
    // 7: margins.
    const float a = showAxisLines && axis ? axis->penWidth / 2 : 0;
    float left = 0, right = 0, top = 0, bottom = m / 2;
    if (xAxisShowLabel) bottom = L.xAxisLabelHeight + m / 2;
    if (xAxisShowUnits) bottom += L.xUnitLabelHeight;
    // The title, tick labels and half the axis line stand side by side, so their widths add up: 20
    // + 30 + 1.5 gives 51.5. The conditional below is assigned to, so the sum goes to the side
    // that carries the y axis and the other side stays 0.
    float side = a + (yAxisShowLabel ? L.yAxisLabelWidth : 0) + (yAxisShowUnits ? L.yUnitLabelWidth : 0);
    (yAxisOnRight ? right : left) = side;
    if (yAxisShowUnits) top = m / 2;
    // Both sides get at least half an x label, because the first and last ticks can sit right on
    // the plot's edges.
    if (xAxisShowUnits) left = std::max(left, h2), right = std::max(right, h2);
    L.leftMargin = left, L.rightMargin = right, L.topMargin = top, L.bottomMargin = bottom;
    // Draw computes the plot size again from the stored margins, so the two formulas must stay the
    // same.
    const float plotW = width - left - right, plotH = height - top - bottom;
    // 8-9: background and grid.
    graphics->FillRectangle(CreateSolidBrush(background ? background->DrawingColor() : Color{}), x0, y0, width,
                            height);
    // Maps a tick linearly into the plot: with a width of 500 and a range of -30 to 40, the tick
    // at 5 lies 35/70 of the way, at 250. The range test keeps lines out of the margins, as no
    // clip is set here.
    const auto xLines = [&](double step, const std::shared_ptr<PenSettings>& pen) {
        const PenPtr p = DrawingPenOf(pen);
        WalkChartTicks(L.xFirstTick, L.xLastTick, step, [&](double t) {
            if (t < L.xMin || t > L.xMax) return;
            const float px = float(plotW * (t - L.xMin) / (L.xMax - L.xMin)) + x0 + left;
            graphics->DrawLine(p, px, y0 + top, px, y0 + top + plotH);
        });
    };
    // Screen y grows downwards, so the value's share is taken from the bottom: in a plot 100 high
    // with a range of 0 to 10, the value 2.5 lies 75 below the top.
    const auto yAt = [&](double t) { return y0 + top + plotH - float(plotH * (t - L.yMin) / (L.yMax - L.yMin)); };
    const auto yLines = [&](double step, const std::shared_ptr<PenSettings>& pen) {
        const PenPtr p = DrawingPenOf(pen);
        WalkChartTicks(L.yFirstTick, L.yLastTick, step, [&](double t) {
            if (t < L.yMin || t > L.yMax) return;
            const float py = yAt(t);
            graphics->DrawLine(p, x0 + left, py, x0 + left + plotW, py);
        });
    };
    // Minor lines are drawn first so that major lines cover them where both fall on the same tick.
    xLines(L.xMinorStep, xMinorUnitLine);
    xLines(L.xMajorStep, xMajorUnitLine);
    yLines(L.yMinorStep, yMinorUnitLine);
    yLines(L.yMajorStep, yMajorUnitLine);
    // 10: y labels.
    const bool yUnits = yAxisShowUnits && L.yMajorStep > 0;
    const float midY = y0 + top + plotH / 2;
    if (yAxisOnRight) {
        if (yAxisShowLabel)
            drawChartText(graphics, yAxisLabelStyle, yAxisLabel,
                          x0 + left + plotW + a + L.yAxisLabelWidth / 2 + (yUnits ? L.yUnitLabelWidth : 0), midY);
    } else if (yAxisShowLabel) {
        drawChartText(graphics, yAxisLabelStyle, yAxisLabel,
                      x0 + left - a - L.yAxisLabelWidth / 2 - (yUnits ? L.yUnitLabelWidth : 0), midY);
    }
    if (yUnits) {
        // On either side this is the right-hand end of the label column: next to the axis when it
        // is on the left, a full column width away when it is on the right.
        const float lx = yAxisOnRight ? x0 + left + plotW + a + L.yUnitLabelWidth : x0 + left - a;
        WalkChartTicks(L.yFirstTick, L.yLastTick, L.yMajorStep, [&](double t) {
            if (t >= L.yMin && t <= L.yMax)
                drawChartText(graphics, yAxisUnit, StringHelper::Format(L.yLabelFormat.c_str(), t), lx, yAt(t));
        });
    }
    // 11: x labels.
    const float below = y0 + top + plotH + a + m / 2;
    if (xAxisShowLabel)
        drawChartText(graphics, xAxisLabelStyle, xAxisLabel, x0 + left + plotW / 2,
                      below + L.xUnitLabelHeight + L.xAxisLabelHeight / 2);
    if (xAxisShowUnits && L.xMajorStep > 0) {
        WalkChartTicks(L.xFirstTick, L.xLastTick, L.xMajorStep, [&](double t) {
            // Positions before the window's first row keep their grid lines but get no label.
            if (t < L.xMin || t > L.xMax || t < 0) return;
            const float px = float(plotW * (t - L.xMin) / (L.xMax - L.xMin)) + x0 + left;
            drawChartText(graphics, xAxisUnit, xTickText(L, t), px, below + L.xUnitLabelHeight / 2);
        });
    }
}

// Paints from back to front: frame, curve with fill, axis lines, then the current position.
// useCapturedValues is only passed on to the base class; the chart itself reads from the
// collections.
void ChartComponent::Draw(const GraphicsPtr& graphics, float offsetX, float offsetY,
                          const CollectionList& collections, bool useCapturedValues) {
    const float x0 = offsetX + X, y0 = offsetY + Y;
    const std::shared_ptr<TelemetryCollection> c = GetFirstInputCollection(collections);
    const int valueColumn = collections.empty() || inputs.empty() || !inputs[0] ? -1 : inputs[0]->column;
    const bool fastest = !inputs.empty() && inputs[0] && inputs[0]->fromFastestLapSamePos;
    double cx = 0;
    if (c) {
        if (xAxisIsTime)
            cx = fastest ? c->GetFastestLapValueAtCurrentPosition(c->GetTimeColumnIndex()) : c->GetCurrentTime();
        else if (xColumn >= 0)
            cx = fastest ? c->GetFastestLapValueAtCurrentPosition(xColumn) : c->GetValueAtCurrentTime(xColumn);
    }
    ChartLayout L;
    LayoutAndDrawFrame(graphics, x0, y0, collections, cx, L);
    const float plotW = width - L.leftMargin - L.rightMargin, plotH = height - L.topMargin - L.bottomMargin;
    const float plotLeft = x0 + L.leftMargin, plotTop = y0 + L.topMargin, plotBottom = plotTop + plotH;
    // A flat range would divide by zero: such a curve lies at mid height.
    const bool flatY = !(L.yMax != L.yMin) || !std::isfinite(L.yMax - L.yMin);
    // Converts a row to a pixel position using the frame's formulas, so the curve lines up with
    // the grid. It does not check the range, which lets the curve take in neighbours just outside
    // the window.
    const auto pointAt = [&](int row) {
        const double xv = rowValue(*c, row, xColumn) - L.xOffset;
        const float px = float(plotW * (xv - L.xMin) / (L.xMax - L.xMin)) + plotLeft;
        const float py = flatY ? plotTop + plotH / 2
                               : plotH - float(plotH * (rowValue(*c, row, valueColumn) - L.yMin) / (L.yMax - L.yMin)) +
                                     plotTop;
        return PointF{px, py};
    };
    m_curve.clear();
    if (c) {
        // Row of the last point kept, or -1 while none has been found in the range.
        int lastTaken = -1;
        for (int i = L.firstRow; i <= L.lastRow; ++i) {
            const double xv = rowValue(*c, i, xColumn) - L.xOffset;
            if (std::isnan(xv) || xv < L.xMin || xv > L.xMax) continue;
            const PointF p = pointAt(i);
            // Thins dense data: a point is kept only when it lies at least 3 whole pixels right of
            // the last one. After a point at x = 100, those at 101 and 102 are skipped and 103 is
            // taken.
            if (lastTaken >= 0 && int(p.X) - int(m_curve.back().X) <= 2) continue;
            // The row before the first visible one is added so that the line enters from outside
            // the plot instead of starting inside it. The clip set below cuts off the excess.
            if (lastTaken < 0 && i - 1 >= L.firstRow) m_curve.push_back(pointAt(i - 1));
            m_curve.push_back(p);
            lastTaken = i;
        }
        // Carries the line one row beyond the last point kept, so it can run on towards or past
        // the right edge.
        if (lastTaken >= 0 && lastTaken + 1 <= L.lastRow) m_curve.push_back(pointAt(lastTaken + 1));
        if (m_curve.size() == 1) m_curve.clear();  // one point makes no line
    } else {
        // Without a collection a flat line at mid height stands in for the curve.
        m_curve = {PointF{plotLeft, plotTop + plotH / 2}, PointF{plotLeft + plotW, plotTop + plotH / 2}};
    }
    // Where the fill closes back to: the curve's first point, or the flat
    // line's left end, whichever way the plot's width points.
    const float startX = m_curve.empty() ? 0.0f : c ? m_curve.front().X : std::min(plotLeft, plotLeft + plotW);
    // Needed because the curve's end points may lie outside the plot. A standard exception while
    // drawing the curve is swallowed below, so the clip is still removed and the axis and marker
    // are not cut.
    graphics->SetClip(plotLeft, plotTop, plotW, plotH);
    try {
        if (m_curve.size() >= 2) {
            const GraphicsPathPtr path = CreateGraphicsPath();
            for (size_t i = 1; i < m_curve.size(); ++i)
                path->AddLine(m_curve[i - 1].X, m_curve[i - 1].Y, m_curve[i].X, m_curve[i].Y);
            // The curve is closed down to the plot's bottom and back to its start. The same path
            // is stroked afterwards, so with the fill on, the pen also follows the sides and the
            // bottom edge.
            if (fillChart) {
                const PointF last = m_curve.back();
                path->AddLine(last.X, last.Y, last.X, plotBottom);
                path->AddLine(last.X, plotBottom, startX, plotBottom);
                path->CloseFigure();
                graphics->FillPath(CreateSolidBrush(fill ? fill->DrawingColor() : Color{}), path);
            }
            // The colour run is vertical and covers the component's whole height, margins
            // included, so a colour belongs to a height on the chart and not to a place along the
            // curve.
            const PenPtr pen = lineColorStops.empty()
                                   ? DrawingPenOf(line)
                                   : CreateLinearGradientPen(PointF{x0, y0}, PointF{x0, y0 + height}, lineColorStops,
                                                             line ? line->penWidth : 1);
            graphics->DrawPath(pen, path);
        }
    } catch (const std::exception&) {
    }
    graphics->ResetClip();
    // The centre of the plot, used for the marker when there is no data; this is also where the
    // flat line runs.
    float h = plotLeft + plotW * 0.5f, g = plotTop + plotH * 0.5f;
    if (c) {
        // A position outside the window is held at the nearer edge and takes that edge row's
        // value, so the marker stays on the chart. With a range of 0 to 95 and a position of 100,
        // it sits at 95 with the last row's value. Inside the window the input's current value is
        // used.
        double xc = cx - L.xOffset, value;
        if (xc < L.xMin) {
            xc = L.xMin;
            value = rowValue(*c, L.firstRow, valueColumn);
        } else if (xc > L.xMax) {
            xc = L.xMax;
            value = rowValue(*c, L.lastRow, valueColumn);
        } else {
            value = InputValue(0, collections);
        }
        h = float((xc - L.xMin) / (L.xMax - L.xMin) * plotW) + plotLeft;
        if (std::isnan(h)) h = 0;
        g = flatY ? plotTop + plotH / 2 : plotH - float(plotH * (value - L.yMin) / (L.yMax - L.yMin)) + plotTop;
    }
    // One bent line of three points, so the corner is joined. Its upright part is on the side
    // chosen for the y axis.
    if (showAxisLines) {
        const std::vector<PointF> corner =
            yAxisOnRight ? std::vector<PointF>{{plotLeft + plotW, plotTop}, {plotLeft + plotW, plotBottom},
                                               {plotLeft, plotBottom}}
                         : std::vector<PointF>{{plotLeft, plotTop}, {plotLeft, plotBottom},
                                               {plotLeft + plotW, plotBottom}};
        graphics->DrawLines(DrawingPenOf(axis), corner);
    }
    if (showCurrentLine) graphics->DrawLine(DrawingPenOf(currentLine), h, plotTop, h, plotBottom);
    // The offsets name the spot inside the picture that lands on the current point: 8 and 8 centre
    // a picture of 16 by 16. The dot is not drawn as a substitute when a picture is named but has
    // no bitmap.
    if (useCurrentValueImage && !currentValueImageSrc.empty()) {
        if (currentValueBitmap)
            graphics->DrawImage(currentValueBitmap, h - currentValueImageOffsetX, g - currentValueImageOffsetY,
                                currentValueImageAttributes);
    } else {
        const float r = currentDotRadius;
        graphics->FillEllipse(CreateSolidBrush(currentDot ? currentDot->DrawingColor() : Color{}), h - r, g - r,
                              2 * r, 2 * r);
    }
    Component::Draw(graphics, offsetX, offsetY, collections, useCapturedValues);
}

// Gives a chart that can be configured without loading XML. Each pen, colour and text style is a
// new object, so charts set up this way share none of them.
void ChartComponent::SetDefaults() {
    ComponentWithInputs::SetDefaults();
    const Color black{255, 0, 0, 0}, grey{255, 128, 128, 128}, red{255, 255, 0, 0};
    width = 640;
    height = 200;
    showAllLaps = false;
    background = ColorSettings::FromColor(Color{255, 255, 255, 255});
    line = PenSettings::Make(3, Color{255, 0, 0, 255});
    extraLines.clear();
    fillChart = true;
    // The first number is the alpha, so this fill is partly transparent and the grid lines painted
    // before it show through.
    fill = ColorSettings::FromColor(Color{100, 0, 0, 139});
    showAxisLines = true;
    axis = PenSettings::Make(3, black);
    xAxisType = kTimeAxis;
    xScaleAuto = true;
    xUnitsBackward = 60;
    xUnitsForward = 10;
    xAxisShowLabel = true;
    xAxisLabelStyle = chartText(12, true, Horizontal, TextAlignment::Center);
    xAxisLabel = "Time";
    xAxisShowUnits = true;
    xAxisUnit = chartText(10, false, Horizontal, TextAlignment::Center);
    xMajorUnitLine = PenSettings::Make(2, black);
    xMinorUnitLine = PenSettings::Make(1, grey);
    useCurrentValueImage = false;
    currentValueImageSrc.clear();
    currentValueImageTransparency = 1;
    currentValueImageWidth = currentValueImageHeight = 0;
    currentValueImageOffsetX = currentValueImageOffsetY = 0;
    currentDotRadius = 5;
    currentDot = ColorSettings::FromColor(red);
    showCurrentLine = true;
    currentLine = PenSettings::Make(3, red);
    yAxisOnRight = false;
    yAxisShowLabel = true;
    yAxisLabelStyle = chartText(12, true, Vertical, TextAlignment::Center);
    yAxisLabel = "Value";
    yAxisShowUnits = true;
    yAxisUnit = chartText(10, false, Horizontal, TextAlignment::Left);
    yMajorUnitLine = PenSettings::Make(2, black);
    yMinorUnitLine = PenSettings::Make(1, grey);
    yScaleAuto = true;
    yScaleMin = 0;
    yScaleMax = 100;
}

// Resizes the parts that have their own lengths: pen widths, marker sizes and offsets, and text
// styles. The values are replaced in place, so each call scales the result of the one before. The
// marker bitmap keeps its old size until Configure builds it again.
void ChartComponent::SetBounds(const RectF& bounds, double xScale, double yScale, double sizeScale) {
    Component::SetBounds(bounds, xScale, yScale, sizeScale);
    for (const auto& p : {line, axis, xMajorUnitLine, xMinorUnitLine, currentLine, yMajorUnitLine, yMinorUnitLine})
        if (p) p->penWidth = ScaledGaugeLength(p->penWidth, sizeScale);
    // Going through pointers lets the loop write back to the members.
    for (float* v : {&currentValueImageWidth, &currentValueImageHeight, &currentValueImageOffsetX,
                     &currentValueImageOffsetY, &currentDotRadius})
        *v = ScaledGaugeLength(*v, sizeScale);
    for (const auto& t : {xAxisLabelStyle, xAxisUnit, yAxisLabelStyle, yAxisUnit})
        if (t) t->Scale(xScale, yScale, sizeScale);
}

}  // namespace Kinetrax

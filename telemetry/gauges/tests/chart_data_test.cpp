// The chart over a camera clip's speed: merged rows, a moving window and a
// flat fixed range; and the whole chart over the clip's travelled distance
// against an SVG written from the chart's formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "../graphics/tests/graphics_test_support.h"
#include "engine_fixture.h"
#include "telemetry/data/column_mapping.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/string_matcher.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/gauges/components/axis_scales.h"
#include "telemetry/gauges/components/chart.h"
#include "telemetry/gauges/components/color_settings.h"

using enginetest::engine;
using enginetest::newEntry;

namespace {

class BoundChart : public Kinetrax::ChartComponent {
public:
    void bindTo(int column) {
        inputs[0]->name = "Speed";
        inputs[0]->dataFileIndex = 0;
        inputs[0]->column = column;
    }
};

}  // namespace

TEST(ChartData, MergedRowsWindowAndFlatRange) {
    auto entry = newEntry();
    ASSERT_EQ(entry->AddDataFile(engine().movie.c_str(), nullptr), 0);
    std::shared_ptr<Kinetrax::TelemetryCollection> d;
    entry->GetTelemetryCollection(&d);
    ASSERT_TRUE(d);
    const Kinetrax::CollectionList files = {d};
    auto chart = std::make_shared<BoundChart>();
    chart->SetDefaults();
    chart->showAllLaps = true;
    chart->Configure(1, {}, files, "en");
    // Bound by hand after Configure (which binds through gauge inputs).
    chart->bindTo(d->GetSpeedColumn());
    chart->xColumn = d->GetTimeColumnIndex();
    ASSERT_TRUE(chart->xAxisIsTime);
    d->SetCurrentTime(d->GetStartTrim() + 20);

    gaugetest::Canvas canvas(640, 200);
    chart->Draw(canvas.graphics, 0, 0, files, false);
    const auto curve = chart->LastCurve();
    ASSERT_GT(curve.size(), 10u);
    EXPECT_LT(curve.size(), size_t(d->GetRowCount()));
    for (size_t i = 1; i + 1 < curve.size(); ++i) EXPECT_GT(int(curve[i].X) - int(curve[i - 1].X), 2) << i;
    EXPECT_GT(curve.front().Y, curve.back().Y);  // speeding up: the curve rises

    // 60 units back and 10 forward: the current position stays 60/70 across.
    chart->xScaleAuto = false;
    chart->xUnitsBackward = 60;
    chart->xUnitsForward = 10;
    Kinetrax::ChartLayout layout;
    gaugetest::Canvas frame(640, 200);
    chart->LayoutAndDrawFrame(frame.graphics, 0, 0, files, d->GetCurrentTime(), layout);
    EXPECT_DOUBLE_EQ(layout.xMax - layout.xMin, 70);
    EXPECT_NEAR(d->GetCurrentTime() - layout.xOffset - layout.xMin, 60, 1e-9);

    // A window with no rows: no curve, nothing filled.
    chart->xUnitsBackward = -1000;
    chart->xUnitsForward = 1100;
    gaugetest::Canvas empty(640, 200);
    chart->Draw(empty.graphics, 0, 0, files, false);
    EXPECT_TRUE(chart->LastCurve().empty());

    // A fixed range of no height: a flat line at mid height, all finite.
    chart->xScaleAuto = true;
    chart->yScaleAuto = false;
    chart->yScaleMin = chart->yScaleMax = 15;
    gaugetest::Canvas flat(640, 200);
    chart->Draw(flat.graphics, 0, 0, files, false);
    ASSERT_FALSE(chart->LastCurve().empty());
    for (const auto& p : chart->LastCurve()) {
        ASSERT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
        EXPECT_FLOAT_EQ(p.Y, chart->LastCurve().front().Y);
    }
}

// The clip's travelled distance (a parabola: it speeds up) on a time axis of
// the whole clip, with a fixed value range, grids, the filled curve, the axis
// lines and the current position, without texts (text shaping is not what
// this compares). The reference draws every row; the chart merges rows closer
// than three pixels, which a smooth curve does not show.
// A distance axis never takes a lap statistic column, even one that a
// mapping names for the distance type.
TEST(ChartData, DistanceAxisSkipsTheLapColumns) {
    auto entry = newEntry();
    ASSERT_EQ(entry->AddDataFile(engine().movie.c_str(), nullptr), 0);
    std::shared_ptr<Kinetrax::TelemetryCollection> d;
    entry->GetTelemetryCollection(&d);
    ASSERT_TRUE(d);
    auto& profiles = Kinetrax::DataProfileManager::GetInstance();
    const Kinetrax::DataTypePtr meters = profiles.GetSpecialDataType("DistanceMeters");
    d->AddColumnMapping(std::make_shared<Kinetrax::ColumnMapping>(
        std::make_shared<Kinetrax::StringMatcher>(1, false, "Current Lap Distance"), meters, 1000000));
    ASSERT_NE(d->GetMappedColumn(meters, false), d->GetMappedColumn(meters, true));

    auto speed = std::make_shared<Kinetrax::Input>("Speed", profiles.GetSpecialDataType("SpeedMetersPerSec"), false);
    speed->dataFileIndex = 0;
    auto chart = std::make_shared<Kinetrax::ChartComponent>();
    chart->SetDefaults();
    chart->SetInputSource("Speed", 0);
    chart->xAxisType = "Distance (Meters)";
    chart->Configure(1, {speed}, {d}, "en");
    EXPECT_FALSE(chart->xAxisIsTime);
    EXPECT_EQ(chart->xColumn, d->GetMappedColumn(meters, true));
}

TEST(ChartData, WholeChartMatchesSvg) {
    if (!kztest::haveProgram("rsvg-convert") || !kztest::haveProgram("ffmpeg"))
        return kztest::reportMissingTool("rsvg-convert and ffmpeg");
    auto entry = newEntry();
    ASSERT_EQ(entry->AddDataFile(engine().movie.c_str(), nullptr), 0);
    std::shared_ptr<Kinetrax::TelemetryCollection> d;
    entry->GetTelemetryCollection(&d);
    ASSERT_TRUE(d);
    const int distance = d->GetDistanceColumn();
    ASSERT_GE(distance, 0);
    const Kinetrax::CollectionList files = {d};

    auto chart = std::make_shared<BoundChart>();
    chart->SetDefaults();
    chart->X = 20;
    chart->Y = 30;
    chart->SetWidth(600);
    chart->SetHeight(200);
    chart->showAllLaps = true;
    chart->xAxisShowLabel = chart->xAxisShowUnits = chart->yAxisShowLabel = chart->yAxisShowUnits = false;
    chart->yScaleAuto = false;
    chart->yScaleMin = 0;
    chart->yScaleMax = 3000;
    chart->Configure(1, {}, files, "en");
    chart->bindTo(distance);
    chart->xColumn = d->GetTimeColumnIndex();
    d->SetCurrentTime(d->GetStartTrim() + 12);

    // Layout: only the axis pen's half width (1.5) to the left of the plot.
    const double plotLeft = 21.5, plotTop = 30, plotW = 598.5, plotH = 200, plotBottom = 230;
    const int last = d->GetRowCount() - 1;
    const double xOffset = d->GetValue(0, chart->xColumn), xMax = d->GetValue(last, chart->xColumn) - xOffset;
    const auto px = [&](double x) { return plotW * x / xMax + plotLeft; };
    const auto py = [&](double v) { return plotTop + plotH - plotH * v / 3000; };
    const Kinetrax::TimeStep xStep = Kinetrax::CalcTimeStep(xMax / 86400, 7);
    const double yMajor = Kinetrax::CalcStepSize(3000, 7), yMinor = Kinetrax::CalcStepSize(yMajor, 5);

    std::ostringstream svg;
    svg.precision(9);
    const auto vLines = [&](double step, const char* stroke, int w) {
        for (double t = 0; t <= xMax; t += step)
            svg << "<line x1='" << px(t) << "' y1='" << plotTop << "' x2='" << px(t) << "' y2='" << plotBottom
                << "' stroke='" << stroke << "' stroke-width='" << w << "'/>";
    };
    const auto hLines = [&](double step, const char* stroke, int w) {
        for (double v = 0; v <= 3000; v += step)
            svg << "<line x1='" << plotLeft << "' y1='" << py(v) << "' x2='" << plotLeft + plotW << "' y2='" << py(v)
                << "' stroke='" << stroke << "' stroke-width='" << w << "'/>";
    };
    svg << "<rect x='20' y='30' width='600' height='200' fill='white'/>";
    vLines(Kinetrax::TimeUnitToSeconds(xStep.minorStep, xStep.minorUnit), "#808080", 1);
    vLines(Kinetrax::TimeUnitToSeconds(xStep.majorStep, xStep.majorUnit), "black", 2);
    hLines(yMinor, "#808080", 1);
    hLines(yMajor, "black", 2);
    std::ostringstream curve;
    curve.precision(9);
    for (int row = 0; row <= last; ++row)
        curve << (row ? " L" : "M") << px(d->GetValue(row, chart->xColumn) - xOffset) << " "
              << py(d->GetValue(row, distance));
    curve << " L" << px(xMax) << " " << plotBottom << " L" << plotLeft << " " << plotBottom << " Z";
    svg << "<clipPath id='plot'><rect x='" << plotLeft << "' y='" << plotTop << "' width='" << plotW << "' height='"
        << plotH << "'/></clipPath><g clip-path='url(#plot)'><path d='" << curve.str()
        << "' fill='#00008b' fill-opacity='" << 100 / 255.0 << "' stroke='blue' stroke-width='3'/></g>";
    svg << "<polyline points='" << plotLeft << "," << plotTop << " " << plotLeft << "," << plotBottom << " "
        << plotLeft + plotW << "," << plotBottom << "' stroke='black' stroke-width='3' fill='none'/>";
    const double h = px(d->GetCurrentTime() - xOffset), g = py(d->GetValueAtCurrentTime(distance));
    svg << "<line x1='" << h << "' y1='" << plotTop << "' x2='" << h << "' y2='" << plotBottom
        << "' stroke='red' stroke-width='3'/><circle cx='" << h << "' cy='" << g << "' r='5' fill='red'/>";

    kztest::TempDir dir;
    gaugetest::Canvas canvas(640, 260);
    canvas.graphics->Clear(Kinetrax::Color{255, 255, 255, 255});
    chart->Draw(canvas.graphics, 0, 0, files, false);
    ASSERT_GT(chart->LastCurve().size(), 10u);
    ASSERT_TRUE(canvas.writePng(dir.file("ours.png")));
    ASSERT_TRUE(gaugetest::renderSvg(svg.str(), 640, 260, dir.file("ref.svg"), dir.file("ref.png")));
    EXPECT_GE(kztest::psnr(dir.file("ours.png"), dir.file("ref.png")), 30.0);
}

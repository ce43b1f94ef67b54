/*
 * Checks the chart component without any telemetry: its label helpers and tick walker, its trip
 * through XML and cloning, and the curve it draws. The tests take a configured chart from
 * defaultChart, change public fields or saved attributes, and then look at fields, LastCurve or
 * canvas pixels. After a load, Configure has to run before derived fields such as lineColorStops
 * are read.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <cstdio>

#include "../../graphics/tests/graphics_test_support.h"
#include "telemetry/gauges/components/chart.h"
#include "telemetry/gauges/components/gauge_text_settings.h"

using namespace Kinetrax;

namespace {

std::shared_ptr<ChartComponent> defaultChart() {
    auto chart = std::make_shared<ChartComponent>();
    chart->SetDefaults();
    chart->Configure(1, {}, {}, "en");
    return chart;
}

std::string savedChart(ChartComponent& chart, pugi::xml_document& doc) {
    pugi::xml_node e = doc.append_child("ChartComponent");
    chart.SaveToXml("", doc, e);
    return "";
}

}  // namespace

TEST(Chart, LabelFormatsAndTimeLabels) {
    struct Span {
        double span;
        const char* format;
    };
    // A span of 0.1 still gets three decimals, so that limit is inclusive. A NaN span must also
    // give a usable format.
    for (const Span& s : {Span{0.06, "%.3f"}, Span{0.1, "%.3f"}, Span{0.5, "%.2f"}, Span{5, "%.1f"}, Span{50, "%.0f"},
                          Span{NAN, "%.0f"}})
        EXPECT_STREQ(ChartLabelFormat(s.span), s.format) << s.span;
    EXPECT_EQ(ChartTimeLabel(15), "00:00:15");
    // 3725.9999 is 1 h, 2 min and 5.9999 s: the fraction is cut off, not rounded up to 06.
    EXPECT_EQ(ChartTimeLabel(3725.9999), "01:02:05");
    char expected[32];
    std::snprintf(expected, sizeof expected, "%02d:%02d:%02d", 0, 1, 10);
    EXPECT_EQ(ChartTimeLabel(70), expected);

    int visits = 0;
    for (double step : {0.0, -1.0, double(NAN), double(INFINITY)})
        WalkChartTicks(0, 10, step, [&](double) { ++visits; });
    EXPECT_EQ(visits, 0);
    // Doubles near 1e17 lie 16 apart, so adding 1 rounds back to the same value; a cap of 10000
    // calls ends the walk.
    WalkChartTicks(1e17, 2e17, 1, [&](double) { ++visits; });  // the step no longer moves t
    EXPECT_EQ(visits, 10000);
}

TEST(Chart, LoadSaveLineColoursAndAxisWords) {
    auto chart = defaultChart();
    pugi::xml_document doc;
    savedChart(*chart, doc);
    pugi::xml_node e = doc.first_child();
    // There is no line3, and the loaded chart keeps line2 but drops line4.
    for (const char* n : {"line2", "line4"}) {
        const std::string k = n;
        e.append_attribute((k + "Transparency").c_str()) = "1";
        e.append_attribute((k + "Red").c_str()) = "10";
        e.append_attribute((k + "Green").c_str()) = "20";
        e.append_attribute((k + "Blue").c_str()) = "30";
    }
    // Assigning to a missing pugixml attribute does nothing, so this relies on the save having
    // written xAxisType. The load ignores case and stores its own spelling.
    e.attribute("xAxisType") = "DISTANCE (miles)";
    auto loaded = std::make_shared<ChartComponent>();
    loaded->LoadFromXml("", e);
    EXPECT_EQ(loaded->extraLines.size(), 1u);
    EXPECT_EQ(loaded->xAxisType, "Distance (Miles)");
    EXPECT_EQ(loaded->yAxisLabel, "Value");
    loaded->Configure(1, {}, {}, "en");
    ASSERT_EQ(loaded->lineColorStops.size(), 2u);
    EXPECT_EQ(loaded->lineColorStops[1].R, 10);
    EXPECT_FALSE(loaded->xAxisIsTime);

    pugi::xml_document again;
    savedChart(*loaded, again);
    EXPECT_TRUE(again.first_child().attribute("line2Red"));
    EXPECT_FALSE(again.first_child().attribute("line4Red"));

    // An unknown axis type falls back to time. Loading into the same object again must replace the
    // extra lines, not add to them.
    e.attribute("xAxisType") = "Speed";
    loaded->LoadFromXml("", e);
    EXPECT_EQ(loaded->xAxisType, "Time (Seconds)");

    auto copy = std::static_pointer_cast<ChartComponent>(loaded->Clone());
    EXPECT_NE(copy->line, loaded->line);
    EXPECT_EQ(copy->extraLines.size(), 1u);
    EXPECT_NE(copy->extraLines[0], loaded->extraLines[0]);
}

// Without data: a flat line at mid height and the marker at the centre. A
// fixed range of no height gives a flat line too, with finite points.
TEST(Chart, FlatLinesMarkerAndScaling) {
    auto chart = defaultChart();
    chart->fillChart = false;
    gaugetest::Canvas canvas(640, 200);
    chart->Draw(canvas.graphics, 0, 0, {}, false);
    const auto& curve = chart->LastCurve();
    ASSERT_EQ(curve.size(), 2u);
    EXPECT_FLOAT_EQ(curve[0].Y, curve[1].Y);
    EXPECT_GT(curve[1].X - curve[0].X, 400);

    // Equal limits make the range zero, where a plain division would give infinite or NaN
    // coordinates.
    chart->yScaleAuto = false;
    chart->yScaleMin = chart->yScaleMax = 50;
    gaugetest::Canvas flat(640, 200);
    chart->Draw(flat.graphics, 0, 0, {}, false);
    for (const PointF& p : chart->LastCurve()) EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
    // The frame after the curve still drew: the red marker at the centre.
    const PointF mid{(curve[0].X + curve[1].X) / 2, curve[0].Y};
    EXPECT_GT(flat.at(int(mid.X), int(mid.Y))[2], 200);

    chart->useCurrentValueImage = true;
    chart->currentValueImageSrc = "marker.png";
    chart->Configure(1, {}, {}, "en");  // no gauge folder: the dot from now on
    EXPECT_EQ(chart->currentValueImageSrc, "");

    // The offset ends at a floor of 0.000001 instead of zero.
    chart->SetBounds(RectF{0, 0, 640, 200}, 1, 1, 2);
    EXPECT_FLOAT_EQ(chart->line->penWidth, 6);
    EXPECT_FLOAT_EQ(chart->currentDotRadius, 10);
    EXPECT_FLOAT_EQ(chart->currentValueImageOffsetX, 0.000001f);
    EXPECT_FLOAT_EQ(chart->xAxisUnit->fontSize, 20);
}

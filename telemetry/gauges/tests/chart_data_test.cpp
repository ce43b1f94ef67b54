// The chart over a camera clip's speed: merged rows, a moving window and a
// flat fixed range.
#include <gtest/gtest.h>

#include <cmath>

#include "../graphics/tests/graphics_test_support.h"
#include "engine_fixture.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/gauges/components/chart.h"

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

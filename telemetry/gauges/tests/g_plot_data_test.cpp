// The G-force plot over a camera clip's data: the automatic scale from the
// G columns, and the tail that samples back in time.
#include <gtest/gtest.h>

#include <cmath>

#include "../graphics/tests/graphics_test_support.h"
#include "engine_fixture.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/gauges/components/g_plot.h"

using enginetest::engine;
using enginetest::newEntry;

namespace {

// A plot whose two inputs are bound straight to columns of a data file.
class BoundPlot : public Kinetrax::GPlot {
public:
    void bindTo(int file, int lateral, int acceleration) {
        const int columns[] = {lateral, acceleration};
        for (int i = 0; i < 2; ++i) {
            inputs[size_t(i)]->name = i ? "Acceleration G" : "Lateral G";
            inputs[size_t(i)]->dataFileIndex = i ? file : 0;
            inputs[size_t(i)]->column = columns[i];
        }
    }
};

int countInk(const gaugetest::Canvas& c) {
    int n = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) n += c.alpha(x, y) > 0;
    return n;
}

}  // namespace

TEST(GPlotData, AutomaticScaleAndTailOverAClip) {
    auto entry = newEntry();
    ASSERT_EQ(entry->AddDataFile(engine().movie.c_str(), nullptr), 0);
    std::shared_ptr<Kinetrax::TelemetryCollection> d;
    entry->GetTelemetryCollection(&d);
    ASSERT_TRUE(d);
    const int lat = d->GetLatGColumn(), accel = d->GetAccelGColumn();
    ASSERT_GE(lat, 0);
    ASSERT_GE(accel, 0);

    auto plot = std::make_shared<BoundPlot>();
    plot->SetDefaults();
    plot->autoScale = true;
    plot->autoScaleMajorCount = 1;
    plot->autoScaleMinorCount = 3;
    const Kinetrax::CollectionList files = {d};
    plot->Configure(1, {}, files, "en");
    const double m = std::max({float(d->GetMaximum(accel)), float(d->GetMaximum(lat)),
                               float(std::fabs(d->GetMinimum(accel))), float(std::fabs(d->GetMinimum(lat)))});
    EXPECT_DOUBLE_EQ(plot->maxG, std::round(m * 10) / 10);
    EXPECT_DOUBLE_EQ(plot->minorUnit, plot->maxG / 3);

    // The tail samples the last seconds and puts the current time back.
    plot->autoScale = false;
    plot->maxG = 0.2;
    plot->radius = 50;
    plot->showTail = true;
    plot->tailStartRadius = 6;
    plot->Configure(1, {}, files, "en");
    plot->bindTo(0, lat, accel);
    ASSERT_TRUE(plot->HasAllInputsBound());
    d->SetCurrentTime(d->GetStartTrim() + 20);
    const double before = d->GetCurrentTime();
    gaugetest::Canvas withTail(130, 130), without(130, 130);
    plot->Draw(withTail.graphics, 0, 0, files, false);
    EXPECT_DOUBLE_EQ(d->GetCurrentTime(), before);
    plot->showTail = false;
    plot->Draw(without.graphics, 0, 0, files, false);
    EXPECT_GT(countInk(withTail), countInk(without));

    // Inputs on two data files: no tail, the ball is still drawn.
    plot->showTail = true;
    plot->bindTo(1, lat, accel);
    const Kinetrax::CollectionList two = {d, d};
    gaugetest::Canvas split(130, 130);
    plot->Draw(split.graphics, 0, 0, two, false);
    EXPECT_EQ(countInk(split), countInk(without));
    EXPECT_DOUBLE_EQ(d->GetCurrentTime(), before);
}

// A tail of more than a thousand seconds still runs up to the ball: its
// newest, largest disc is drawn around the centre.
TEST(GPlotData, ALongTailEndsAtTheBall) {
    kztest::TempDir dir;
    const std::string movie = dir.file("long.mp4");
    ASSERT_TRUE(enginetest::writeGpsMovie(movie, 1200, [](double t) { return enginetest::fixNear(10 * t, 0, 10); }));
    auto entry = newEntry();
    ASSERT_EQ(entry->AddDataFile(movie.c_str(), nullptr), 0);
    std::shared_ptr<Kinetrax::TelemetryCollection> d;
    entry->GetTelemetryCollection(&d);
    ASSERT_TRUE(d);

    auto plot = std::make_shared<BoundPlot>();
    plot->SetDefaults();  // centre (51, 51), radius 50
    plot->maxG = 0.2;
    plot->showTail = true;
    plot->tailDuration = 1150;
    plot->tailStartRadius = 20;
    plot->tailEndRadius = 1;
    const Kinetrax::CollectionList files = {d};
    plot->Configure(1, {}, files, "en");
    plot->bindTo(0, d->GetLatGColumn(), d->GetAccelGColumn());
    ASSERT_TRUE(plot->HasAllInputsBound());
    d->SetCurrentTime(d->GetStartTrim() + 1160);
    ASSERT_GT(d->GetCurrentTime() - d->GetStartTrim(), 1150);

    // At constant speed straight ahead every disc sits on the centre; only the
    // newest ones reach 19.8 pixels out from it.
    gaugetest::Canvas canvas(130, 130);
    plot->Draw(canvas.graphics, 0, 0, files, false);
    EXPECT_GT(canvas.alpha(51 + 14, 51 + 14), 0);
}

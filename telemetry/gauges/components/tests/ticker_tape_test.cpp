/*
 * Checks which ticks a ticker tape places around a shown value, how it sizes and wraps itself, and
 * that extreme spacings cannot keep it busy forever. The tests start from a configured default
 * tape, change its public fields and call Configure again after changing range or spacing. The
 * tape reports its ticks through a callback, which a helper gathers into a list of positions and
 * values. One test also takes the tape through XML, and the last one draws it and reads the pixels
 * back.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>

#include "../../graphics/tests/graphics_test_support.h"
#include "telemetry/gauges/components/gauge_text_settings.h"
#include "telemetry/gauges/components/ticker_tape.h"

using namespace Kinetrax;

namespace {

struct TapeTick {
    float position;
    double value;
};

// The walk starts at 0, 0, so the positions count from the tape's own edge.
std::vector<TapeTick> tapeTicks(const TickerTapeComponent& tape, const AnalogTickSettings& ticks, double shown) {
    std::vector<TapeTick> out;
    tape.WalkTape(0, 0, ticks, shown, [&](float p, double v) { out.push_back({p, v}); });
    return out;
}

std::shared_ptr<TickerTapeComponent> defaultTape() {
    auto tape = std::make_shared<TickerTapeComponent>();
    tape->SetDefaults();
    tape->Configure(1, {}, {}, "en");
    return tape;
}

}  // namespace

TEST(TickerTape, DefaultTapeTicksAndLabelRoom) {
    auto tape = defaultTape();
    EXPECT_DOUBLE_EQ(tape->unitsPerPixel, 0.4);
    // The default tape is 200 pixels long, which at 0.4 units per pixel is 80 units, or -40 to 40
    // around 0. Major ticks stand 25 pixels or 10 units apart, which makes 9; minor ones every 5
    // units, which makes 17.
    const auto major = tapeTicks(*tape, *tape->majorTicks, 0);
    ASSERT_EQ(major.size(), 9u);
    EXPECT_DOUBLE_EQ(major.front().value, -40);
    EXPECT_DOUBLE_EQ(major.back().value, 40);
    // Half a label of room at each end lets the outermost numbers be centred on their ticks.
    EXPECT_FLOAT_EQ(major.front().position, tape->labelWidth / 2);
    EXPECT_FLOAT_EQ(major.back().position - major.front().position, 200);
    EXPECT_EQ(tapeTicks(*tape, *tape->minorTicks, 0).size(), 17u);
    EXPECT_EQ(FormatGaugeNumber(0.1 + 0.2), "0.3");
    EXPECT_EQ(FormatGaugeNumber(0.0000001), "1e-07");

    // The wider end number sets the label room; "-100" is wider than "100".
    const GraphicsPtr g = CreateGraphics(CreateBitmap(1, 1, 0));
    EXPECT_FLOAT_EQ(tape->labelWidth, g->MeasureString("-100", tape->textSettings->GetFont()).Width);
    EXPECT_GT(tape->labelWidth, g->MeasureString("100", tape->textSettings->GetFont()).Width);
    EXPECT_FLOAT_EQ(tape->GetWidth(), tape->labelWidth + 200);

    // Without loop the tape is blank beyond the range; 130 is shown as 100.
    const auto near = tapeTicks(*tape, *tape->majorTicks, 95);
    EXPECT_DOUBLE_EQ(near.back().value, 100);
    EXPECT_LT(near.size(), 9u);
    EXPECT_DOUBLE_EQ(tape->ShownValue(130), 100);

    tape->reverse = true;  // larger values to the left
    const auto reversed = tapeTicks(*tape, *tape->majorTicks, 0);
    EXPECT_GT(reversed.front().position, reversed.back().position);

    // With the factor 2, lengths and distances double, such as the spacing from 25 to 50.
    tape->SetBounds(RectF{0, 0, 10, 10}, 2, 1, 1);
    EXPECT_FLOAT_EQ(tape->length, 400);
    EXPECT_FLOAT_EQ(tape->spacing, 50);
    EXPECT_FLOAT_EQ(tape->majorTicks->tickLength, 10);
    EXPECT_FLOAT_EQ(tape->labelOffset, 10);
    EXPECT_FLOAT_EQ(tape->valueLineLength, 30);
}

TEST(TickerTape, LoopWrapsTicksAndOrientationWords) {
    auto tape = defaultTape();
    tape->loop = true;
    tape->minValue = 0;
    tape->maxValue = 360;
    tape->Configure(1, {}, {}, "en");
    std::vector<double> right;
    // Around 350 the window runs from 310 to 390. Right of the centre lie 360, 370, 380 and 390,
    // which wrap to 0, 10, 20 and 30; the tick of 350 itself sits on the centre and is left out.
    for (const TapeTick& t : tapeTicks(*tape, *tape->majorTicks, 350))
        if (t.position > tape->GetWidth() / 2) right.push_back(t.value);
    EXPECT_EQ(right, (std::vector<double>{0, 10, 20, 30}));
    // One turn of 360 is taken off or added until the value lies in the range.
    EXPECT_DOUBLE_EQ(tape->ShownValue(370), 10);
    EXPECT_DOUBLE_EQ(tape->ShownValue(-30), 330);

    struct Word {
        const char* text;
        int index;
    };
    for (const Word& w : {Word{"Vertial, Units on Left", 2}, Word{"Vertical, Units on Left", 0},
                          Word{"Vertical, Units on Right", 3}, Word{"horizontal, units on bottom", 0}}) {
        tape->SetOrientation(w.text);
        EXPECT_EQ(tape->orientationIndex, w.index) << w.text;
    }
    pugi::xml_document doc;
    pugi::xml_node e = doc.append_child("TickerTape");
    tape->SaveToXml("", doc, e);
    EXPECT_STREQ(e.attribute("orientation").value(), "horizontal, units on bottom");  // kept as read
    auto again = std::make_shared<TickerTapeComponent>();
    again->LoadFromXml("", e);
    EXPECT_TRUE(again->loop);
    EXPECT_EQ(again->orientationIndex, 0);
    EXPECT_EQ(again->valueLinePen->color->red, 0);
}

// Spacings and units that would never reach the far edge draw no ticks, and
// the value line is still drawn.
TEST(TickerTape, LoopBoundsOnFileValues) {
    auto tape = defaultTape();
    tape->SetOrientation("Vertical, Units on Right");
    // None of these steps leads forward to the far edge, so the walk must give nothing.
    for (float spacing : {0.0f, -25.0f, float(NAN), float(INFINITY)}) {
        tape->spacing = spacing;
        tape->Configure(1, {}, {}, "en");
        EXPECT_TRUE(tapeTicks(*tape, *tape->majorTicks, 0).empty()) << spacing;
    }
    tape->spacing = 1e-30f;  // tiny but positive: stops after 10,000 ticks
    tape->Configure(1, {}, {}, "en");
    EXPECT_LE(tapeTicks(*tape, *tape->majorTicks, 0).size(), 10000u);
    // A usable spacing returns first, so that the negative tick unit alone explains the empty
    // list.
    tape->spacing = 25;
    tape->minorTicks->tickUnit = -5;
    tape->Configure(1, {}, {}, "en");
    EXPECT_TRUE(tapeTicks(*tape, *tape->minorTicks, 0).empty());
    tape->valueLinePen->Set(3, Color{255, 0, 0, 0});
    tape->Configure(1, {}, {}, "en");
    gaugetest::Canvas canvas(int(tape->GetWidth()) + 2, int(tape->GetHeight()) + 2);
    // Set after Configure, so drawing itself meets the unit 0 and must still finish.
    tape->majorTicks->tickUnit = 0;
    tape->Draw(canvas.graphics, 0, 0, {}, false);
    // Column 5 at half height lies on the value line; high alpha there shows that the line was
    // drawn.
    EXPECT_GT(canvas.alpha(5, int(tape->GetHeight() / 2)), 200);
}

// Gauge placement: the layout for a new frame size, scales and sizes, hit
// tests and the single-gauge preview.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "testsupport/log_capture.h"
#include "telemetry/gauges/components/gauge.h"

using enginetest::newEntry;

namespace {

// Places gauges through the entry and compares their selection boxes, in frame pixels, with boxes
// worked out by hand. A box includes both the layout factor and the user's scale, while
// GetGaugeScale returns the user's scale alone, so some tests read both to tell the two apart. The
// helpers record a mismatch without ending the test.
struct Box {
    float x, y, w, h;
};

Box boxOf(Kinetrax::TelemetryEntry& entry, int i) {
    Box b{};
    EXPECT_EQ(entry.GetGaugeSelectionBox(i, &b.x, &b.y, &b.w, &b.h), 0);
    return b;
}

void expectBox(const Box& b, double x, double y, double w, double h, const char* what) {
    EXPECT_NEAR(b.x, x, 0.01) << what;
    EXPECT_NEAR(b.y, y, 0.01) << what;
    EXPECT_NEAR(b.w, w, 0.01) << what;
    EXPECT_NEAR(b.h, h, 0.01) << what;
}

}  // namespace

TEST(GaugeLayoutTest, SmallerFrameKeepsEdgeAnchors) {
    auto entry = newEntry();
    ASSERT_EQ(entry->SetResolution(1280, 720), 0);  // no gauges: only the size is kept
    ASSERT_EQ(entry->ApplyGaugeTemplate("A"), 0);
    // Both sides shrink by 1280 / 1920 = 720 / 1080. The right gauge's margin of 1920 - 1620 - 200
    // = 100 becomes 66.67 and its width 133.33, which puts x at 1280 - 66.67 - 133.33 = 1080.
    const double s = 2.0 / 3;
    expectBox(boxOf(*entry, 0), 100 * s, 100 * s, 200 * s, 100 * s, "left, top");
    expectBox(boxOf(*entry, 1), 640 - 100 * s, 360 - 50 * s, 200 * s, 100 * s, "centred");
    expectBox(boxOf(*entry, 2), 1280 - 100 * s - 200 * s, 720 - 100 * s - 100 * s, 200 * s, 100 * s,
              "right, bottom");
    float x = 0, y = 0;
    entry->GetGaugePosition(2, &x, &y);
    EXPECT_NEAR(x, 1080, 0.01);
    float scale = 0;
    entry->GetGaugeScale(2, &scale);
    EXPECT_EQ(scale, 1);  // the layout does not touch the user's scale

    // And back: the same placement as the template's.
    ASSERT_EQ(entry->SetResolution(1920, 1080), 0);
    expectBox(boxOf(*entry, 2), 1620, 880, 200, 100, "restored");
}

TEST(GaugeLayoutTest, PortraitTemplateOnALandscapeFrameUsesTheSmallerFactor) {
    auto entry = newEntry();
    ASSERT_EQ(entry->ApplyGaugeTemplate("b"), 0);
    // The height decides: 1080 / 1920 = 0.5625, so 200 by 100 becomes 112.5 by 56.25. Half of that
    // is taken off the frame's centre (960, 540) to get the corner.
    expectBox(boxOf(*entry, 0), 960 - 56.25, 540 - 28.125, 112.5, 56.25, "0.5625");
}

TEST(GaugeLayoutTest, AbsoluteScalesRepeatRelativeOnesCompound) {
    auto entry = newEntry();
    ASSERT_EQ(entry->ApplyGaugeTemplate("A"), 0);
    EXPECT_EQ(entry->SetAbsoluteGaugeScale(0, 1.5f), 0);
    EXPECT_EQ(entry->SetAbsoluteGaugeScale(0, 1.5f), 0);
    expectBox(boxOf(*entry, 0), 100, 100, 300, 150, "absolute twice");
    // 1.5 * 1.5 = 2.25 turns 200 by 100 into 450 by 225, and the top left corner stays put.
    EXPECT_EQ(entry->SetGaugeScale(1, 1.5f), 0);
    EXPECT_EQ(entry->SetGaugeScale(1, 1.5f), 0);
    float scale = 0;
    entry->GetGaugeScale(1, &scale);
    EXPECT_FLOAT_EQ(scale, 2.25f);
    expectBox(boxOf(*entry, 1), 860, 490, 450, 225, "relative twice");

    // Width and height are set independently, and the user's scale stays 1.
    EXPECT_EQ(entry->SetGaugeSize(2, 400, 50), 0);
    expectBox(boxOf(*entry, 2), 1620, 880, 400, 50, "sized");
    entry->GetGaugeScale(2, &scale);
    EXPECT_EQ(scale, 1);

    // Scales and sizes the layout would divide by are refused, and change nothing.
    for (float bad : {0.0f, -1.0f}) {
        EXPECT_EQ(entry->SetAbsoluteGaugeScale(0, bad), 2);
        EXPECT_EQ(entry->SetGaugeScale(0, bad), 2);
    }
    EXPECT_EQ(entry->SetGaugeSize(0, 0, 10), 2);
    EXPECT_EQ(entry->SetGaugeSize(0, 10, -1), 2);
    EXPECT_EQ(entry->ScaleGauges(0, 1080, 1280, 720), 2);
    entry->GetGaugeScale(0, &scale);
    EXPECT_FLOAT_EQ(scale, 1.5f);
    expectBox(boxOf(*entry, 0), 100, 100, 300, 150, "unchanged");
}

TEST(GaugeLayoutTest, HitTestsTakeEdgesTheTopmostAndVisibleGaugesOnly) {
    auto entry = newEntry();
    ASSERT_EQ(entry->ApplyGaugeTemplate("A"), 0);
    // Not a valid answer here, so a call that writes nothing would show.
    int index = 7;
    EXPECT_EQ(entry->GetGaugeIndexAtPoint(300, 150, &index), 0);  // right edge of gauge 0
    EXPECT_EQ(index, 0);
    // Gauge 1 now covers x 150 to 350 and y 120 to 220, so (200, 150) lies in both gauges and the
    // higher index wins.
    entry->SetGaugePosition(1, 150, 120);
    entry->GetGaugeIndexAtPoint(200, 150, &index);
    EXPECT_EQ(index, 1);
    entry->SetGaugeVisible(1, false);
    entry->GetGaugeIndexAtPoint(200, 150, &index);
    EXPECT_EQ(index, 0);
    entry->SetGaugeVisible(0, false);
    entry->GetGaugeIndexAtPoint(200, 150, &index);
    EXPECT_EQ(index, -1);
    entry->GetGaugeIndexAtPoint(5, 5, &index);
    EXPECT_EQ(index, -1);
}

TEST(GaugeLayoutTest, PreviewDrawsOneGaugeAtTheCornerAndLeavesItsPlacementExactly) {
    auto entry = newEntry();
    ASSERT_EQ(entry->ApplyGaugeTemplate("A"), 0);
    // Fractions and a rotation that must read back exactly, although the preview draws the gauge
    // unrotated at (0, 0).
    entry->SetGaugePosition(0, 10.25f, 20.75f);
    entry->SetGaugeRotation(0, 33.3f);
    const int w = 300, h = 120, stride = w * 4 + 64;
    std::vector<unsigned char> pixels(size_t(stride) * h, 0);
    {
        LogCapture log;  // rows shorter than the width cannot be wrapped
        // One pixel short of the 1200 bytes a row needs. The overloads order their arguments
        // differently: the stride comes before the width here and after the height in the next
        // call.
        EXPECT_EQ(entry->DrawGauges(0, pixels.data(), w * 4 - 4, w, h, 0.0, true), 1);
        EXPECT_EQ(entry->DrawGauges(pixels.data(), w, h, w * 4 - 4, 0.0, 0, 0, true), 1);
        EXPECT_TRUE(log.contains("Error creating Bitmap."));
    }
    ASSERT_EQ(entry->DrawGauges(0, pixels.data(), stride, w, h, 0.0, true), 0);
    EXPECT_EQ(pixels[3], 255);                                      // (0, 0) covered
    // Column 199 is the last of the 200-wide gauge; byte 2 of a pixel is red and byte 3 alpha.
    EXPECT_EQ(pixels[size_t(stride) * 50 + 199 * 4 + 2], 255);       // red at (199, 50)
    EXPECT_EQ(pixels[size_t(stride) * 50 + 201 * 4 + 3], 0);         // nothing right of it
    float x = 0, y = 0, degrees = 0;
    entry->GetGaugePosition(0, &x, &y);
    entry->GetGaugeRotation(0, &degrees);
    EXPECT_EQ(x, 10.25f);
    EXPECT_EQ(y, 20.75f);
    EXPECT_EQ(degrees, 33.3f);
    const auto gauge = entry->GetGauges()[0];
    EXPECT_EQ(gauge->GetX(), 10.25f);
}

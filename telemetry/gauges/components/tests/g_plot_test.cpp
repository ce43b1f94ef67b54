/*
 * Checks the G-force plot's numbers more closely than a picture can: which rings it lists, where
 * the ball goes, and which values stand in for absent or unusable input. The ring test changes the
 * units of a default plot and asks for the lists again. The other test loads a plot from XML,
 * draws it, then saves, configures and resizes that same object, so its steps depend on their
 * order.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>

#include "../../graphics/tests/graphics_test_support.h"
#include "telemetry/gauges/components/g_plot.h"

using namespace Kinetrax;

namespace {

std::shared_ptr<GPlot> defaultPlot() {
    auto plot = std::make_shared<GPlot>();
    plot->SetDefaults();
    plot->Configure(1, {}, {}, "en");
    return plot;
}

// Has a tail start colour but no tailDuration, the combination the tail defaults are tested with.
const char kPlotXml[] =
    "<GPlot x='60' y='60' radius='50' maxG='2' minorUnit='0.5' majorUnit='1' ballRadius='4'"
    " axesPenWidth='1' axesTransparency='1' axesRed='0' axesGreen='0' axesBlue='0'"
    " minorPenWidth='1' minorTransparency='1' minorRed='0' minorGreen='0' minorBlue='0'"
    " majorPenWidth='1' majorTransparency='1' majorRed='0' majorGreen='0' majorBlue='0'"
    " stickPenWidth='1' stickTransparency='1' stickRed='0' stickGreen='0' stickBlue='255'"
    " ballTransparency='1' ballRed='0' ballGreen='255' ballBlue='0'"
    " tailStartTransparency='1' tailStartRed='1' tailStartGreen='2' tailStartBlue='3'"
    " fontFace='DejaVu Sans' fontSize='8' fontBold='False' fontItalic='False' fontUnderline='False'"
    " fontDirection='horizontal' fontAlign='center' fontVAlign='center' fontTransparency='1' fontRed='0'"
    " fontGreen='0' fontBlue='0'/>";

}  // namespace

TEST(GPlot, RingsByRepeatedAdditionAndTheirBounds) {
    auto plot = defaultPlot();
    EXPECT_EQ(plot->MajorRings(), (std::vector<double>{1, 2}));
    EXPECT_EQ(plot->MinorRings(), (std::vector<double>{0.5, 1.5}));
    // A unit of zero gives no major rings, so no minor ring is left out: 0.5, 1, 1.5 and 2.
    plot->majorUnit = 0;
    EXPECT_TRUE(plot->MajorRings().empty());
    EXPECT_EQ(plot->MinorRings().size(), 4u);

    plot->majorUnit = 0.5;
    plot->minorUnit = 0.1;
    const std::vector<double> minor = plot->MinorRings();
    // 0.1 added ten times is not exactly 1: a minor ring is drawn on the
    // major ring there (five times happens to give 0.5 exactly).
    int nearOne = 0, nearHalf = 0;
    // The sum after ten steps is 0.9999999999999999. The plot still lists it beside the major ring
    // at 1, and the 1e-9 tolerance here finds it.
    for (double u : minor) nearOne += std::fabs(u - 1) < 1e-9, nearHalf += std::fabs(u - 0.5) < 1e-9;
    EXPECT_EQ(nearOne, 1);
    EXPECT_EQ(nearHalf, 0);

    for (double unit : {-1.0, double(NAN), double(INFINITY)}) {
        plot->majorUnit = plot->minorUnit = unit;
        EXPECT_TRUE(plot->MajorRings().empty()) << unit;
        EXPECT_TRUE(plot->MinorRings().empty()) << unit;
    }
    plot->majorUnit = plot->minorUnit = 1e-12;  // would take 2e12 turns
    EXPECT_EQ(plot->MajorRings().size(), 10000u);
    EXPECT_LE(plot->MinorRings().size(), 10000u);
}

TEST(GPlot, BallPlacementCapturedValuesAndTailDefaults) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(kPlotXml));
    auto plot = std::make_shared<GPlot>();
    plot->LoadFromXml("", doc.document_element());
    // "tailDuration" absent: the default tail, whatever colours the file has.
    EXPECT_DOUBLE_EQ(plot->tailDuration, 3);
    // The file's start red is 1, but the default of 255 wins because the duration is missing.
    EXPECT_EQ(plot->tailStartColor->red, 255);
    EXPECT_FLOAT_EQ(plot->tailEndColor->transparency, 100.0f / 255);
    EXPECT_DOUBLE_EQ(plot->capturedLateral, 1);
    plot->Configure(1, {}, {}, "en");
    EXPECT_FLOAT_EQ(plot->GetHeight(), 102);
    EXPECT_GT(plot->GetWidth(), 102);  // the label of maxG to the right

    // No data files: the ball at (cx + r/2, cy + r/2).
    gaugetest::Canvas canvas(130, 130);
    plot->Draw(canvas.graphics, 0, 0, {}, false);
    // The stick ends at this same point, so a green pixel also shows that the ball is painted over
    // it. Index 1 is the green channel and index 2 the red.
    EXPECT_GT(canvas.at(85, 85)[1], 200);  // green ball
    EXPECT_EQ(canvas.at(85, 85)[2], 0);

    struct Case {
        bool flip;
        double lateral;
        float x;
    };
    // The scale is 50 / 2 = 25 pixels a G. A lateral value of 3 gives 75, beyond the radius, while
    // NaN and infinity put the ball at the centre.
    for (const Case& c : {Case{true, 1, -25}, Case{false, 3, 75}, Case{false, NAN, 0}, Case{false, INFINITY, 0}}) {
        plot->flipXAxis = c.flip;
        EXPECT_FLOAT_EQ(plot->BallOffset(c.lateral, 0).X, c.x) << c.lateral;
    }

    pugi::xml_document out;
    pugi::xml_node e = out.append_child("GPlot");
    plot->SaveToXml("", out, e);
    EXPECT_EQ(e.attribute("tailDuration").as_double(), 3);
    // Defaults filled in by the load are written out, even though the source had no such
    // attributes.
    EXPECT_EQ(e.attribute("tailEndRed").as_int(), 139);
    EXPECT_STREQ(e.attribute("autoScaleMinorCount").value(), "3");

    // Automatic scale without any data file keeps the loaded scale.
    plot->autoScale = true;
    plot->Configure(1, {}, {}, "en");
    EXPECT_DOUBLE_EQ(plot->maxG, 2);

    // The plot's position is its centre, so a 120 x 100 box at the origin puts it at (60, 50).
    plot->SetBounds(RectF{0, 0, 120, 100}, 1, 1, 1);
    EXPECT_FLOAT_EQ(plot->X, 60);
    EXPECT_FLOAT_EQ(plot->Y, 50);
}

// Component drawing compared with SVGs of the same geometry rendered by
// rsvg-convert: the editing decorations and a full frame of the fixed shapes.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <functional>
#include <sstream>

#include "../../graphics/tests/graphics_test_support.h"
#include "telemetry/gauges/components/analog_components.h"
#include "telemetry/gauges/components/g_plot.h"
#include "telemetry/gauges/components/shapes.h"
#include "telemetry/gauges/components/ticker_tape.h"

using namespace Kinetrax;
using gaugetest::Canvas;

namespace {

// Opaque, so translucent shapes blend with the same white as on the reference page.
const Color kPageWhite{255, 255, 255, 255};

// A gauge root that draws nothing of its own.
class SceneRoot : public RectangleComponent {
public:
    // Gives back a SceneRoot, so an instance made from the root is again one that adds nothing to
    // the picture.
    ComponentPtr CreateInstance() const override { return std::make_shared<SceneRoot>(); }
};

// Builds a scene ready to draw. The tests put captured values straight into the components after
// this returns, in place of telemetry data, so each drawing depends on known numbers alone.
std::shared_ptr<SceneRoot> loadScene(const char* xml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml));
    auto root = std::make_shared<SceneRoot>();
    // The qualified call runs the base loader, which reads the position and the children. The
    // Gauge element has no width, pen or colour for the rectangle loader to read.
    root->Component::LoadFromXml("", doc.document_element());
    root->Configure(1, {}, {}, "en");
    return root;
}

// The tests here call this first and return early when a program is missing, because without a
// reference there is nothing to compare with.
bool haveReferenceTools() {
    if (kztest::haveProgram("rsvg-convert") && kztest::haveProgram("ffmpeg")) return true;
    kztest::reportMissingTool("rsvg-convert and ffmpeg");
    return false;
}

// PSNR of a drawing against the rendering of an SVG body on a white page.
double compareWithSvg(const std::function<void(const GraphicsPtr&)>& draw, const std::string& svg, int w, int h,
                      const std::string& tag) {
    // One folder shared by all calls, so the tag has to differ between drawings or a later one
    // overwrites the earlier files.
    static kztest::TempDir dir;
    Canvas canvas(w, h);
    canvas.graphics->Clear(kPageWhite);
    draw(canvas.graphics);
    const std::string ours = dir.file(tag + "-ours.png"), ref = dir.file(tag + "-ref.png");
    // A failed write or rendering gives 0 dB, well under the 30 that a match requires.
    if (!canvas.writePng(ours) || !gaugetest::renderSvg(svg, w, h, dir.file(tag + ".svg"), ref)) return 0;
    // PSNR is in decibels and grows as the pictures get closer. At 30 dB the mean squared error is
    // about 65 on the 0 to 255 scale, which leaves room for differences in edge smoothing between
    // two renderers but not for a misplaced shape.
    return kztest::psnr(ours, ref);
}

// A gauge at (5, 4) holding a rectangle with an ellipse inside it: bounds
// (25, 19)-(135, 89).
const char kDecorated[] =
    "<Gauge x='5' y='4'><Components>"
    " <Rectangle x='20' y='15' width='100' height='70' penWidth='1' transparency='1' red='0' green='0' blue='0'>"
    "  <Components><FilledEllipse x='90' y='40' horizontalRadius='20' verticalRadius='10' transparency='1'"
    "   red='0' green='0' blue='0'/></Components>"
    " </Rectangle>"
    "</Components></Gauge>";

// One sizing-handle mark set for a box: an L at each corner and a cross at the
// centre, dark blue under yellow.
std::string handleMarks(int L, int T, int R, int B, int CX, int CY) {
    // Segments are gathered by colour, since each colour becomes a single path with its own stroke
    // width.
    std::ostringstream dark, light;
    auto seg = [](std::ostringstream& o, int x1, int y1, int x2, int y2) {
        o << "M" << x1 << " " << y1 << " L" << x2 << " " << y2 << " ";
    };
    // The dark strokes reach past the yellow ones to leave a rim around them. With L = 20 the dark
    // arm runs from 19 to 27 and the yellow one from 20 to 25.
    seg(dark, L - 1, T, L + 7, T), seg(dark, L, T - 1, L, T + 7);
    seg(dark, R + 1, T, R - 6, T), seg(dark, R, T - 1, R, T + 7);
    seg(dark, L - 1, B, L + 7, B), seg(dark, L, B + 1, L, B - 6);
    // The rims are not symmetrical, so the four corners can't be mirrored from one. With R = 120
    // the dark arm starts at 121 at the top but at 122 at the bottom, and both end at 114.
    seg(dark, R + 2, B, R - 6, B), seg(dark, R, B + 2, R, B - 6);
    // The dark cross is uneven too: with CX = 70 it runs from 64 to 77, the yellow one from 65 to
    // 75.
    seg(dark, CX - 6, CY, CX + 7, CY), seg(dark, CX, CY - 6, CX, CY + 7);
    seg(light, L, T, L + 5, T), seg(light, L, T, L, T + 5);
    seg(light, R, T, R - 5, T), seg(light, R, T, R, T + 5);
    seg(light, L, B, L + 5, B), seg(light, L, B, L, B - 5);
    seg(light, R, B, R - 5, B), seg(light, R, B, R, B - 5);
    seg(light, CX - 5, CY, CX + 5, CY), seg(light, CX, CY - 5, CX, CY + 5);
    // SVG paints in document order, so the dark path has to come first or it would hide the yellow
    // one.
    return "<path d='" + dark.str() + "' stroke='#00008b' stroke-width='3' fill='none'/><path d='" + light.str() +
           "' stroke='#ffff00' stroke-width='1' fill='none'/>";
}

}  // namespace

// The three selection styles enclose the components at the gauge's own
// position, whatever offset the gauge is drawn at; sizing handles sit on the
// rounded edges of every component below the root.
TEST(ComponentDrawing, DecorationsMatchSvgReferences) {
    if (!haveReferenceTools()) return;
    auto gauge = loadScene(kDecorated);
    // The selection box is the union of both shapes. The rectangle covers 25 to 125 across and 19
    // to 89 down; the ellipse, centred at (115, 59), covers 95 to 135 and 49 to 69. Together that
    // is 110 x 70 at (25, 19). The corner squares are centred on its corners: 25 - 9 = 16 for the
    // grey ones, 25 - 6 = 19 for the white. The handles case must keep index 3, which the shifted
    // comparison uses.
    struct Case {
        const char* name;
        std::function<void(const GraphicsPtr&)> draw;
        std::string svg;
    } cases[] = {
        {"rectangle", [&](const GraphicsPtr& g) { gauge->DrawSelectionRectangle(g); },
         "<rect x='25' y='19' width='110' height='70' stroke='#87ceeb' stroke-width='5' fill='none'/>"},
        {"rounded", [&](const GraphicsPtr& g) { gauge->DrawSelectionRoundedRectangle(g); },
         "<rect x='25' y='19' width='110' height='70' rx='7' stroke='#87ceeb' stroke-width='5' fill='none'/>"},
        {"corners", [&](const GraphicsPtr& g) { gauge->DrawSelectionCorners(g); },
         "<rect x='25' y='19' width='110' height='70' stroke='#808080' stroke-width='2' fill='none'/>"
         "<g fill='#808080'><rect x='16' y='10' width='18' height='18'/><rect x='126' y='10' width='18' height='18'/>"
         "<rect x='126' y='80' width='18' height='18'/><rect x='16' y='80' width='18' height='18'/></g>"
         "<g fill='#ffffff'><rect x='19' y='13' width='12' height='12'/><rect x='129' y='13' width='12' height='12'/>"
         "<rect x='129' y='83' width='12' height='12'/><rect x='19' y='83' width='12' height='12'/></g>"},
        // Drawn so the gauge's children sit 0.4 and 0.3 off whole pixels: the
        // rectangle's box rounds to (20, 15)-(120, 85), the ellipse's to
        // (90, 45)-(130, 65); the root draws no marks.
        {"handles", [&](const GraphicsPtr& g) { gauge->DrawSizingHandles(g, 0.4f - 5, 0.3f - 4); },
         handleMarks(20, 15, 120, 85, 70, 50) + handleMarks(90, 45, 130, 65, 110, 55)},
    };
    for (const Case& c : cases) {
        // Adds the case name to a failure message, since the cases share one check.
        SCOPED_TRACE(c.name);
        EXPECT_GE(compareWithSvg(c.draw, c.svg, 150, 100, c.name), 30.0);
    }
    // The comparison sees a handle set two pixels off.
    EXPECT_LT(compareWithSvg(cases[3].draw, handleMarks(22, 17, 122, 87, 72, 52) + handleMarks(90, 45, 130, 65, 110, 55),
                             150, 100, "shifted"),
              30.0);
}

// All six shapes of a gauge file in one 1080p frame, one of them nested so its
// parent's position moves it, some translucent.
TEST(ComponentDrawing, SixShapesAt1080pMatchSvg) {
    if (!haveReferenceTools()) return;
    // The transparency attribute works as opacity: 1 is solid and 0.5 matches a fill-opacity of
    // 0.5. The pie stays solid inside its translucent parent. It lies at 1200 + 300 and 80 + 200,
    // and its edge ends at 1500 + 150 cos 120 = 1425 and 280 + 150 sin 120 = 409.9038. The arc's
    // ends lie 200 cos 45 = 141.4214 from its centre on both axes; its 270 degrees need the
    // large-arc flag, the pie's 120 do not.
    auto gauge = loadScene(
        "<Gauge x='0' y='0'><Components>"
        " <Rectangle x='100' y='80' width='500' height='300' penWidth='10' transparency='1' red='200' green='0'"
        "  blue='0'/>"
        " <Rectangle x='700' y='80' width='400' height='300' roundCorners='True' cornerRadius='40' penWidth='8'"
        "  transparency='1' red='0' green='0' blue='160'/>"
        " <FilledRectangle x='1200' y='80' width='600' height='400' roundCorners='True' cornerRadius='60'"
        "  transparency='0.5' red='0' green='120' blue='0'>"
        "  <Components>"
        "   <Pie x='300' y='200' minAngle='0' maxAngle='120' radius='150' transparency='1' red='255' green='140'"
        "    blue='0'/>"
        "  </Components>"
        " </FilledRectangle>"
        " <Ellipse x='400' y='750' horizontalRadius='300' verticalRadius='180' penWidth='6' transparency='1'"
        "  red='90' green='0' blue='140'/>"
        " <FilledEllipse x='1000' y='750' horizontalRadius='150' verticalRadius='250' transparency='0.75' red='0'"
        "  green='150' blue='200'/>"
        " <Arc x='1550' y='780' minAngle='-225' maxAngle='45' radius='200' penWidth='24' transparency='1' red='40'"
        "  green='40' blue='40'/>"
        "</Components></Gauge>");
    // Pie: centre (1500, 280), from 0 to 120 degrees clockwise. Arc: centre
    // (1550, 780), from 135 degrees (lower left) clockwise over the top to 45.
    const std::string svg =
        "<rect x='100' y='80' width='500' height='300' stroke='#c80000' stroke-width='10' fill='none'/>"
        "<rect x='700' y='80' width='400' height='300' rx='40' stroke='#0000a0' stroke-width='8' fill='none'/>"
        "<rect x='1200' y='80' width='600' height='400' rx='60' fill='#007800' fill-opacity='0.5'/>"
        "<path d='M1500 280 L1650 280 A150 150 0 0 1 1425 409.9038 Z' fill='#ff8c00'/>"
        "<ellipse cx='400' cy='750' rx='300' ry='180' stroke='#5a008c' stroke-width='6' fill='none'/>"
        "<ellipse cx='1000' cy='750' rx='150' ry='250' fill='#0096c8' fill-opacity='0.75'/>"
        "<path d='M1408.5786 921.4214 A200 200 0 1 1 1691.4214 921.4214' stroke='#282828' stroke-width='24'"
        " fill='none'/>";
    // The base Draw is called directly, so the root's own rectangle drawing is bypassed and the
    // children are drawn. The nested pie comes after its parent in the SVG as well, or the green
    // would tint it.
    const auto draw = [&](const GraphicsPtr& g) { gauge->Component::Draw(g, 0, 0, {}, false); };
    EXPECT_GE(compareWithSvg(draw, svg, 1920, 1080, "scene"), 30.0);
}

// A speedometer (face, ticks and a needle synchronised with it) at 0, 50 and
// 100 against the same geometry written from the dial formulas. The labels
// are transparent here: text shaping is not what this compares.
TEST(ComponentDrawing, SpeedometerMatchesSvgAtThreeValues) {
    if (!haveReferenceTools()) return;
    const double kPiValue = 3.14159265358979323846;
    // The two ends and the middle of the range: the needle points to -225, -90 (straight up) and
    // 45 degrees.
    for (double value : {0.0, 50.0, 100.0}) {
        // The needle's own ranges, 0 to 1 for both value and angle, differ from the face's on
        // purpose. If either sync flag were ignored, the needle would point elsewhere. Its
        // position of 0, 0 puts the pivot on the centre of the face.
        auto gauge = loadScene(
            "<Gauge x='0' y='0'><Components>"
            " <AnalogFace x='200' y='200' arcRadius='150' labelOffset='30' minValue='0' maxValue='100'"
            "  minAngle='-225' maxAngle='45' arcPenWidth='6' arcTransparency='1' arcRed='0' arcGreen='0'"
            "  arcBlue='0' minorTickUnit='5' minorTickLength='10' minorTickPenWidth='2' minorTickTransparency='1'"
            "  minorTickRed='0' minorTickGreen='0' minorTickBlue='0' majorTickUnit='10' majorTickLength='20'"
            "  majorTickPenWidth='4' majorTickTransparency='1' majorTickRed='0' majorTickGreen='0'"
            "  majorTickBlue='0' fontFace='DejaVu Sans' fontSize='12' fontBold='False' fontItalic='False'"
            "  fontUnderline='False' fontDirection='horizontal' fontAlign='center' fontVAlign='center'"
            "  fontTransparency='0' fontRed='0' fontGreen='0' fontBlue='0'>"
            "  <Components><Needle x='0' y='0' length='130' offset='-20' syncValueRangeWithParent='True'"
            "   syncAngleRangeWithParent='True' minValue='0' maxValue='1' minAngle='0' maxAngle='1'"
            "   penWidth='5' transparency='1' red='200' green='0' blue='0'/></Components>"
            " </AnalogFace>"
            "</Components></Gauge>");
        auto needle = std::dynamic_pointer_cast<Needle>(gauge->GetChildren()[0]->GetChildren()[0]);
        ASSERT_TRUE(needle);
        // Set after loadScene, so the needle draws this value without a data file.
        needle->capturedValue = value;
        std::ostringstream svg;
        // Y grows downwards, so growing angles turn clockwise. At -225 degrees and radius 150 the
        // point is about (93.9, 306.1), the lower left.
        auto polar = [&](double angle, double r, double& x, double& y) {
            x = 200 + std::cos(angle * kPiValue / 180) * r;
            y = 200 + std::sin(angle * kPiValue / 180) * r;
        };
        double x1, y1, x2, y2;
        polar(-225, 150, x1, y1);
        polar(45, 150, x2, y2);
        // The flags 1 1 choose the long way round, clockwise: the dial covers 270 degrees.
        svg << "<path d='M" << x1 << " " << y1 << " A150 150 0 1 1 " << x2 << " " << y2
            << "' stroke='black' stroke-width='6' fill='none'/>";
        // Minor ticks first, then major ones, which are longer and wider and so cover the minor
        // tick at every tenth unit.
        for (int set = 0; set < 2; ++set) {
            const int unit = set ? 10 : 5;
            // Ticks start at the inner edge of the arc, half its pen width of 6 inside the radius.
            // Minor ticks run from 137 to 147, major ones from 127 to 147.
            const double len = set ? 20 : 10, width = set ? 4 : 2, outer = 150 - 3;
            for (int v = 0; v <= 100; v += unit) {
                // Maps 0..100 onto -225..45. The tick for 50 is at -225 + 135 = -90.
                const double a = -225 + 270.0 * v / 100;
                polar(a, outer - len, x1, y1);
                polar(a, outer, x2, y2);
                svg << "<line x1='" << x1 << "' y1='" << y1 << "' x2='" << x2 << "' y2='" << y2
                    << "' stroke='black' stroke-width='" << width << "'/>";
            }
        }
        const double a = -225 + 270 * value / 100;
        // The offset of -20 starts the needle 20 behind the pivot, hence the turn by 180 degrees.
        // At value 50 it runs from (200, 220) up to (200, 70).
        polar(a + 180, 20, x1, y1);
        polar(a, 130, x2, y2);
        svg << "<line x1='" << x1 << "' y1='" << y1 << "' x2='" << x2 << "' y2='" << y2
            << "' stroke='#c80000' stroke-width='5'/>";
        const double psnr = compareWithSvg([&](const GraphicsPtr& g) { gauge->Draw(g, 0, 0, {}, false); }, svg.str(),
                                           400, 400, "speedometer" + std::to_string(int(value)));
        EXPECT_GE(psnr, 30) << value;
    }
}

// The G-force plot's target (axes, major rings at 1 and 2 G, minor rings at
// 0.5 and 1.5 G only), stick and ball for a flipped and an overflowing value.
TEST(ComponentDrawing, GForcePlotMatchesSvg) {
    if (!haveReferenceTools()) return;
    struct Case {
        bool flip;
        double lateral, acceleration;
    };
    // At 75 pixels a G the ball lands at (275, 237.5), (125, 125) and (425, 200). The last is 225
    // from the centre, outside the 150 radius: the value is not clamped to the target.
    for (const Case& c : {Case{false, 1, 0.5}, Case{true, 1, -1}, Case{false, 3, 0}}) {
        auto gauge = loadScene(
            "<Gauge x='0' y='0'><Components>"
            " <GPlot x='200' y='200' radius='150' maxG='2' minorUnit='0.5' majorUnit='1' ballRadius='8'"
            "  axesPenWidth='2' axesTransparency='1' axesRed='0' axesGreen='0' axesBlue='0'"
            "  minorPenWidth='1' minorTransparency='1' minorRed='0' minorGreen='0' minorBlue='0'"
            "  majorPenWidth='3' majorTransparency='1' majorRed='0' majorGreen='0' majorBlue='0'"
            "  stickPenWidth='3' stickTransparency='1' stickRed='0' stickGreen='0' stickBlue='255'"
            "  ballTransparency='1' ballRed='0' ballGreen='160' ballBlue='0'"
            "  fontFace='DejaVu Sans' fontSize='10' fontBold='False' fontItalic='False' fontUnderline='False'"
            "  fontDirection='horizontal' fontAlign='center' fontVAlign='center' fontTransparency='0' fontRed='0'"
            "  fontGreen='0' fontBlue='0'/>"
            "</Components></Gauge>");
        auto plot = std::dynamic_pointer_cast<GPlot>(gauge->GetChildren()[0]);
        ASSERT_TRUE(plot);
        // Flip and captured values are set on the loaded plot, so the three cases share one piece
        // of XML.
        plot->flipXAxis = c.flip;
        plot->capturedLateral = c.lateral;
        plot->capturedAcceleration = c.acceleration;
        // A positive acceleration moves the ball down, and flipping mirrors the lateral axis
        // alone.
        const double bx = 200 + 150 * (c.flip ? -c.lateral : c.lateral) / 2, by = 200 + 150 * c.acceleration / 2;
        std::ostringstream svg;
        svg << "<path d='M50 200 L350 200 M200 50 L200 350' stroke='black' stroke-width='2'/>";
        for (double g : {1.0, 2.0})
            svg << "<circle cx='200' cy='200' r='" << 75 * g << "' stroke='black' stroke-width='3' fill='none'/>";
        // No minor rings at 1 and 2, where major rings already stand. A thin black ring there
        // would be hidden, so the ring lists themselves are checked in the plot's own tests.
        for (double g : {0.5, 1.5})
            svg << "<circle cx='200' cy='200' r='" << 75 * g << "' stroke='black' stroke-width='1' fill='none'/>";
        // The ball comes after the stick because it covers the stick's end.
        svg << "<line x1='200' y1='200' x2='" << bx << "' y2='" << by << "' stroke='#0000ff' stroke-width='3'/>"
            << "<circle cx='" << bx << "' cy='" << by << "' r='8' fill='#00a000'/>";
        // The canvas is 460 wide so that the overflowing ball, which reaches 425 + 8 = 433, is not
        // cut off.
        const double psnr = compareWithSvg([&](const GraphicsPtr& g) { gauge->Draw(g, 0, 0, {}, false); }, svg.str(),
                                           460, 400, "gplot" + std::to_string(int(bx)));
        EXPECT_GE(psnr, 30) << bx;
    }
}

// A horizontal ticker tape with its numbers on top, shown at 0 and at 95
// (blank beyond the end of its range): ticks and the value line against the
// positions the tape's formulas give.
TEST(ComponentDrawing, TickerTapeMatchesSvg) {
    if (!haveReferenceTools()) return;
    // At 0 the whole visible span lies inside the range. At 95 it would run from 55 to 135, so
    // nothing is drawn past 100, which sits at a + 225.
    for (double shown : {0.0, 95.0}) {
        // The spacing of 50 pixels is for one major unit of 10, which gives 5 pixels a unit, and
        // the 400 long tape shows 80 units.
        auto gauge = loadScene(
            "<Gauge x='0' y='0'><Components>"
            " <TickerTape x='20' y='20' orientation='Horizontal, Units on Top' reverse='False' minValue='-100'"
            "  maxValue='100' loop='False' length='400' spacing='50' labelOffset='10' valueLineLength='60'"
            "  minorTickUnit='5' minorTickLength='15' minorTickPenWidth='2' minorTickTransparency='1'"
            "  minorTickRed='0' minorTickGreen='0' minorTickBlue='0' majorTickUnit='10' majorTickLength='30'"
            "  majorTickPenWidth='3' majorTickTransparency='1' majorTickRed='0' majorTickGreen='0'"
            "  majorTickBlue='0' fontFace='DejaVu Sans' fontSize='10' fontBold='False' fontItalic='False'"
            "  fontUnderline='False' fontDirection='horizontal' fontAlign='center' fontVAlign='center'"
            "  fontTransparency='0' fontRed='0' fontGreen='0' fontBlue='0' valueLinePenWidth='3'"
            "  valueLineTransparency='1' valueLineRed='200' valueLineGreen='0' valueLineBlue='0'/>"
            "</Components></Gauge>");
        auto tape = std::dynamic_pointer_cast<TickerTapeComponent>(gauge->GetChildren()[0]);
        ASSERT_TRUE(tape);
        tape->capturedValue = shown;
        // Label width and height depend on the measured font, so they are read from the component
        // and not written as numbers. The tape starts half a label in. With the numbers on top,
        // ticks rise from the bottom edge.
        const double x0 = 20, y0 = 20, a = x0 + tape->labelWidth / 2, bottom = y0 + tape->GetHeight();
        std::ostringstream svg;
        // 0.2 units a pixel: the tape spans shown - 40 .. shown + 40.
        for (int set = 0; set < 2; ++set) {
            const int unit = set ? 10 : 5;
            const double len = set ? 30 : 15, width = set ? 3 : 2;
            for (int v = -100; v <= 100; v += unit) {
                // The left end stands for shown - 40. With 0 shown, -40 falls on a and 0 on a +
                // 200.
                const double p = a + (v - (shown - 40)) * 5;
                // The 0.01 of slack keeps a tick that falls exactly on an end, such as 55 when 95
                // is shown, from being lost to rounding.
                if (p < a - 0.01 || p > a + 400.01) continue;
                svg << "<line x1='" << p << "' y1='" << bottom << "' x2='" << p << "' y2='" << bottom - len
                    << "' stroke='black' stroke-width='" << width << "'/>";
            }
        }
        // The value line stays in the middle of the component while the ticks move under it.
        const double mid = x0 + tape->GetWidth() / 2;
        // Written after the ticks so that it lies on top: with 0 shown it covers the major tick at
        // 0, which has the same width and half the length.
        svg << "<line x1='" << mid << "' y1='" << bottom << "' x2='" << mid << "' y2='" << bottom - 60
            << "' stroke='#c80000' stroke-width='3'/>";
        const double psnr = compareWithSvg([&](const GraphicsPtr& g) { gauge->Draw(g, 0, 0, {}, false); }, svg.str(),
                                           520, 140, "tape" + std::to_string(int(shown)));
        EXPECT_GE(psnr, 30) << shown;
    }
}

/*
 * Checks the size, placement, scaling and drawing of the basic shapes, and the text settings with
 * their fonts. Shapes come from short XML strings or SetDefaults and are configured before they
 * are measured or drawn. Drawing is judged by comparing whole pixel buffers, so two shapes count
 * as alike only when each byte agrees. The last test changes the shared data folder and
 * localization, and sets both to an empty state when it ends.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "telemetry/data/engine_folders.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/gauges/components/gauge_text_settings.h"
#include "telemetry/gauges/components/localization_manager.h"
#include "telemetry/gauges/components/shapes.h"
#include "testsupport/testsupport.h"

using namespace Kinetrax;

namespace {

// The document is destroyed on return, so a loaded shape may not hold on to its nodes. Load errors
// pass through to the caller.
template <typename T>
std::shared_ptr<T> loadShape(const char* xml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml));
    auto shape = std::make_shared<T>();
    shape->LoadFromXml("", doc.document_element());
    return shape;
}

// The image draws straight into the vector, at four bytes per pixel and w * 4 bytes per row,
// starting from zeroed pixels. The graphics object is a temporary and is gone before the pixels
// are returned.
std::vector<uint8_t> drawOn(Component& c, int w, int h) {
    std::vector<uint8_t> pixels(size_t(w) * h * 4, 0);
    ImagePtr image = CreateImageFromPixels(w, h, w * 4, 0, pixels.data());
    c.Draw(CreateGraphics(image), 0, 0, {}, false);
    return pixels;
}

}  // namespace

TEST(Shapes, ExtentsDefaultsAndScaling) {
    auto ellipse = loadShape<EllipseComponent>(
        "<Ellipse x='100' y='50' horizontalRadius='10' verticalRadius='20' penWidth='2' transparency='1' red='0'"
        " green='0' blue='0'/>");
    // Extents are worked out here. The pen counts on both sides: 2 * 10 + 2 * 2 = 24 wide and 2 *
    // 20 + 2 * 2 = 44 high. As x is the centre, the left edge is 100 - 12 = 88.
    ellipse->Configure(1, {}, {}, "en");
    EXPECT_FLOAT_EQ(ellipse->GetWidth(), 24);
    EXPECT_FLOAT_EQ(ellipse->GetHeight(), 44);
    EXPECT_FLOAT_EQ(ellipse->GetX(), 88);
    const ComponentPtr copy = ellipse->Clone();
    EXPECT_FLOAT_EQ(copy->GetX(), 101);  // no extent before its own Configure
    EXPECT_FLOAT_EQ(copy->GetWidth(), 0);

    // The old extent of 24 x 44 scaled by 2 and 0.5 gives this 48 x 22 box. The radii follow their
    // own axis, 10 to 20 and 20 to 10, and the centre moves to the middle of the box, 24 and 11.
    ellipse->SetBounds(RectF{0, 0, 48, 22}, 2, 0.5, 1);
    EXPECT_FLOAT_EQ(ellipse->horizontalRadius, 20);
    EXPECT_FLOAT_EQ(ellipse->verticalRadius, 10);
    EXPECT_FLOAT_EQ(ellipse->X, 24);
    EXPECT_FLOAT_EQ(ellipse->Y, 11);

    // Has no pen, so the extent is just twice each radius. It also leaves out x and y, which are
    // optional.
    auto filled = loadShape<FilledEllipseComponent>(
        "<FilledEllipse horizontalRadius='10' verticalRadius='20' transparency='1' red='0' green='0' blue='0'/>");
    filled->Configure(1, {}, {}, "en");
    EXPECT_FLOAT_EQ(filled->GetWidth(), 20);
    EXPECT_FLOAT_EQ(filled->GetHeight(), 40);

    ArcComponent arc;
    arc.SetDefaults();
    EXPECT_TRUE(arc.IsRadial());
    // The last factor scales the radius and pen width, not the two 3s. Zero would leave them at 0
    // for good, as no later factor could enlarge them again, so they stop at 1e-6.
    arc.SetBounds(RectF{0, 0, 10, 10}, 3, 3, 0);
    EXPECT_FLOAT_EQ(arc.radius, 1e-6f);
    EXPECT_FLOAT_EQ(arc.pen->penWidth, 1e-6f);

    auto rect = loadShape<RectangleComponent>(
        "<Rectangle width='40' height='10' penWidth='1' transparency='1' red='1' green='1' blue='1'/>");
    // Corner attributes are optional and have defaults, whereas the rectangle below without a
    // width is refused.
    EXPECT_FALSE(rect->roundCorners);
    EXPECT_FLOAT_EQ(rect->cornerRadius, 5);
    EXPECT_FALSE(rect->IsRadial());
    EXPECT_THROW(loadShape<RectangleComponent>("<Rectangle height='10' penWidth='1' transparency='1' red='1'"
                                               " green='1' blue='1'/>"),
                 KTException);
}

TEST(Shapes, RoundedCornersAndNegativeSweeps) {
    // A corner radius above half the height is capped there: radius 8 and 5
    // on a 40 x 10 rectangle draw the same.
    auto rounded = [](float radius) {
        FilledRectangleComponent r;
        r.SetDefaults();
        r.SetWidth(40);
        r.SetHeight(10);
        // Leaves a margin of 4 pixels on each side of the 48 x 18 canvas, so nothing is cut off at
        // the edge.
        r.X = r.Y = 4;
        r.roundCorners = true;
        r.cornerRadius = radius;
        r.Configure(1, {}, {}, "en");
        return drawOn(r, 48, 18);
    };
    EXPECT_EQ(rounded(8), rounded(5));
    // Shows that the radius has an effect at all; the equality above would also hold for two blank
    // images.
    EXPECT_NE(rounded(2), rounded(5));
    FilledRectangleComponent square;
    square.SetDefaults();
    square.SetWidth(40);
    square.SetHeight(10);
    square.X = square.Y = 4;
    square.Configure(1, {}, {}, "en");
    // Rounded corners with radius 0 have to match the plain rectangle exactly.
    EXPECT_EQ(rounded(0), drawOn(square, 48, 18));

    PieComponent forward, backward;
    forward.SetDefaults();
    backward.SetDefaults();
    // Only the backward pie sets its angles. Running from 45 down to 0 must fill the same wedge as
    // the default sweep.
    backward.minAngle = 45;
    backward.maxAngle = 0;
    forward.Configure(1, {}, {}, "en");
    backward.Configure(1, {}, {}, "en");
    EXPECT_EQ(drawOn(forward, 110, 110), drawOn(backward, 110, 110));
}

TEST(GaugeTextSettings, ReadWriteScaleAndFormats) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(
        "<T x_fontRectWidth='3' x_fontFace='Arial' x_fontSize='12' x_fontBold='True' x_fontItalic='False'"
        " x_fontUnderline='t' x_fontDirection='vertical' x_fontAlign='right' x_fontVAlign='top'"
        " x_fontTransparency='0.5' x_fontRed='1' x_fontGreen='2' x_fontBlue='3'/>"));
    // The prefix "x" is joined with an underscore, as in x_fontFace. The false says that there is
    // no layout box.
    GaugeTextSettings t(doc.document_element(), false, "x");
    EXPECT_EQ(t.fontFace, "Arial");
    EXPECT_EQ(t.fontDirection, Vertical);
    EXPECT_EQ(t.fontRectWidth, -1);  // no layout box: its size is not read
    t.Configure(0.5f, "en");
    // Bold 'True' and underline 't' both count as set and together make 5; italic 'False' adds
    // nothing.
    EXPECT_EQ(t.fontStyle, 5);
    ASSERT_TRUE(t.GetFont());

    pugi::xml_document out;
    pugi::xml_node e = out.append_child("T");
    t.SaveToXml(out, e, "");
    // Without a layout box its size is not written either, so a reload sees the same record.
    EXPECT_FALSE(e.attribute("fontRectWidth"));
    EXPECT_STREQ(e.attribute("localizationFontFaceKey").value(), "");
    EXPECT_STREQ(e.attribute("fontAlign").value(), "right");
    // The stored 0.5 is written, not the value already multiplied by the 0.5 given to Configure.
    EXPECT_STREQ(e.attribute("fontTransparency").value(), "0.500000");

    struct WordCase {
        const char* attribute;
        const char* value;
        const char* message;
    } words[] = {{"fontAlign", "Left", "Invalid text alignment string: 'Left'"},
                 {"fontVAlign", "middle", "Invalid text vertical alignment string: 'middle'"},
                 {"fontDirection", "up", "Invalid text direction string: 'up'"}};
    for (const WordCase& w : words) {
        pugi::xml_document bad;
        // Works on a copy of the valid element saved above, so each case has exactly one bad word.
        // Words are matched by case: 'right' loads, 'Left' does not.
        bad.append_copy(e);
        bad.document_element().attribute(w.attribute).set_value(w.value);
        try {
            GaugeTextSettings(bad.document_element(), false);
            // Records the failure without leaving the test, so the remaining words are still
            // tried.
            ADD_FAILURE() << w.attribute;
        } catch (const KTException& x) {
            EXPECT_STREQ(x.what(), w.message);
        }
    }

    GaugeTextSettings box;
    box.SetValues(true, 10, 10, "sans-serif", 12, false, Horizontal, TextAlignment::Left,
                  TextVerticalAlignment::Bottom, 255, 0, 0, 0);
    // Scaling by zero answers 0, but the box itself stops at 1e-6.
    EXPECT_EQ(box.Scale(0, 0, 0), 0);
    EXPECT_FLOAT_EQ(box.fontRectWidth, 1e-6f);

    // A clone keeps the colour but not the configured font; alpha 0.5 x 0.5 gives 63.
    const auto clone = t.Clone();
    EXPECT_FALSE(clone->GetFont());
    clone->Configure(0.5f, "en");
    Color drawn = clone->fontColor->DrawingColor();
    EXPECT_EQ(drawn.A, 63);
}

// A language whose localisation file names another face under the record's
// key draws with that face; other languages keep the record's own.
TEST(GaugeTextSettings, LocalisedFaceKeySwitchesTheFont) {
    kztest::TempDir dir;
    kztest::runCommand({"mkdir", "-p", dir.file("Settings"), dir.file("Fonts")});
    ASSERT_TRUE(kztest::writeFile(dir.file("Fonts/narrow.ttf"),
                                  kztest::readFile("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf")));
    kztest::writeFile(dir.file("Settings/KavexTelemetry.i18n.fr_XX.json"), R"({"titleFace":"FILE://narrow.ttf"})");
    EngineFolders::GetInstance().SetDataFolder(dir.path());
    LocalizationManager::GetInstance().Initialize();

    GaugeTextSettings t;
    t.SetValues(false, 0, 0, "DejaVu Sans", 20, false, Horizontal, TextAlignment::Left, TextVerticalAlignment::Top,
                255, 0, 0, 0);
    // Set separately, since SetValues has no parameter for it.
    t.localizationFontFaceKey = "titleFace";
    // Has to outlive the graphics object, which draws on this memory.
    std::vector<uint8_t> pixels(64 * 64 * 4);
    const GraphicsPtr g = CreateGraphics(CreateImageFromPixels(64, 64, 256, 0, pixels.data()));
    // The width of a fixed text stands in for the identity of the face, as two faces rarely
    // measure alike.
    const auto widthOf = [&](const FontPtr& font) { return g->MeasureString("Kavex 1234", font).Width; };

    t.Configure(1, "fr");
    EXPECT_EQ(t.resolvedFontFace, "FILE://narrow.ttf");
    const float localised = widthOf(t.GetFont());
    // Exact equality is right here: same file, size 20 and style.
    EXPECT_EQ(localised, widthOf(CreateFont("FILE://narrow.ttf", 20, 0)));
    // There is no German file, so the key finds nothing and the record's own face returns. Each
    // Configure resolves the face anew, and the earlier French result does not stick.
    t.Configure(1, "de");
    EXPECT_EQ(t.resolvedFontFace, "DejaVu Sans");
    EXPECT_NE(widthOf(t.GetFont()), localised);

    // Both singletons outlive this test, so the French entry is dropped before the temporary
    // folder goes away.
    EngineFolders::GetInstance().SetDataFolder(dir.file("missing"));
    LocalizationManager::GetInstance().Initialize();
}

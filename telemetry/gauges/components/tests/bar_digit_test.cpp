/*
 * Checks the bar, the picture-based digit and the map's position marker, each built from XML or
 * defaults and then configured and drawn. The bar tests look at the filled rectangle for a value
 * and at the gradient on a canvas. The digit and marker tests need a DigitGauge as root, since
 * picture names are resolved in its folder: writeDigits first, then AppendChild, then Configure.
 * Values are placed in storedValue directly, so no telemetry is involved.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>

#include "../../graphics/tests/graphics_test_support.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/gauges/components/gauge.h"
#include "telemetry/gauges/components/bar_digit.h"
#include "telemetry/gauges/components/maps.h"
#include "telemetry/gauges/components/shapes.h"
#include "testsupport/failing_allocations.h"
#include "testsupport/log_capture.h"
#include "testsupport/testsupport.h"

using namespace Kinetrax;

namespace {

// The bar is 100 x 40 at the origin, so across its width one percent is one pixel. The limits can
// be passed in reverse or equal to reach those cases.
std::string barXml(const std::string& direction, double minValue = 0, double maxValue = 100) {
    return "<Bar x='0' y='0' width='100' height='40' minValue='" + std::to_string(minValue) + "' maxValue='" +
           std::to_string(maxValue) + "' direction='" + direction +
           "' startTransparency='1' startRed='255' startGreen='0' startBlue='0' endTransparency='1' endRed='0'"
           " endGreen='0' endBlue='255'/>";
}

// The bar comes back unconfigured, which is enough for FilledRect. An invalid direction throws
// from here, before a bar is returned.
std::shared_ptr<Bar> loadBar(const std::string& xml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    auto bar = std::make_shared<Bar>();
    bar->LoadFromXml("", doc.document_element());
    return bar;
}

// A gauge root with a folder of ten digit pictures, digit n in grey n x 20.
class DigitGauge : public Gauge {
public:
    kztest::TempDir dir;
    DigitGauge() { gaugeDirectory = dir.path(); }
    // An instance made this way has its own new folder, which stays without digit pictures until
    // writeDigits is called on it.
    ComponentPtr CreateInstance() const override { return std::make_shared<DigitGauge>(); }
    // Returns void because ASSERT_TRUE needs it; a failed write leaves this method only, and the
    // calling test carries on.
    void writeDigits() {
        for (int n = 0; n < 10; ++n) {
            gaugetest::Canvas art(5, 10);
            // Neighbouring digits differ by 20 in brightness, so a pixel checked to within 2
            // identifies which digit was drawn.
            art.graphics->FillRectangle(CreateSolidBrush(Color{255, n * 20, n * 20, n * 20}), 0, 0, 5, 10);
            ASSERT_TRUE(art.writePng(dir.file("d" + std::to_string(n) + ".png")));
        }
    }
};

std::string digitXml(const std::string& extra) {
    std::string xml = "<Digit transparency='1' " + extra;
    for (int n = 0; n < 10; ++n) xml += " src" + std::to_string(n) + "='d" + std::to_string(n) + ".png'";
    return xml + "/>";
}

// Attaching the digit to the gauge is what lets Configure find the folder; a digit without a gauge
// throws there.
std::shared_ptr<Digit> digitIn(DigitGauge& gauge, const std::string& extra) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(digitXml(extra).c_str()));
    auto digit = std::make_shared<Digit>();
    digit->LoadFromXml("", doc.document_element());
    gauge.AppendChild(digit);
    return digit;
}

}  // namespace

TEST(Bar, DirectionsFractionsAndErrors) {
    struct Case {
        const char* direction;
        double value;
        RectF expected;
    };
    const Case cases[] = {
        {"LeftToRight", 50, {0, 0, 50, 40}},   {"RightToLeft", 25, {75, 0, 25, 40}},
        {"TopToBottom", 50, {0, 0, 100, 20}},  {"BottomToTop", 50, {0, 20, 100, 20}},
        {"LeftToRight", -5, {0, 0, 0, 40}},    {"LeftToRight", 500, {0, 0, 100, 40}},
    };
    // The filled part stays anchored to the edge the bar grows from: RightToLeft at 25 is 25 wide
    // and starts at 75, BottomToTop at 50 starts at y = 20. Values outside the limits give an
    // empty or a full bar.
    for (const Case& c : cases) {
        auto bar = loadBar(barXml(c.direction));
        const RectF r = bar->FilledRect(c.value);
        EXPECT_FLOAT_EQ(r.X, c.expected.X) << c.direction << " " << c.value;
        EXPECT_FLOAT_EQ(r.Y, c.expected.Y) << c.direction;
        EXPECT_FLOAT_EQ(r.Width, c.expected.Width) << c.direction;
        EXPECT_FLOAT_EQ(r.Height, c.expected.Height) << c.direction;
    }
    // Reversed limits: empty at minValue, full at maxValue.
    auto reversed = loadBar(barXml("LeftToRight", 100, 0));
    EXPECT_FLOAT_EQ(reversed->FilledRect(100).Width, 0);
    // The fraction is (100 - 25) / (100 - 0), so 25 fills three quarters.
    EXPECT_FLOAT_EQ(reversed->FilledRect(25).Width, 75);
    auto equal = loadBar(barXml("LeftToRight", 10, 10));
    // Equal limits leave no span to divide by, so the bar turns into a switch: full for 20, above
    // the limit of 10, and empty for 5, below it.
    EXPECT_FLOAT_EQ(equal->FilledRect(20).Width, 100);
    EXPECT_FLOAT_EQ(equal->FilledRect(5).Width, 0);

    try {
        loadBar(barXml("lefttoright"));
        // FAIL returns from the test instead of throwing, so the catch block cannot hide a load
        // that wrongly succeeded.
        FAIL();
    } catch (const KTException& e) {
        EXPECT_STREQ(e.what(), "Invalid bar direction string 'lefttoright'");
    }

    auto bar = loadBar(barXml("LeftToRight"));
    bar->start->transparency = 0.5;
    bar->Configure(0.5, {}, {}, "en");
    // The colour's own transparency is multiplied by the one passed to Configure: 0.5 x 0.5 x 255
    // = 63.75, cut to 63.
    EXPECT_EQ(bar->start->DrawingColor().A, 63);
    EXPECT_EQ(bar->storedValue, 100);  // full before any capture

    pugi::xml_document doc;
    pugi::xml_node e = doc.append_child("Bar");
    bar->SaveToXml("", doc, e);
    EXPECT_STREQ(e.attribute("direction").value(), "LeftToRight");
    EXPECT_EQ(e.attribute("endBlue").as_int(), 255);
}

// Half full, the bar shows the first half of the gradient; the drawing
// origin is back where it was afterwards.
TEST(Bar, HalfFullShowsTheFirstHalfOfTheGradient) {
    auto bar = loadBar(barXml("LeftToRight"));
    bar->X = 10;
    bar->Y = 5;
    bar->Configure(1, {}, {}, "en");
    bar->storedValue = 50;
    gaugetest::Canvas canvas(130, 60);
    bar->Draw(canvas.graphics, 0, 0, {}, true);
    // Pixels are stored blue first, so index 2 is red and index 0 is blue. The filled part covers
    // x = 10 to 60, and 58 is 48 percent along the whole bar, hence an even mix. A gradient
    // squeezed into the filled part would be almost pure blue there.
    const uint8_t* left = canvas.at(11, 25);
    const uint8_t* mid = canvas.at(58, 25);
    EXPECT_GT(left[2], 240);  // red at the start edge
    EXPECT_NEAR(mid[2], 128, 12);
    EXPECT_NEAR(mid[0], 128, 12);
    EXPECT_EQ(canvas.alpha(62, 25), 0);
    canvas.graphics->FillRectangle(CreateSolidBrush(Color{255, 0, 255, 0}), 0, 0, 2, 2);
    EXPECT_EQ(canvas.at(1, 1)[1], 255);  // untranslated
}

TEST(Digit, IndexesByDivisorAndTimeParts) {
    Digit digit;
    digit.SetDefaults();
    struct Case {
        DigitValueType type;
        double value;
        double divisor;
        int index;
    };
    const Case cases[] = {
        {DigitValueType::Number, 1234.7, 1, 4},    {DigitValueType::Number, 1234.7, 10, 3},
        {DigitValueType::Number, 1234.7, 100, 2},  {DigitValueType::Number, 1234.7, 1000, 1},
        {DigitValueType::Number, 1234.7, 10000, 0}, {DigitValueType::Minutes, 125.7, 1, 2},
        {DigitValueType::Seconds, 125.7, 1, 5},    {DigitValueType::Seconds, 125.7, 10, 0},
        {DigitValueType::Number, -27, 1, 7},       {DigitValueType::Number, 1e300, 1, 0},
        {DigitValueType::Number, NAN, 1, 0},       {DigitValueType::Number, 5, 0, 0},
        {DigitValueType::Number, -5, 0, 0},        {DigitValueType::Minutes, INFINITY, 1, 0},
    };
    // The value is divided, its fraction and sign are dropped, and the last decimal place is kept:
    // 1234.7 / 100 gives 12, so 2. Minutes and Seconds split a count of seconds: 125.7 is 2
    // minutes and 5 seconds. NaN, infinity, 1e300 and a zero divisor must give 0, because
    // converting an out-of-range double to an integer is undefined and the result selects one of
    // ten pictures.
    for (const Case& c : cases) {
        digit.valueType = c.type;
        digit.divisor = c.divisor;
        EXPECT_EQ(digit.DigitIndex(c.value), c.index) << c.value << " / " << c.divisor;
    }
}

TEST(Digit, PicturesSizesAndFallbacks) {
    auto gauge = std::make_shared<DigitGauge>();
    gauge->writeDigits();
    auto digit = digitIn(*gauge, "divisor='10' width='5' height='10'");
    digit->Configure(1, {}, {}, "en");
    ASSERT_TRUE(digit->digitImageAttributes);
    digit->storedValue = 1234.7;
    gaugetest::Canvas canvas(5, 10);
    digit->Draw(canvas.graphics, 0, 0, {}, true);
    EXPECT_NEAR(canvas.at(2, 5)[0], 60, 2);  // digit 3

    // One picture missing: nothing drawn, incomplete; back once it is named.
    digit->imageFiles[3].clear();
    // With an input source set, the cleared picture name is the only thing that keeps the digit
    // incomplete, as the later check confirms once the name is back.
    digit->SetInputSource("Speed", 0);
    digit->Configure(1, {}, {}, "en");
    EXPECT_FALSE(digit->IsComplete());
    gaugetest::Canvas blank(5, 10);
    digit->Draw(blank.graphics, 0, 0, {}, true);
    EXPECT_EQ(blank.alpha(2, 5), 0);
    digit->imageFiles[3] = "d3.png";
    digit->Configure(1, {}, {}, "en");
    EXPECT_TRUE(digit->IsComplete());

    // No size: bitmaps of -1 x -1 cannot be made.
    auto unsized = digitIn(*gauge, "divisor='1'");
    LogCapture log;
    unsized->Configure(1, {}, {}, "en");
    EXPECT_TRUE(log.contains("Error creating Bitmap."));
    EXPECT_FALSE(unsized->digitImageAttributes);

    // No size and no pictures that open: the 25 x 50 fallback.
    auto missing = digitIn(*gauge, "divisor='1'");
    for (std::string& name : missing->imageFiles) name = "../" + name;  // outside the gauge folder
    missing->Configure(1, {}, {}, "en");
    EXPECT_FLOAT_EQ(missing->GetWidth(), 25);
    EXPECT_FLOAT_EQ(missing->GetHeight(), 50);

    // A digit treats a missing gauge as an error, while an image needle in the same position only
    // clears its src.
    EXPECT_THROW(std::make_shared<Digit>()->Configure(1, {}, {}, "en"), KTException);  // no gauge folder
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(digitXml("divisor='1' valueType='minutes'").c_str()));
    try {
        Digit().LoadFromXml("", doc.document_element());
        FAIL();
    } catch (const KTException& e) {
        EXPECT_STREQ(e.what(), "Invalid Digit value type string 'minutes'");
    }
}

// Memory running out in any one allocation of a digit's step leaves that
// digit empty and goes on: Configure never stops with some digits made.
TEST(Digit, AFailedAllocationInADigitLeavesOnlyThatDigitEmpty) {
    auto gauge = std::make_shared<DigitGauge>();
    gauge->writeDigits();
    auto digit = digitIn(*gauge, "divisor='1' width='5' height='10'");
    // The same digit is configured in every run, so a failure must not do lasting harm. If it
    // cleared a picture name for good, later runs would fall below nine bitmaps.
    const size_t runs = kztest::failEachAllocationInTurn([&] { digit->Configure(1, {}, {}, "en"); },
                                                         [&](size_t k, bool threw) {
        size_t made = 0;
        for (const ImagePtr& b : digit->digitBitmaps) made += b ? 1 : 0;
        // Outside the digits' steps (folder look-up, binding) the failure is passed on.
        if (threw)
            EXPECT_TRUE(made == 0 || made == 10) << "allocation " << k << ", " << made << " digits made";
        else
            EXPECT_GE(made, 9u) << "allocation " << k;
    });
    EXPECT_GT(runs, 10u);
}

// Pictures without a size cannot be made into bitmaps: the position marker
// of a map logs it and draws nothing; with a size it draws.
TEST(MapPositionImage, NoSizeNoBitmapInsideAGauge) {
    auto gauge = std::make_shared<DigitGauge>();
    gauge->writeDigits();
    auto map = std::make_shared<MapComponent>();
    map->SetDefaults();
    // The marker reaches the gauge folder through the map, so both links of the chain are made
    // before anything is configured.
    gauge->AppendChild(map);
    auto marker = std::make_shared<MapPositionImage>();
    marker->SetDefaults();
    marker->src = "d9.png";
    map->AppendChild(marker);
    map->Configure(1, {}, {}, "en");
    LogCapture log;
    marker->Configure(1, {}, {}, "en");
    EXPECT_TRUE(log.contains("Error creating Bitmap."));
    EXPECT_FALSE(marker->positionBitmap);
    // The name survives the failed bitmap, so setting a size and calling Configure again is enough
    // to recover.
    EXPECT_EQ(marker->src, "d9.png");

    marker->imageWidth = 10;
    marker->imageHeight = 10;
    marker->Configure(1, {}, {}, "en");
    ASSERT_TRUE(marker->positionBitmap);
    gaugetest::Canvas canvas(100, 100);
    marker->Draw(canvas.graphics, 0, 0, {}, false);
    EXPECT_GT(canvas.alpha(50, 50), 200);  // centred on the map without data
    // A 10 x 10 marker centred on (50, 50) covers 45 to 55, so (40, 40) must stay empty.
    EXPECT_EQ(canvas.alpha(40, 40), 0);
    std::string message;
    EXPECT_TRUE(marker->Validate(0, message));
}

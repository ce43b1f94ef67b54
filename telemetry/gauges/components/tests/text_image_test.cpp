// The text components' display forms and translations, and the image
// component's picture handling.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>

#include "../../graphics/tests/graphics_test_support.h"
#include "telemetry/data/date_time.h"
#include "telemetry/gauges/components/gauge.h"
#include "telemetry/gauges/components/gauge_image.h"
#include "telemetry/gauges/components/gauge_texts.h"
#include "testsupport/log_capture.h"
#include "testsupport/testsupport.h"

using namespace Kinetrax;

namespace {

// Begins with a blank, so it can be appended straight after the last attribute of an element that
// is still open. Both XML documents below use it.
const char kTextStyle[] =
    " fontRectWidth='120' fontRectHeight='30' fontFace='DejaVu Sans' fontSize='12' fontBold='False'"
    " fontItalic='False' fontUnderline='False' fontDirection='horizontal' fontAlign='left' fontVAlign='top'"
    " fontTransparency='1' fontRed='255' fontGreen='255' fontBlue='255'";

// The settings go in after SetDefaults, which would otherwise have the last word, and before
// Configure, which gets the finished state. The range 0 to 100 is set for each text but counts
// only with `restrict`: the Decimal row with 150 then shows 100.00, while the Integer rows without
// it go far beyond 100.
std::shared_ptr<DynamicGaugeText> dynamicText(const std::string& type, int precision, bool zove = false,
                                              bool restrict = false) {
    auto text = std::make_shared<DynamicGaugeText>();
    text->SetDefaults();
    text->displayType = type;
    text->decimalPrecision = precision;
    text->showZove = zove;
    text->restrictRange = restrict;
    text->restrictedMinValue = 0;
    text->restrictedMaxValue = 100;
    text->Configure(1, {}, {}, "en");
    return text;
}

// Filler for display types that format the number and not the instant.
const DateTime kNoDate(2000, 1, 31);

// What `date` prints for an instant in the classic locale, in UTC.
std::string dateCommand(const std::string& when, const std::string& format) {
    // LC_ALL=C fixes the month and weekday names and the AM/PM words, and UTC keeps the host's
    // time zone from moving the hour.
    const auto r = kztest::runCommand({"env", "LC_ALL=C", "TZ=UTC", "date", "-u", "-d", when, "+" + format});
    // `date` ends its output with a newline, which has to go before the text can be compared.
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

// The rows mix plain formatting with the edges of each type: sign, clamping, 32-bit limits,
// carries and unusual precisions.
TEST(DynamicTextTest, DisplayTypesFormatValues) {
    // Integer cuts towards zero (7.9 gives 7, -7.9 gives -7) and stops at the 32-bit limits for
    // 1e12 and -1e12. Decimal ties go to the even digit, so 2.25 with one place gives 2.2. In
    // degrees and minutes, -0.5 keeps its sign although the whole degrees are 0.
    struct Case {
        const char* type;
        // Running Time rounds before it splits off the minutes: 59.999 with two places becomes
        // 60.00 and shows 1:00.00, not 0:60.00. A negative precision acts as no decimals, as the
        // rows with -1 and -4 show, and large ones such as 40 are written out in full.
        int precision;
        // `zove` puts a plus sign before values that are not negative, zero included. The Degrees
        // row sets both flags and still expects 150.0 without a plus sign, so that type follows
        // neither of them.
        bool zove, restrict;
        double value;
        const char* shown;
    } cases[] = {
        {"Decimal", 2, false, false, 3.14159, "3.14"},
        {"Decimal", 2, true, false, 3.14159, "+3.14"},
        {"Decimal", 2, true, false, -0.5, "-0.50"},
        {"Decimal", 2, false, true, 150, "100.00"},
        {"Unknown type", 1, false, false, 2.25, "2.2"},
        {"Integer", 0, false, false, 7.9, "7"},
        {"Integer", 0, false, false, -7.9, "-7"},
        {"Integer", 0, true, false, 0, "+0"},
        {"Integer", 0, false, false, 1e12, "2147483647"},
        {"Integer", 0, false, false, -1e12, "-2147483648"},
        {"Degrees", 1, true, true, 150, "150.0\xC2\xB0"},
        {"Degrees, Minutes, Seconds", 0, false, false, 12.5, "12\xC2\xB0 30' "},
        {"Degrees, Minutes, Seconds", 0, false, false, -0.5, "-0\xC2\xB0 30' "},
        {"Degrees, Minutes, Seconds", 0, false, false, -12.5, "-12\xC2\xB0 30' "},
        {"Running Time", 0, false, false, 125, "2:05"},
        {"Running Time", 0, false, false, -125, "-2:05"},
        {"Running Time", 3, false, false, 65.25, "1:05.250"},
        {"Running Time", 2, false, false, 59.999, "1:00.00"},
        {"Running Time", -4, false, false, 59.6, "1:00"},
        {"Decimal", 40, false, false, 0.5, "0.5000000000000000000000000000000000000000"},
        {"Degrees", 17, false, false, 0.25, "0.25000000000000000\xC2\xB0"},
        {"Running Time", 16, false, false, 61.5, "1:01.5000000000000000"},
        {"Decimal", -1, false, false, 2.5, "2"},
    };
    // 125 seconds are 2 x 60 + 5 and show as 2:05; the same time below zero only gains a minus
    // sign in front.
    for (const Case& c : cases) {
        auto text = dynamicText(c.type, c.precision, c.zove, c.restrict);
        EXPECT_EQ(text->FormatValue(c.value, kNoDate), c.shown) << c.type << " " << c.value;
    }
}

// The expected texts come from the system's `date` program, so the formatting is compared with an
// independent source.
TEST(DynamicTextTest, TimesAndDatesMatchTheDateCommand) {
    if (!kztest::haveProgram("date")) GTEST_SKIP();
    // The last argument is the milliseconds. The other parts must name the same second as `iso`,
    // or both sides would describe different instants.
    const DateTime at(2021, 7, 9, 13, 4, 5, 45);
    const std::string iso = "2021-07-09 13:04:05";
    struct Case {
        const char* type;
        const char* format;
        // Added by hand after the output of `date`. 45 ms are 045 in three digits, so one, two and
        // three places give .0, .04 and .045; the leading zero must not get lost. The "tt" types
        // with a fraction are expected without AM or PM.
        const char* fraction;
    } cases[] = {
        {"Time: Short", "%I:%M %p", ""},
        {"Time: Long", "%I:%M:%S %p", ""},
        {"Time: HH:mm:ss", "%H:%M:%S", ""},
        {"Time: HH:mm:ss.f", "%H:%M:%S", ".0"},
        {"Time: HH:mm:ss.ff", "%H:%M:%S", ".04"},
        {"Time: HH:mm:ss.fff", "%H:%M:%S", ".045"},
        {"Time: hh:mm:ss tt", "%I:%M:%S %p", ""},
        {"Time: hh:mm:ss.f tt", "%I:%M:%S", ".0"},
        {"Time: hh:mm:ss.ff tt", "%I:%M:%S", ".04"},
        {"Time: hh:mm:ss.fff tt", "%I:%M:%S", ".045"},
        {"Date: Short", "%m/%d/%Y", ""},
        {"Date: Long", "%A, %B %d, %Y", ""},
        {"Date: yyyy/MM/dd", "%Y/%m/%d", ""},
        {"Date: MM/dd/yyyy", "%m/%d/%Y", ""},
        {"Date: dd/MM/yyyy", "%d/%m/%Y", ""},
    };
    for (const Case& c : cases) {
        auto text = dynamicText(c.type, 2);
        // The value 0 plays no part here, because these types format the instant.
        EXPECT_EQ(text->FormatValue(0, at), dateCommand(iso, c.format) + c.fraction) << c.type;
    }
    // Without data files the fixed instant stands in.
    EXPECT_EQ(dynamicText("Date: Short", 2)->CurrentText({}, false), "01/31/2000");
    // Midnight is hour 12 on the twelve-hour clock, not hour 0.
    EXPECT_EQ(dynamicText("Time: Short", 2)->CurrentText({}, false), "12:00 AM");
}

TEST(DynamicTextTest, CapturedValuesAndSavedForm) {
    LogCapture log;
    auto text = dynamicText("Decimal", 2);
    EXPECT_EQ(text->CurrentText({}, true), "0.00");  // the initial "Text" reads as 0
    EXPECT_TRUE(log.contains("Kinetrax::Helper::TryParse"));
    // The captured text has six decimals whatever the display precision, which is 2 here.
    text->CaptureValues(0, {});
    EXPECT_EQ(text->capturedValue, "0.000000");

    pugi::xml_document doc;
    // The document sets neither a precision nor a range, so the checks below also show what a
    // loaded text holds without them.
    ASSERT_TRUE(doc.load_string((std::string("<DynamicText x='1' y='2' displayType='Time'") + kTextStyle +
                                 "><Inputs><Input name='Value'>Speed</Input></Inputs></DynamicText>")
                                    .c_str()));
    DynamicGaugeText loaded;
    loaded.LoadFromXml("", doc.document_element());
    // The display type "Time" is renamed while loading, and saving writes the new name.
    EXPECT_EQ(loaded.displayType, "Running Time");
    EXPECT_EQ(loaded.decimalPrecision, 3);
    pugi::xml_document out;
    pugi::xml_node e = out.append_child("DynamicText");
    loaded.SaveToXml("", out, e);
    EXPECT_STREQ(e.attribute("displayType").value(), "Running Time");
    // This is the largest float written with six decimals: a range that was never set has an upper
    // end that limits nothing.
    EXPECT_STREQ(e.attribute("restrictedMaxValue").value(), "340282346638528859811704183484516925440.000000");
    EXPECT_STREQ(e.child("Inputs").child("Input").text().get(), "Speed");
}

// An unknown key leaves the source text on display, and saving writes that source text together
// with the trimmed key.
TEST(StaticTextTest, TranslationIsHeldApartFromTheSourceText) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(
        (std::string("<Text text='Speed' localizationKey='  noSuchKey '") + kTextStyle + "/>").c_str()));
    StaticGaugeText text;
    text.LoadFromXml("", doc.document_element());
    EXPECT_EQ(text.localizationKey, "noSuchKey");
    text.Configure(1, {}, {}, "de");
    EXPECT_EQ(text.DisplayText(), "Speed");
    EXPECT_EQ(text.GetWidth(), 120);
    pugi::xml_document out;
    pugi::xml_node e = out.append_child("Text");
    text.SaveToXml("", out, e);
    EXPECT_STREQ(e.attribute("text").value(), "Speed");
    EXPECT_STREQ(e.attribute("localizationKey").value(), "noSuchKey");

    gaugetest::Canvas canvas(200, 60);
    text.Draw(canvas.graphics, 10, 10, {}, false);
    // A blank canvas reports -1 here, so the check proves both that something was drawn and that
    // nothing lies left of the drawing position.
    EXPECT_GE(canvas.ink().left, 10);
    StaticGaugeText unconfigured;
    unconfigured.SetDefaults();
    gaugetest::Canvas blank(200, 60);
    unconfigured.Draw(blank.graphics, 0, 0, {}, false);  // no font before Configure: nothing
    EXPECT_EQ(blank.ink().left, -1);
}

TEST(GaugeImageTest, PicturesResolveInsideTheGaugeFolderOnly) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP();
    kztest::TempDir dir;
    std::filesystem::create_directories(dir.file("g"));
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=red:s=20x10", "-frames:v", "1",
                                  dir.file("g/red.png")})
                  .exitCode,
              0);
    // The copy makes "../outside.png" name an existing picture, so its refusal below cannot come
    // from a missing file.
    ASSERT_EQ(kztest::runCommand({"cp", dir.file("g/red.png"), dir.file("outside.png")}).exitCode, 0);
    auto gauge = std::make_shared<Gauge>();
    gauge->gaugeDirectory = dir.file("g");
    // The image joins the gauge before Configure, since the source is looked up in the gauge's
    // folder; the orphan at the end shows the result without one.
    auto make = [&](const std::string& src, float w, float h) {
        auto image = std::make_shared<GaugeImage>();
        image->src = src;
        image->SetWidth(w);
        image->SetHeight(h);
        gauge->AppendChild(image);
        image->Configure(0.5f, {}, {}, "en");
        return image;
    };
    auto inside = make("red.png", 100.4f, 50);
    ASSERT_TRUE(inside->GetBitmap());
    // A fractional width is rounded up to whole columns: 100.4 needs 101.
    EXPECT_EQ(inside->GetBitmap()->GetWidth(), 101);
    EXPECT_EQ(inside->GetBitmap()->GetHeight(), 50);
    gaugetest::Canvas canvas(200, 100);
    inside->transparency = 0.5f;
    inside->Configure(0.5f, {}, {}, "en");
    inside->Draw(canvas.graphics, 0, 0, {}, false);
    // A quarter of 255 is 63.75, hence about 64.
    EXPECT_NEAR(canvas.alpha(50, 25), 64, 2);  // 0.5 x 0.5
    // Scaled into 100.4 of the bitmap's 101 columns: the last one is a 0.4 sliver.
    EXPECT_NEAR(canvas.alpha(100, 25), 26, 3);
    EXPECT_EQ(canvas.alpha(101, 25), 0);

    // A name that is not a file name in the folder is refused while opening:
    // no bitmap, the empty source's size, and an empty "src" from then on. A
    // file name that names no regular file there (gone, a folder, a link out)
    // is what an unopenable file is: a 0 x 0 picture, kept, drawing nothing.
    std::filesystem::create_directories(dir.file("g/sub"));
    std::filesystem::create_symlink(dir.file("outside.png"), dir.file("g/link.png"));
    // "sub/../red.png" leads back to a picture inside the folder and is still refused, because
    // only a plain file name is accepted.
    const struct {
        const char* name;
        bool kept;
    } names[] = {{"../outside.png", false}, {".", false}, {"sub/../red.png", false},
                 {"missing.png", true},     {"sub", true}, {"link.png", true}};
    for (const auto& c : names) {
        SCOPED_TRACE(c.name);
        // Refused names start with the size -1, so the 50 x 50 expected below must come from the
        // image itself. Kept names start with 20 x 10, which has to survive although nothing could
        // be opened.
        auto image = make(c.name, c.kept ? 20 : -1, c.kept ? 10 : -1);
        EXPECT_EQ(image->src, c.kept ? c.name : "");
        EXPECT_EQ(bool(image->GetBitmap()), c.kept);
        EXPECT_EQ(image->GetWidth(), c.kept ? 20 : 50);
        EXPECT_EQ(image->GetHeight(), c.kept ? 10 : 50);
        gaugetest::Canvas none(60, 60);
        image->Draw(none.graphics, 0, 0, {}, false);
        EXPECT_EQ(none.ink().left, -1);
    }

    // Without any source, a size of -1 turns into 50 x 50, the size the refused names above end up
    // with.
    auto empty = std::make_shared<GaugeImage>();
    empty->SetWidth(-1);
    empty->SetHeight(-1);
    empty->Configure(1, {}, {}, "en");
    EXPECT_EQ(empty->GetWidth(), 50);
    EXPECT_EQ(empty->GetHeight(), 50);

    auto orphan = std::make_shared<GaugeImage>();  // outside any gauge
    orphan->src = "red.png";
    orphan->SetWidth(10);
    orphan->SetHeight(10);
    orphan->Configure(1, {}, {}, "en");
    EXPECT_EQ(orphan->src, "");
}

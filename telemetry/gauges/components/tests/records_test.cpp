/*
 * Checks the value records behind gauges (colours, pens, analog steps and ranges), the arithmetic
 * for axis steps, and the reading of localization files. Records are read from short XML strings
 * or built in place, then cloned or written into a second document to show what survives. The
 * range tests call UpdateRange and compare the computed ends and step. The localization test works
 * on singletons: it sets the data folder before Initialize, and finishes on a missing folder so
 * that no texts stay loaded.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <limits>

#include "telemetry/data/engine_folders.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/gauges/components/analog_components.h"
#include "telemetry/gauges/components/analog_settings.h"
#include "telemetry/gauges/components/axis_scales.h"
#include "telemetry/gauges/components/gauge_text_settings.h"
#include "telemetry/gauges/components/localization_manager.h"
#include "telemetry/gauges/components/shapes.h"
#include "testsupport/log_capture.h"
#include "testsupport/testsupport.h"

using namespace Kinetrax;

namespace {

// The node belongs to doc and is valid only until doc is parsed again or destroyed. Reusing one
// doc is fine as long as each node has been read before the next call. The text is printed when it
// does not parse.
pugi::xml_node parse(pugi::xml_document& doc, const char* xml) {
    EXPECT_TRUE(doc.load_string(xml)) << xml;
    return doc.document_element();
}

}  // namespace

TEST(SettingsRecords, ColoursAndPens) {
    pugi::xml_document doc;
    pugi::xml_node e = parse(doc, "<C transparency='0.5' red='1' green='2' blue='3' startTransparency='1' startRed='9'"
                                  " startGreen='8' startBlue='7' penWidth='2.5'/>");
    auto c = ColorSettings::Read(e, "");
    // Configure stores the record's transparency times the given factor as alpha, and the drawn A
    // is alpha times 255, cut to a whole number. For 1.0 that is 0.5 * 255 = 127.5, so 127; for
    // 0.5 it is 0.25 * 255 = 63.75, so 63.
    c->Configure(1.0f);
    EXPECT_EQ(c->DrawingColor().A, 127);
    c->Configure(0.5f);
    EXPECT_EQ(c->DrawingColor().A, 63);
    // The clone starts with alpha 1 and not the original's 0.25, so it needs its own Configure
    // before drawing.
    EXPECT_EQ(c->Clone()->alpha, 1.0f);
    // A prefix changes the attribute names: "start" reads startRed and its fellows, while an empty
    // prefix reads red.
    EXPECT_EQ(ColorSettings::Read(e, "start")->red, 9);

    // Replaces the transparency but leaves alpha at the earlier 0.25 until the next Configure.
    c->SetFromColor(Color{128, 10, 20, 30});
    EXPECT_FLOAT_EQ(c->transparency, 128 / 255.0f);
    EXPECT_FLOAT_EQ(c->alpha, 0.25f);

    auto pen = PenSettings::Create(e, "");
    EXPECT_FLOAT_EQ(pen->penWidth, 2.5f);
    pen->color->Configure(0.5f);
    auto copy = pen->Clone();
    EXPECT_FLOAT_EQ(copy->penWidth, 2.5f);
    EXPECT_EQ(copy->color->alpha, 1.0f);
    EXPECT_EQ(copy->CreatePen()->GetColor().A, 255);  // not configured yet

    pugi::xml_document out;
    pugi::xml_node w = out.append_child("P");
    pen->Write(out, w, "needle");
    EXPECT_STREQ(w.attribute("needlePenWidth").value(), "2.500000");
    // What is written is the record's own 0.5, not the configured alpha of 0.25. Otherwise each
    // round of loading and saving would fade the pen further.
    EXPECT_STREQ(w.attribute("needleTransparency").value(), "0.500000");
    EXPECT_STREQ(w.attribute("needleBlue").value(), "3");

    pugi::xml_document bad;
    // Caught by hand, not with EXPECT_THROW, because the message matters: it has to name both the
    // absent attribute and the element.
    try {
        ColorSettings::Read(parse(bad, "<C transparency='1' red='1' blue='1'/>"), "");
        FAIL();
    } catch (const KTException& x) {
        EXPECT_STREQ(x.what(), "Missing required attribute 'green' in node 'C'");
    }
}

TEST(SettingsRecords, AnalogSteps) {
    pugi::xml_document doc;
    AnalogStepSettings steps;
    // A count of zero is valid and gives an empty list.
    steps.Read(parse(doc, "<S stepCount='0'/>"));
    EXPECT_TRUE(steps.GetSteps().empty());
    // Three steps are announced but stepValue2 is absent. A gap is an error and not a shorter
    // list.
    EXPECT_THROW(steps.Read(parse(doc, "<S stepCount='3' stepValue0='0' stepAngle0='1' stepValue1='5' stepAngle1='2'"
                                       " stepAngle2='3'/>")),
                 KTException);
    // Reads into the same record after the failed read; the count of 2 written below shows that
    // nothing from before is added to it.
    steps.Read(parse(doc, "<S stepCount='2' stepValue0='0' stepAngle0='-90' stepValue1='7.5' stepAngle1='45'/>"));
    pugi::xml_document out;
    pugi::xml_node w = out.append_child("S");
    // Writes the clone, so one pass checks both copying and writing. Numbers come out with six
    // decimals.
    steps.Clone()->Write(out, w);
    EXPECT_STREQ(w.attribute("stepCount").value(), "2");
    EXPECT_STREQ(w.attribute("stepValue1").value(), "7.500000");
    EXPECT_STREQ(w.attribute("stepAngle0").value(), "-90.000000");
}

// An extreme that is NaN, as a column without values or a calculator answers,
// still gives a range the needle can be drawn on.
TEST(SettingsRecords, UpdateRangeOverNaNExtremes) {
    // Answers fixed extremes for any column, so the cases below need no real data.
    struct Extremes : Kinetrax::TelemetryCollection {
        double low = 0, high = 0;
        double GetMinimum(int) override { return low; }
        double GetMaximum(int) override { return high; }
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double low, high;
        bool restricted;
    } const cases[] = {
        {"both NaN", nan, nan, false},
        {"minimum NaN", nan, 5, false},
        {"maximum NaN", 3, nan, false},
        {"maximum infinite", 3, INFINITY, false},
        {"both NaN, restricted", nan, nan, true},
    };
    for (const Case& c : cases) {
        auto data = std::make_shared<Extremes>();
        data->low = c.low;
        data->high = c.high;
        AnalogRangeSettings r;
        // Both ends are automatic, since only then do the extremes of the data decide the range.
        r.autoMinValue = r.autoMaxValue = true;
        r.restrictMinValue = r.restrictMaxValue = c.restricted;
        // There is no parent to share with, and the column is 1; the tests without data pass -1.
        r.UpdateRange(nullptr, data, 1);
        EXPECT_TRUE(std::isfinite(r.rangeMin) && std::isfinite(r.rangeMax)) << c.name;
        EXPECT_LT(r.rangeMin, r.rangeMax) << c.name;
        EXPECT_GT(r.majorStep, 0) << c.name;
        // A usable extreme must still lie inside the range. With a low of 3 and a NaN high,
        // rangeMin may not exceed 3. The NaN or infinite one is skipped, as no range could contain
        // it.
        if (std::isfinite(c.low)) EXPECT_LE(r.rangeMin, c.low) << c.name;
        if (std::isfinite(c.high)) EXPECT_GE(r.rangeMax, c.high) << c.name;
    }
}

TEST(SettingsRecords, UpdateRange) {
    AnalogRangeSettings fixed;
    // With neither end automatic the default 0 to 100 is taken as it is, and majorStep stays -1
    // because no step is worked out.
    fixed.UpdateRange(nullptr, nullptr, -1);
    EXPECT_EQ(fixed.rangeMin, 0);
    EXPECT_EQ(fixed.rangeMax, 100);
    EXPECT_EQ(fixed.majorStep, -1);

    // Without data the range is 0..100; nine divisions for -225..45.
    AnalogRangeSettings automatic;
    automatic.autoMinValue = automatic.autoMaxValue = true;
    // The sweep from -225 to 45 is 270 degrees, so nine divisions take 30 degrees each. 100 / 9 is
    // about 11.1, which becomes a step of 10, and the upper end moves out to 110.
    automatic.UpdateRange(nullptr, nullptr, -1);
    EXPECT_EQ(automatic.rangeMin, 0);
    EXPECT_EQ(automatic.rangeMax, 110);
    EXPECT_EQ(automatic.majorStep, 10);

    AnalogRangeSettings restricted;
    restricted.autoMaxValue = restricted.restrictMaxValue = true;
    // The cap of 50 beats the 100 that a range without data would reach.
    restricted.highestMaxValue = 50;
    restricted.UpdateRange(nullptr, nullptr, -1);
    EXPECT_EQ(restricted.rangeMax, 50);  // a fixed end, not extended to a step

    // A sweep under 30 degrees still gets one division and a usable range.
    AnalogRangeSettings narrow;
    narrow.autoMinValue = narrow.autoMaxValue = true;
    // 20 degrees hold no whole division of 30, and a count of zero would make the step a division
    // by zero.
    narrow.minAngle = 0;
    narrow.maxAngle = 20;
    narrow.UpdateRange(nullptr, nullptr, -1);
    EXPECT_TRUE(std::isfinite(narrow.rangeMin) && std::isfinite(narrow.rangeMax) && std::isfinite(narrow.majorStep));
    EXPECT_LT(narrow.rangeMin, narrow.rangeMax);

    // An analog parent shares its range.
    auto parent = std::make_shared<Needle>();
    parent->SetDefaults();
    // This is the parent's own record, not a copy, so the edits below change the needle's range.
    const std::shared_ptr<AnalogRangeSettings> range = parent->GetRangeSettings();
    range->minValue = 10;
    range->maxValue = 20;
    range->minAngle = -90;
    range->UpdateRange(nullptr, nullptr, -1);
    AnalogRangeSettings child;
    child.syncValueRangeWithParent = child.syncAngleRangeWithParent = true;
    // Asks for an automatic maximum as well, to show that sharing with the parent takes
    // precedence: the result is the parent's 20.
    child.autoMaxValue = true;
    child.UpdateRange(parent.get(), nullptr, 3);
    EXPECT_EQ(child.rangeMin, 10);
    EXPECT_EQ(child.rangeMax, 20);
    EXPECT_EQ(child.minAngle, -90);

    // A rectangle has no range to share. UpdateRange then switches both flags off in the record
    // itself and goes on with its own 0 to 100, so the call changes settings as well as results.
    RectangleComponent plain;
    AnalogRangeSettings orphan;
    orphan.syncValueRangeWithParent = orphan.syncAngleRangeWithParent = true;
    orphan.UpdateRange(&plain, nullptr, -1);
    EXPECT_FALSE(orphan.syncValueRangeWithParent);
    EXPECT_FALSE(orphan.syncAngleRangeWithParent);
    EXPECT_EQ(orphan.rangeMax, 100);
}

TEST(AxisScales, LinearAndTimeSteps) {
    struct StepCase {
        // The range divided by the target number of steps is brought to a round number: 5.83 / 7 =
        // 0.83 gives 1, 100 / 7 = 14.3 gives 10, and 109 / 7 = 15.6 gives 20.
        double range, target, step;
    } steps[] = {{5.83, 7, 1}, {1, 5, 0.2}, {100, 7, 10}, {109, 7, 20}};
    for (const StepCase& s : steps) EXPECT_DOUBLE_EQ(CalcStepSize(s.range, s.target), s.step) << s.range;
    // Phrased as "not above zero" so that NaN would pass as well: an empty range has no usable
    // step.
    EXPECT_FALSE(CalcStepSize(0, 7) > 0);

    struct ScaleCase {
        double min, max;
        // Wanted minimum, maximum, major and minor step. An empty range is widened first, since it
        // has no step of its own: 100..100 becomes 95..105, and 0..0 becomes -1..1.
        LinearScale want;
    } scales[] = {{0, 5.3, {0, 6, 1, 0.2}}, {10, 100, {0, 120, 20, 5}}, {100, 100, {95, 105, 1, 0.2}},
                  {0, 0, {-1, 1, 0.5, 0.1}}};
    for (const ScaleCase& s : scales) {
        const LinearScale got = PickLinearScale(s.min, s.max, true, true, 7);
        // Compared with a tolerance, because steps such as 0.2 have no exact binary form.
        EXPECT_NEAR(got.min, s.want.min, 1e-9) << s.min << ".." << s.max;
        EXPECT_NEAR(got.max, s.want.max, 1e-9) << s.min << ".." << s.max;
        EXPECT_NEAR(got.majorStep, s.want.majorStep, 1e-12);
        EXPECT_NEAR(got.minorStep, s.want.minorStep, 1e-12);
    }
    // A target of zero steps must not lead to a division by zero.
    const LinearScale zeroTarget = PickLinearScale(0, 50, true, true, 0);
    EXPECT_TRUE(std::isfinite(zeroTarget.max) && zeroTarget.majorStep > 0);

    struct TimeCase {
        // Ranges are in days. 70 seconds over 7 steps would be 10 seconds each and becomes 15; one
        // hour gives 8.6 minutes and becomes 15; six hours give 51 minutes and become one hour,
        // with a minor step in the smaller unit.
        double days;
        double major;
        TimeUnit majorUnit;
        double minor;
        TimeUnit minorUnit;
    } times[] = {{70.0 / 86400, 15, TimeUnit::Second, 5, TimeUnit::Second},
                 {1.0 / 24, 15, TimeUnit::Minute, 5, TimeUnit::Minute},
                 {0.25, 1, TimeUnit::Hour, 30, TimeUnit::Minute}};
    for (const TimeCase& t : times) {
        const TimeStep got = CalcTimeStep(t.days, 7);
        EXPECT_EQ(got.majorStep, t.major) << t.days;
        EXPECT_EQ(got.majorUnit, t.majorUnit) << t.days;
        EXPECT_EQ(got.minorStep, t.minor) << t.days;
        EXPECT_EQ(got.minorUnit, t.minorUnit) << t.days;
    }
    EXPECT_TRUE(std::isnan(CalcTimeStep(NAN, 7).majorStep));
    // A month counts as 30 days, so two are 5,184,000 seconds.
    EXPECT_EQ(TimeUnitToSeconds(2, TimeUnit::Month), 2 * 86400 * 30);
    EXPECT_EQ(TimeUnitToSeconds(500, TimeUnit::Millisecond), 0.5);
}

TEST(Localization, ReadsOnlyWellNamedFiles) {
    kztest::TempDir dir;
    const std::string settings = dir.file("Settings");
    kztest::runCommand({"mkdir", "-p", settings});
    struct FileCase {
        const char* name;
        const char* content;
        // Concerns the name alone. The nl, pt and sv files are well named but hold null, nothing,
        // and a byte order mark before the text; they are opened and then fail to parse.
        bool wellNamed;
    } files[] = {
        {"KavexTelemetry.i18n.de_XX.json", R"({"Speed":"Geschwindigkeit","Count":3,"Twice":"a","Twice":"b"})", true},
        {"KavexTelemetry.i18n.fr_XX.json", R"({"Speed":"Vitesse","Face":"Liberation Sans","":"empty key"})", true},
        {"KavexTelemetry.i18n.deu_XX.json", R"({"Speed":"x"})", false},
        {"KavexTelemetry.i18n.DE_XX.json", R"({"Speed":"x"})", false},
        {"KavexTelemetry.i18n.es.json", R"({"Speed":"x"})", false},
        {"KavexTelemetry.i18n.it_XX.json.bak", R"({"Speed":"x"})", false},
        {"xKavexTelemetry.i18n.it_XX.json", R"({"Speed":"x"})", false},
        {"other.json", R"({"Speed":"x"})", false},
        {"KavexTelemetry.i18n.nl_XX.json", "null", true},
        {"KavexTelemetry.i18n.pt_XX.json", "", true},
        {"KavexTelemetry.i18n.sv_XX.json", "\xef\xbb\xbf{\"Speed\":\"x\"}", true},
    };
    for (const FileCase& f : files) kztest::writeFile(settings + "/" + f.name, f.content);
    // Must come before Initialize, which reads the Settings folder below this one. The log is
    // captured in between for the same reason.
    EngineFolders::GetInstance().SetDataFolder(dir.path());
    LogCapture log;
    LocalizationManager& m = LocalizationManager::GetInstance();
    m.Initialize();
    const std::string def = "default";
    EXPECT_EQ(m.GetLocalizedString("de", "Speed", def), "Geschwindigkeit");
    EXPECT_EQ(m.GetLocalizedString("fr", "Speed", def), "Vitesse");
    // Of two entries with the same key the later one wins.
    EXPECT_EQ(m.GetLocalizedString("de", "Twice", def), "b");
    // The number is skipped and logged, but the other entries of that file stay usable, as "Speed"
    // shows.
    EXPECT_EQ(m.GetLocalizedString("de", "Count", def), def);
    EXPECT_EQ(m.GetLocalizedString("DE", "Speed", def), def);
    EXPECT_EQ(m.GetLocalizedString("de", "Face", def), def);  // no fall-back between languages
    // The French file does hold an entry for the empty key, yet an empty key always answers the
    // default.
    EXPECT_EQ(m.GetLocalizedString("fr", "", def), def);
    EXPECT_EQ(m.GetLocalizedString("", "Speed", def), def);
    for (const char* rejected : {"deu", "es", "it", "nl", "pt", "sv"}) EXPECT_EQ(m.GetLocalizedString(rejected, "Speed", def), def);
    EXPECT_TRUE(log.contains("Localization entry \"Count\" value is not a string!"));
    EXPECT_TRUE(log.contains("\"Speed\": \"Geschwindigkeit\""));
    for (const char* code : {"nl", "pt", "sv"})
        EXPECT_TRUE(log.contains("Error parsing localization file '" + settings + "/KavexTelemetry.i18n." + code +
                                 "_XX.json'"))
            << code;

    // The accept/reject set of names equals Python's re.fullmatch.
    if (kztest::haveProgram("/usr/bin/python3")) {
        std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                         "import re,sys\nfor n in sys.argv[1:]: "
                                         "print(1 if re.fullmatch(r'KavexTelemetry\\.i18n\\.([a-z][a-z])_XX\\.json',n) "
                                         "else 0)"};
        std::string expected;
        for (const FileCase& f : files) {
            // The names follow the script as arguments in the order of the table, so the printed
            // lines can be compared with the expected text as a whole.
            argv.push_back(f.name);
            expected += f.wellNamed ? "1\n" : "0\n";
        }
        EXPECT_EQ(kztest::runCommand(argv).output, expected);
    }

    EngineFolders::GetInstance().SetDataFolder(dir.file("missing"));
    // Drops the earlier messages; the check for silence would otherwise fail on them.
    log.clear();
    m.Initialize();
    // Initialize discards what was loaded before, so the German text is gone. A missing folder
    // counts as having no files and logs nothing.
    EXPECT_EQ(m.GetLocalizedString("de", "Speed", def), def);
    EXPECT_TRUE(log.messages().empty());
}

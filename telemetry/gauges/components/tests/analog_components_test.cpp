/*
 * Exercises the needles, animated arcs and pies and the analog face, from XML or default values
 * through to pixels. The usual path is load or SetDefaults, then AppendChild to a gauge where a
 * picture is needed, then Configure, and after that the sizes, angles or Draw output are checked.
 * Configure has to be repeated after a field or range limit is changed, since sizes, bitmaps and
 * tick ranges are read after it. Drawing tests set capturedValue directly instead of feeding
 * telemetry. Expected numbers come mostly from a range of 0 to 100 over -225 to 45 degrees, where
 * -90 points straight up.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "../../graphics/tests/graphics_test_support.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/gauges/components/gauge.h"
#include "telemetry/gauges/components/analog_components.h"
#include "telemetry/gauges/components/gauge_text_settings.h"
#include "telemetry/gauges/components/shapes.h"
#include "testsupport/failing_allocations.h"
#include "testsupport/log_capture.h"
#include "testsupport/testsupport.h"

using namespace Kinetrax;

namespace {

// Returns a component that is loaded but not configured, so a test can still set capturedValue or
// attach it to a gauge first. The XML document dies on return, so LoadFromXml must have read all
// it needs by then. A KTException from loading passes through to the caller, which the
// missing-attribute tests rely on.
template <typename T>
std::shared_ptr<T> loadAnalog(const std::string& xml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    auto c = std::make_shared<T>();
    c->LoadFromXml("", doc.document_element());
    return c;
}

// Unlike loadAnalog, this also runs Configure, so sizes and angles can be read at once. A test
// that then changes a range limit must call Configure again.
template <typename T>
std::shared_ptr<T> defaultAnalog() {
    auto c = std::make_shared<T>();
    c->SetDefaults();
    c->Configure(1, {}, {}, "en");
    return c;
}

// Both strings start with a space so they can be joined into an open tag. Together they bend the
// dial into three straight pieces: 0 to 1000 covers -225 to -135, 1000 to 6000 covers -135 to 0,
// and 6000 to 9000 covers 0 to 45.
const char kSteps[] = " stepCount='2' stepValue0='1000' stepAngle0='-135' stepValue1='6000' stepAngle1='0'";
const char kRange9000[] = " minValue='0' maxValue='9000' minAngle='-225' maxAngle='45'";

}  // namespace

// One value-to-angle function serves every analog class: linear over the
// range, wrapped when looping, and bent by the step table.
TEST(AnalogAngles, LinearLoopAndStepTable) {
    auto needle = defaultAnalog<Needle>();
    struct Case {
        double value;
        float angle;
    };
    // The default range spreads 100 units over 270 degrees, 2.7 degrees each, so 50 gives -225 +
    // 135 = -90. Without looping, values outside the range stop at the nearer end: 150 reads as
    // 100 and -10 as 0.
    for (const Case& c : {Case{50, -90}, Case{0, -225}, Case{100, 45}, Case{150, 45}, Case{-10, -225}})
        EXPECT_FLOAT_EQ(AnalogValueAngle(*needle, *needle->GetRangeSettings(), nullptr, c.value, false), c.angle)
            << c.value;

    EXPECT_DOUBLE_EQ(WrapAnalogValue(370, 0, 360), 10);
    EXPECT_DOUBLE_EQ(WrapAnalogValue(-30, 0, 360), 330);
    // The limits may come in either order: -30 is lifted by one span of 360 to 330 whether the
    // range runs up or down.
    EXPECT_DOUBLE_EQ(WrapAnalogValue(-30, 360, 0), 330);
    EXPECT_DOUBLE_EQ(WrapAnalogValue(400, 360, 0), 400);  // above lo: not wrapped, clamped later
    // A range without width has no span to wrap by, so the result is the limit itself and not the
    // input 5.
    EXPECT_DOUBLE_EQ(WrapAnalogValue(5, 7, 7), 7);

    auto looping = loadAnalog<Needle>("<Needle length='10' loop='True' minValue='360' maxValue='0' minAngle='0'"
                                      " maxAngle='360' penWidth='1' transparency='1' red='0' green='0' blue='0'/>");
    looping->Configure(1, {}, {}, "en");
    const auto& backwards = *looping->GetRangeSettings();
    // On a range from 360 down to 0, the wrapped 330 lies 30 units from the start, hence 30
    // degrees. The 400 is left unwrapped and then held at 360, the start of the dial, hence 0.
    EXPECT_FLOAT_EQ(AnalogValueAngle(*looping, backwards, nullptr, -30, true), 30);  // drawn as 330
    EXPECT_FLOAT_EQ(AnalogValueAngle(*looping, backwards, nullptr, 400, true), 0);   // drawn as 360

    auto nonLinear = loadAnalog<NonLinearNeedle>(std::string("<NonLinearNeedle length='50'") + kRange9000 + kSteps +
                                                 " penWidth='1' transparency='1' red='0' green='0' blue='0'/>");
    nonLinear->Configure(1, {}, {}, "en");
    const auto& range = *nonLinear->GetRangeSettings();
    // Each value is interpolated between its neighbouring steps, with the range ends as outer
    // points. For 3500, halfway from 1000 to 6000, the angle is halfway from -135 to 0, which is
    // -67.5. For 7500, halfway from 6000 to 9000, it is 22.5.
    for (const Case& c : {Case{500, -180}, Case{1000, -135}, Case{3500, -67.5}, Case{7500, 22.5}, Case{9000, 45}})
        EXPECT_FLOAT_EQ(AnalogValueAngle(*nonLinear, range, nonLinear->steps.get(), c.value, false), c.angle)
            << c.value;
    // An empty step table must behave like no table: 4500 is half of 9000, so the angle is the
    // plain midpoint, -90.
    AnalogStepSettings none;
    EXPECT_FLOAT_EQ(AnalogValueAngle(*nonLinear, range, &none, 4500, false), -90);
}

// A needle of length 40 with a tail of 10 is an 80 x 80 square about its pivot;
// pointing up at 50, the line runs from 10 below the pivot to 40 above it.
TEST(Needles, LineNeedleGeometryDrawingAndScaling) {
    auto needle = loadAnalog<Needle>("<Needle x='50' y='50' length='40' offset='-10' minValue='0' maxValue='100'"
                                     " minAngle='-225' maxAngle='45' penWidth='3' transparency='1' red='0'"
                                     " green='0' blue='0'/>");
    needle->capturedValue = 50;
    needle->Configure(1, {}, {}, "en");
    // The size is twice the longer arm, 2 x 40, because the needle must fit at any angle. GetX is
    // then the left edge of that square, 50 - 40 = 10, while X stays the pivot.
    EXPECT_FLOAT_EQ(needle->GetWidth(), 80);
    EXPECT_FLOAT_EQ(needle->GetX(), 10);
    EXPECT_TRUE(needle->IsRadial());
    gaugetest::Canvas canvas(100, 100);
    needle->Draw(canvas.graphics, 0, 0, {}, false);
    // The pivot is at y = 50, so the line covers y = 10 to 60. The samples at 14 and 58 lie just
    // inside its two ends, 6 and 64 just outside, and x = 30 shows that nothing is drawn to the
    // side.
    EXPECT_GT(canvas.alpha(50, 14), 200);
    EXPECT_GT(canvas.alpha(50, 58), 200);
    EXPECT_EQ(canvas.alpha(50, 64), 0);
    EXPECT_EQ(canvas.alpha(50, 6), 0);
    EXPECT_EQ(canvas.alpha(30, 50), 0);

    // With both length and offset negative, the line starts 10 below the pivot and ends 40 below
    // it, at y = 90. Nothing is left above, so y = 14 must be empty.
    needle->length = -40;  // tip on the other side, size stays positive
    needle->Configure(1, {}, {}, "en");
    EXPECT_FLOAT_EQ(needle->GetWidth(), 80);
    gaugetest::Canvas flipped(100, 100);
    needle->Draw(flipped.graphics, 0, 0, {}, false);
    EXPECT_GT(flipped.alpha(50, 86), 200);
    EXPECT_EQ(flipped.alpha(50, 14), 0);

    needle->length = 40;
    // The pivot moves to the middle of the new box, 20, while length, tail and pen width are each
    // multiplied by 0.5.
    needle->SetBounds(RectF{0, 0, 40, 40}, 0.5, 0.5, 0.5);
    EXPECT_FLOAT_EQ(needle->length, 20);
    EXPECT_FLOAT_EQ(needle->offset, -5);
    EXPECT_FLOAT_EQ(needle->pen->penWidth, 1.5);
    EXPECT_FLOAT_EQ(needle->X, 20);
    // A factor of zero leaves a tiny value with its sign kept instead of 0. Later scaling
    // multiplies the stored number, and a stored 0 could never grow again.
    needle->SetBounds(RectF{0, 0, 40, 40}, 0, 0, 0);
    EXPECT_FLOAT_EQ(needle->length, 0.000001f);
    EXPECT_FLOAT_EQ(needle->offset, -0.000001f);

    // A needle that was only constructed gets its own range record.
    NonLinearNeedle fresh;
    fresh.SetDefaults();
    ASSERT_TRUE(fresh.GetRangeSettings());
    EXPECT_EQ(fresh.GetRangeSettings()->maxValue, 100);
    ASSERT_TRUE(fresh.steps);
    EXPECT_FLOAT_EQ(fresh.length, 50);
    EXPECT_EQ(fresh.capturedValue, 50);
}

TEST(Needles, SaveCopyAndMissingAttributes) {
    auto needle = loadAnalog<NonLinearNeedle>(std::string("<NonLinearNeedle length='50' loop='True'") + kRange9000 +
                                              kSteps + " penWidth='2' transparency='1' red='1' green='2' blue='3'/>");
    pugi::xml_document doc;
    pugi::xml_node e = doc.append_child("NonLinearNeedle");
    needle->SaveToXml("", doc, e);
    // Attribute order is part of what is checked: two attributes precede length, loop sits at
    // index 4, and the pen's blue closes the list. The GE check has to be an ASSERT, because the
    // indexing below it would run past a shorter vector.
    std::vector<std::string> names;
    for (auto a : e.attributes()) names.push_back(a.name());
    ASSERT_GE(names.size(), 6u);
    EXPECT_EQ(names[2], "length");
    EXPECT_EQ(names[4], "loop");
    EXPECT_EQ(names.back(), "blue");
    EXPECT_EQ(e.attribute("stepValue1").as_double(), 6000);
    EXPECT_STREQ(e.attribute("loop").value(), "True");

    // The copy must own its step table and range record. With shared pointers, changing the limits
    // of one needle would move the other.
    auto copy = std::static_pointer_cast<NonLinearNeedle>(needle->Clone());
    EXPECT_NE(copy->steps, needle->steps);
    EXPECT_EQ(copy->steps->GetSteps().size(), 2u);
    EXPECT_NE(copy->GetRangeSettings(), needle->GetRangeSettings());
    EXPECT_TRUE(copy->loop);

    // The first tag has no length; the second has neither axisY nor any of the four range limits.
    // Leaving out x, y or loop is accepted, as other tests load needles without them.
    EXPECT_THROW(loadAnalog<Needle>("<Needle minValue='0' maxValue='1' minAngle='0' maxAngle='1' penWidth='1'"
                                    " transparency='1' red='0' green='0' blue='0'/>"),
                 KTException);
    EXPECT_THROW(loadAnalog<ImageNeedle>("<ImageNeedle transparency='1' src='' axisX='1'/>"), KTException);
}

// Image needles: the square that holds the picture in any turn about its
// pivot; no size means no bitmap; outside a gauge the picture name is dropped.
TEST(Needles, ImageNeedleSizesBitmapsAndFolders) {
    auto sized = loadAnalog<ImageNeedle>("<ImageNeedle transparency='1' src='' width='100' height='20' axisX='10'"
                                         " axisY='10' minValue='0' maxValue='100' minAngle='-225' maxAngle='45'/>");
    sized->Configure(1, {}, {}, "en");
    // The farthest edge from the pivot decides the size: 50 - 10 = 40 to the right or below,
    // doubled to 80. The width and height of 100 and 20 in the XML play no part while src is
    // empty.
    EXPECT_FLOAT_EQ(sized->GetWidth(), 80);  // empty src: a 50 x 50 picture about (10, 10)
    sized->src = "needle.png";
    kztest::TempDir dir;
    auto gauge = std::make_shared<Gauge>();
    gauge->gaugeDirectory = dir.path();
    // The picture is looked up in the folder of the gauge above the needle, so the needle has to
    // be attached before the next Configure.
    gauge->AppendChild(sized);
    {
        // A 100 x 20 picture pointing right: red with a dark tip.
        gaugetest::Canvas art(100, 20);
        art.graphics->FillRectangle(CreateSolidBrush(Color{255, 255, 0, 0}), 0, 0, 100, 20);
        ASSERT_TRUE(art.writePng(dir.file("needle.png")));
    }
    sized->Configure(1, {}, {}, "en");
    ASSERT_TRUE(sized->needleBitmap);
    // Now the real 100 x 20 picture counts: its far edge is 100 - 10 = 90 from the pivot, doubled
    // to 180.
    EXPECT_FLOAT_EQ(sized->GetWidth(), 180);
    EXPECT_TRUE(sized->IsComplete() == false);  // no input source yet
    sized->SetBounds(RectF{0, 0, 360, 360}, 2, 3, 1);
    // The width doubles although the last factor is 1, so an image needle does not take its size
    // from the factor that scales a pie's radius.
    EXPECT_FLOAT_EQ(sized->GetWidth(), 360);
    EXPECT_FLOAT_EQ(sized->X, 180);
    sized->Configure(1, {}, {}, "en");
    sized->capturedValue = 50;  // straight up: the picture runs up from the pivot
    gaugetest::Canvas canvas(360, 360);
    sized->Draw(canvas.graphics, 0, 0, {}, false);
    // At twice the size, the picture reaches 180 above the pivot and 20 below it, covering y = 0
    // to 200 around x = 180. The sample at 240 is past the tail, and (300, 180) is where the
    // needle would lie if it had not been turned.
    EXPECT_GT(canvas.alpha(180, 60), 200);
    EXPECT_EQ(canvas.alpha(180, 240), 0);
    EXPECT_EQ(canvas.alpha(300, 180), 0);

    // No width or height: no bitmap, the message, nothing drawn, size kept.
    auto unsized = loadAnalog<NonLinearImageNeedle>(
        "<NonLinearImageNeedle transparency='1' src='needle.png' axisX='5' axisY='5' minValue='0' maxValue='100'"
        " minAngle='-225' maxAngle='45' stepCount='0'/>");
    gauge->AppendChild(unsized);
    // The capture has to exist before Configure, which is where the bitmap is attempted and the
    // message logged.
    LogCapture log;
    unsized->Configure(1, {}, {}, "en");
    EXPECT_TRUE(log.contains("Error creating Bitmap."));
    EXPECT_FALSE(unsized->needleBitmap);
    EXPECT_FLOAT_EQ(unsized->GetWidth(), 0);
    gaugetest::Canvas blank(50, 50);
    unsized->Draw(blank.graphics, 0, 0, {}, false);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) ASSERT_EQ(blank.alpha(x, y), 0);

    // A name refused while opening drops the picture; a missing file is a
    // 0 x 0 picture: kept, an invisible needle of the picture's size.
    for (const char* name : {"missing.png", "../needle.png"}) {
        // Only the refused name starts with a dot, so the first character tells the two cases
        // apart.
        const bool kept = name[0] != '.';
        auto lost = loadAnalog<ImageNeedle>(std::string("<ImageNeedle transparency='1' src='") + name +
                                            "' width='10' height='10' axisX='0' axisY='5' minValue='0'"
                                            " maxValue='100' minAngle='0' maxAngle='90'/>");
        gauge->AppendChild(lost);
        lost->Configure(1, {}, {}, "en");
        EXPECT_EQ(lost->src, kept ? name : "") << name;
        EXPECT_EQ(bool(lost->needleBitmap), kept) << name;
        // A kept picture is 10 x 10 about (0, 5), with its far edge 10 away, giving 20. A dropped
        // one falls back to 50 x 50 about the same pivot, giving 2 x 50 = 100.
        EXPECT_FLOAT_EQ(lost->GetWidth(), kept ? 20 : 100) << name;
        gaugetest::Canvas none(40, 40);
        lost->Draw(none.graphics, 20, 20, {}, false);
        EXPECT_EQ(none.ink().left, -1) << name;
    }

    // Outside any gauge the picture cannot be found: src is cleared for good.
    auto loose = loadAnalog<ImageNeedle>("<ImageNeedle transparency='1' src='needle.png' width='10' height='10'"
                                         " axisX='0' axisY='5' minValue='0' maxValue='100' minAngle='0'"
                                         " maxAngle='90'/>");
    loose->Configure(1, {}, {}, "en");
    EXPECT_EQ(loose->src, "");
    EXPECT_FALSE(loose->needleBitmap);
    EXPECT_FLOAT_EQ(loose->GetWidth(), 100);
}

// Memory running out anywhere in the picture step is caught there: src is
// cleared and the needle takes its picture-less size; Configure never stops
// between the step's start and its end.
TEST(Needles, AFailedAllocationInThePictureStepClearsSrc) {
    kztest::TempDir dir;
    auto gauge = std::make_shared<Gauge>();
    gauge->gaugeDirectory = dir.path();
    {
        gaugetest::Canvas art(20, 10);
        art.graphics->FillRectangle(CreateSolidBrush(Color{255, 255, 0, 0}), 0, 0, 20, 10);
        ASSERT_TRUE(art.writePng(dir.file("needle.png")));
    }
    // A new needle is needed for each run because a failed picture step clears src. Configured
    // again, such a needle would have no picture to open and the remaining allocations would go
    // untested.
    auto fresh = [&] {
        auto n = loadAnalog<ImageNeedle>("<ImageNeedle transparency='1' src='needle.png' width='20' height='10'"
                                         " axisX='0' axisY='5' minValue='0' maxValue='100' minAngle='0'"
                                         " maxAngle='90'/>");
        gauge->AppendChild(n);
        return n;
    };
    auto needle = fresh();
    // The lambda captures the variable needle by reference, so each run configures whichever
    // needle the callback put there last.
    const size_t runs = kztest::failEachAllocationInTurn([&] { needle->Configure(1, {}, {}, "en"); },
                                                         [&](size_t k, bool threw) {
        if (threw) {
            // Only before the step (no attributes yet) or after it (bitmap made).
            EXPECT_TRUE(!needle->needleImageAttributes || needle->needleBitmap) << "allocation " << k;
        } else if (!needle->needleBitmap) {
            // A run that did not throw and has no bitmap swallowed the failure. It must then look
            // like a needle without a picture: 50 x 50 about (0, 5), so 100 wide.
            EXPECT_EQ(needle->src, "") << "allocation " << k;
            EXPECT_FLOAT_EQ(needle->GetWidth(), 100) << "allocation " << k;
        }
        needle = fresh();
    });
    // Guards against an empty pass: if no allocation were made to fail, the callback's checks
    // would never run.
    EXPECT_GT(runs, 10u);
    // The callback leaves an unconfigured needle behind, so a bitmap here means the final,
    // undisturbed run was not followed by it.
    EXPECT_TRUE(needle->needleBitmap);
}

TEST(AnimatedSweeps, SweepsSizesAndAlpha) {
    auto arc = defaultAnalog<AnimatedArcComponent>();
    EXPECT_FLOAT_EQ(arc->GetWidth(), 102);
    EXPECT_FLOAT_EQ(arc->GetX(), arc->X - 51);
    EXPECT_TRUE(arc->IsRadial());
    struct Case {
        double value;
        float sweep;
    };
    // The sweep is the value's angle minus the start angle: 50 gives -90 + 225 = 135. Out-of-range
    // values are held at an empty or a full sweep, and the start stays at -225.
    for (const Case& c : {Case{50, 135}, Case{100, 270}, Case{0, 0}, Case{150, 270}, Case{-20, 0}}) {
        float start = 0, sweep = 0;
        arc->SweepOf(c.value, start, sweep);
        EXPECT_FLOAT_EQ(start, -225);
        EXPECT_FLOAT_EQ(sweep, c.sweep) << c.value;
    }
    // With the limits swapped, the arc grows as the value falls: (100 - 25) / 100 of 270 degrees
    // is 202.5.
    arc->GetRangeSettings()->minValue = 100;
    arc->GetRangeSettings()->maxValue = 0;
    arc->Configure(1, {}, {}, "en");
    float start = 0, sweep = 0;
    arc->SweepOf(25, start, sweep);
    EXPECT_FLOAT_EQ(sweep, 202.5);

    auto looping = loadAnalog<AnimatedArcComponent>("<AnimatedArc radius='20' loop='True' minValue='0'"
                                                    " maxValue='360' minAngle='0' maxAngle='360' penWidth='2'"
                                                    " transparency='1' red='0' green='0' blue='0'/>");
    looping->Configure(1, {}, {}, "en");
    looping->SweepOf(370, start, sweep);
    EXPECT_FLOAT_EQ(sweep, 10);

    auto bent = loadAnalog<NonLinearAnimatedArcComponent>(std::string("<NonLinearAnimatedArc radius='20'") +
                                                          kRange9000 + " penWidth='1' transparency='1' red='0'"
                                                          " green='0' blue='0'" + kSteps + "/>");
    bent->Configure(1, {}, {}, "en");
    // The step table bends sweeps as it bends needles: 3500 stands at -67.5 degrees, which is
    // 157.5 past the start at -225.
    for (const Case& c : {Case{500, 45}, Case{3500, 157.5}, Case{9000, 270}}) {
        bent->SweepOf(c.value, start, sweep);
        EXPECT_FLOAT_EQ(start, -225);
        EXPECT_FLOAT_EQ(sweep, c.sweep) << c.value;
    }

    auto pie = loadAnalog<AnimatedPieComponent>("<AnimatedPie x='50' y='50' radius='40' minValue='0'"
                                                " maxValue='100' minAngle='-90' maxAngle='270' transparency='0.5'"
                                                " red='0' green='0' blue='255'/>");
    pie->Configure(1, {}, {}, "en");
    EXPECT_FLOAT_EQ(pie->GetWidth(), 80);
    // 0.5 x 255 is 127.5, and the fraction is cut off rather than rounded up.
    EXPECT_EQ(pie->color->DrawingColor().A, 127);
    pie->capturedValue = 25;  // a quarter: the wedge from 12 to 3 o'clock
    gaugetest::Canvas canvas(100, 100);
    pie->Draw(canvas.graphics, 0, 0, {}, false);
    // The value 25 sweeps 90 degrees clockwise from -90, filling the upper right quarter only. The
    // samples are about 28 from the centre, well inside the radius of 40.
    EXPECT_NEAR(canvas.alpha(70, 30), 127, 2);
    EXPECT_EQ(canvas.alpha(30, 30), 0);
    EXPECT_EQ(canvas.alpha(70, 70), 0);

    auto npie = std::make_shared<NonLinearAnimatedPieComponent>();
    npie->SetDefaults();
    EXPECT_TRUE(npie->color && npie->steps && npie->GetRangeSettings());
    npie->SetBounds(RectF{0, 0, 10, 10}, 1, 1, 2);
    EXPECT_FLOAT_EQ(npie->radius, 100);
    // A negative factor would turn the radius inside out, so the tiny positive minimum takes its
    // place.
    npie->SetBounds(RectF{0, 0, 10, 10}, 1, 1, -1);
    EXPECT_FLOAT_EQ(npie->radius, 0.000001f);
    arc->SetBounds(RectF{0, 0, 10, 10}, 1, 1, 2);
    EXPECT_FLOAT_EQ(arc->pen->penWidth, 2);
}

namespace {

// The tick values the face walks, and the labels of the major set.
struct FaceCounts {
    int lines = 0;
    std::vector<std::string> labels;
};

// Walks the ticks with the face's own WalkTickValues, so limits and step rules are those of the
// component. It reads rangeMin and rangeMax, not minValue and maxValue, so Configure must come
// first after a limit is changed. Either tick set may be null and then adds nothing.
FaceCounts countFace(AnalogFace& face) {
    FaceCounts counts;
    if (face.minorTicks) {
        int n = 0;
        WalkTickValues(face.GetRangeSettings()->rangeMin, face.GetRangeSettings()->rangeMax,
                       face.minorTicks->tickUnit, [&](double) { ++n; });
        counts.lines += n;
    }
    if (face.majorTicks)
        WalkTickValues(face.GetRangeSettings()->rangeMin, face.GetRangeSettings()->rangeMax,
                       face.majorTicks->tickUnit, [&](double v) {
                           char text[64];
                           std::snprintf(text, sizeof text, "%g", v);
                           counts.labels.push_back(text);
                       });
    return counts;
}

}  // namespace

TEST(AnalogFace, DefaultsTicksLabelsAndScaling) {
    auto face = defaultAnalog<AnalogFace>();
    EXPECT_FLOAT_EQ(face->X, 51);
    EXPECT_FLOAT_EQ(face->GetWidth(), 102);
    EXPECT_FLOAT_EQ(face->GetX(), 0);
    FaceCounts counts = countFace(*face);
    // Both ends carry a tick: 100 / 5 + 1 = 21 minor and 100 / 10 + 1 = 11 major.
    EXPECT_EQ(counts.lines, 21);
    ASSERT_EQ(counts.labels.size(), 11u);
    EXPECT_EQ(counts.labels[5], "50");

    // 0.1 steps: the drift of the repeated addition stays hidden by "%g".
    face->GetRangeSettings()->maxValue = 1;
    face->majorTicks->tickUnit = 0.1;
    face->Configure(1, {}, {}, "en");
    counts = countFace(*face);
    // Adding 0.1 ten times gives slightly less than 1 in a double, so the last tick still falls
    // inside the range and "%g" prints it as 1.
    ASSERT_EQ(counts.labels.size(), 11u);
    EXPECT_EQ(counts.labels[3], "0.3");
    EXPECT_EQ(counts.labels[10], "1");

    // Backwards range: only the arc.
    face->GetRangeSettings()->minValue = 100;
    face->GetRangeSettings()->maxValue = 0;
    face->Configure(1, {}, {}, "en");
    EXPECT_TRUE(countFace(*face).labels.empty());
    gaugetest::Canvas canvas(102, 102);
    face->Draw(canvas.graphics, 0, 0, {}, false);
    EXPECT_GT(canvas.alpha(51, 1), 100);   // the arc at the top
    EXPECT_EQ(canvas.alpha(51, 14), 0);    // no tick below it
    EXPECT_EQ(canvas.alpha(51, 85), 0);    // the gap at the bottom

    // Steps that would never end draw nothing; huge walks stop at 10,000.
    int visits = 0;
    // NaN needs its own case because every ordered comparison with it is false, so a test such as
    // unit <= 0 would let it through.
    for (double unit : {0.0, -1.0, double(NAN), double(INFINITY)})
        WalkTickValues(0, 100, unit, [&](double) { ++visits; });
    EXPECT_EQ(visits, 0);
    WalkTickValues(0, 1e12, 1, [&](double) { ++visits; });
    EXPECT_EQ(visits, 10000);
    visits = 0;
    // Doubles near 1e17 are 16 apart, so adding 1 rounds back to the same number. Only the visit
    // limit can end this walk.
    WalkTickValues(1e17, 2e17, 1, [&](double) { ++visits; });  // the step no longer moves v
    EXPECT_EQ(visits, 10000);

    face->SetBounds(RectF{0, 0, 204, 204}, 2, 2, 2);
    EXPECT_FLOAT_EQ(face->arcRadius, 100);
    EXPECT_FLOAT_EQ(face->labelOffset, 30);
    EXPECT_FLOAT_EQ(face->majorTicks->tickLength, 16);
    EXPECT_FLOAT_EQ(face->minorTicks->tickPen->penWidth, 2);
    EXPECT_FLOAT_EQ(face->arcPen->penWidth, 2);
    // The tick unit is a distance in gauge values, not in pixels, so it must not scale with the
    // lengths, pens and font around it.
    EXPECT_DOUBLE_EQ(face->majorTicks->tickUnit, 0.1);
    EXPECT_FLOAT_EQ(face->textSettings->fontSize, 16);
    EXPECT_FLOAT_EQ(face->X, 102);
}

TEST(AnalogFace, WideLabelsGrowTheFaceAndRoundTrip) {
    auto face = defaultAnalog<AnalogFace>();
    face->GetRangeSettings()->maxValue = 1234567;
    face->majorTicks->tickUnit = 1000000;
    face->labelOffset = 1;
    face->Configure(1, {}, {}, "en");
    EXPECT_GT(face->GetWidth(), 102);  // "1.23457e+06" is wider than 2 x 1
    // The face grows evenly about X, so its centre stays put and only the left edge moves.
    EXPECT_FLOAT_EQ(face->GetX(), face->X - face->GetWidth() / 2);
    char big[32];
    std::snprintf(big, sizeof big, "%g", 1000000.0);
    EXPECT_STREQ(big, "1e+06");

    pugi::xml_document doc;
    pugi::xml_node e = doc.append_child("AnalogFace");
    face->SaveToXml("", doc, e);
    EXPECT_EQ(e.attribute("minorTickUnit").as_double(), 5);
    EXPECT_EQ(e.attribute("majorTickPenWidth").as_double(), 1);
    EXPECT_EQ(e.attribute("arcPenWidth").as_double(), 1);
    auto again = std::make_shared<AnalogFace>();
    again->LoadFromXml("", e);
    EXPECT_DOUBLE_EQ(again->majorTicks->tickUnit, 1000000);
    EXPECT_EQ(again->textSettings->fontFace, "Arial");
    auto copy = std::static_pointer_cast<AnalogFace>(again->Clone());
    EXPECT_NE(copy->majorTicks, again->majorTicks);
    EXPECT_FLOAT_EQ(copy->labelOffset, 1);

    // The same element loaded without error above, so the one removed attribute is what makes this
    // load throw.
    e.remove_attribute("majorTickLength");
    EXPECT_THROW(std::make_shared<AnalogFace>()->LoadFromXml("", e), KTException);
}

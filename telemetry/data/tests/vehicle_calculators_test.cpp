/*
 * Checks the calculators that derive torque and power, the current gear, and ascent and descent
 * from vehicle readings. A test fills a TableHolder with columns such as rpm, speed and altitude,
 * loads a calculator through configured, initialises it on the table and compares output columns
 * by index. Expected values are worked out in the test from the same physical quantities, in
 * metric and in standard units. Loading errors and the attributes written by Serialize are checked
 * as well.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "telemetry/data/ascent_descent_calculator.h"
#include "telemetry/data/current_gear_calculator.h"
#include "telemetry/data/hp_and_torque_calculator.h"
#include "telemetry/data/kt_exception.h"
#include "table_holder.h"

using kztelemetry::configured;
using kztelemetry::kNan;
using kztelemetry::evenTimes;
using kztelemetry::outputOf;
using kztelemetry::TableHolder;
using testing::DoubleNear;
using testing::ElementsAre;
using testing::NanSensitiveDoubleNear;
using testing::Pointwise;

namespace {


// Base attributes for the torque tests, which copy them and swap single parts by searching for the
// exact text. Changing a spelling, a value or the order here therefore also affects those
// replacements; a text that is not found makes std::string::replace throw. The gear ratios can
// stay 0 because the expected torque uses the ratio implied by speed and rpm.
const char* kTorqueAttributes =
    "inputUnits=\"Metric\" outputUnits=\"Metric\" gearCount=\"4\" tireDiameter=\"0.6\" finalDriveRatio=\"3.7\" "
    "mass=\"1000\" gear1ratio=\"0\" gear2ratio=\"0\" gear3ratio=\"0\" gear4ratio=\"0\" gear5ratio=\"0\" "
    "gear6ratio=\"0\" useResistanceCalculation=\"False\" rollingResistance=\"0\" dragCoefficient=\"0\" "
    "frontalArea=\"0\"";

TEST(HPAndTorqueTest, TorqueAndPowerFromThePreviousRow) {
    // Row 0 drives at 20 m/s and 3000 rpm with 0.5 g; row 1 stands; row 2 brakes.
    TableHolder holder(evenTimes(4));
    // A result at row i uses the readings of row i - 1. Row 1 therefore shows the driving of row
    // 0, row 2 is NaN from the standing row 1, and row 3 is 0 because the acceleration at row 2 is
    // negative.
    holder.add("g", {0.5, 0.3, -0.2, 0}).add("rpm", {3000, 0, 3000, 0}).add("v", {20, 0, 20, 0}).add("gear", {1, 1, 1, 1});
    auto metric = configured<Kinetrax::HPAndTorqueCalculator>(kTorqueAttributes, {"g", "rpm", "v", "gear"});
    metric->Initialize(holder);
    // 3000 rpm is 50 turns a second, so the car moves 20 / 50 = 0.4 m per engine turn. The wheel
    // circumference of 1.885 m divided by that gives a total ratio of about 4.712. The shortened
    // pi matters: M_PI would shift the torque by about 4e-7, more than the tolerance of 1e-9.
    const double ratio = 0.6 * 3.14159265 / (20 / 50.0);
    // Wheel radius 0.3 m times the force of 1000 kg at 4.903 m/s2 is about 1471 Nm at the wheel,
    // or 312.2 Nm at the engine after dividing by the ratio.
    const double torque = 0.6 * 0.5 * 1000 * (0.5 * 9.80665) / ratio;
    // Standing (ratio 0) gives no result rather than an infinite torque.
    EXPECT_THAT(outputOf(*metric, holder, 0), Pointwise(NanSensitiveDoubleNear(1e-9), {0.0, torque, kNan, 0.0}));
    // Output 1 is power in kilowatts, also taken from the previous row: 312.2 * 3000 / 9549 is
    // about 98.1.
    EXPECT_THAT(outputOf(*metric, holder, 1),
                Pointwise(NanSensitiveDoubleNear(1e-9), {0.0, torque * 3000 / 9549, kNan, 0.0}));
    // The NaN at row 2 must not spoil the statistics, so the minimum is 0 and the maximum is the
    // torque at row 1.
    EXPECT_EQ(metric->GetMinimum(holder, 0), 0);
    EXPECT_NEAR(metric->GetMaximum(holder, 0), torque, 1e-9);
    EXPECT_EQ(metric->GetMaximumRow(holder, 0), 1);
    EXPECT_NEAR(metric->GetAverage(holder, 0), torque / 3, 1e-9);  // rows 0, 1 and 3 count
    // Row 9 is past the end of the four-row table and reads as 0.
    EXPECT_EQ(metric->GetValue(holder, 9, 0), 0);

    // Standard units: pounds, inches, MPH in; pound-feet and horsepower out.
    std::string standard = kTorqueAttributes;
    // The first call changes inputUnits. The word is then gone from there, so the same search
    // finds outputUnits the second time.
    standard.replace(standard.find("Metric"), 6, "Standard");
    standard.replace(standard.find("Metric"), 6, "Standard");
    // Mass, tyre and speed describe the same car as before in pounds, inches and MPH, so only the
    // output units change: about 230.2 pound-feet and 131.5 horsepower. The rounded conversion
    // factors need the wider tolerance of 1e-3.
    standard.replace(standard.find("mass=\"1000\""), 11, "mass=\"2204.6226218\"");
    standard.replace(standard.find("tireDiameter=\"0.6\""), 18, "tireDiameter=\"23.622047\"");
    TableHolder mph(evenTimes(2));
    mph.add("g", {0.5, 0}).add("rpm", {3000, 0}).add("v", {20 / 0.44704, 0}).add("gear", {1, 1});
    auto pounds = configured<Kinetrax::HPAndTorqueCalculator>(standard, {"g", "rpm", "v", "gear"});
    pounds->Initialize(mph);
    EXPECT_NEAR(pounds->GetValue(mph, 1, 0), torque * 0.7375621, 1e-3);
    EXPECT_NEAR(pounds->GetValue(mph, 1, 1), torque * 0.7375621 * 3000 / 5252, 1e-3);

    // Drag and rolling resistance add to the measured acceleration.
    std::string resisted = kTorqueAttributes;
    resisted.replace(resisted.find("useResistanceCalculation=\"False\" rollingResistance=\"0\" dragCoefficient=\"0\" "
                                   "frontalArea=\"0\""),
                     std::string("useResistanceCalculation=\"False\" rollingResistance=\"0\" dragCoefficient=\"0\" "
                                 "frontalArea=\"0\"")
                         .size(),
                     "useResistanceCalculation=\"True\" rollingResistance=\"0.01\" dragCoefficient=\"0.3\" "
                     "frontalArea=\"2\"");
    auto withResistance = configured<Kinetrax::HPAndTorqueCalculator>(resisted, {"g", "rpm", "v", "gear"});
    withResistance->Initialize(holder);
    // Drag is 0.3 * 0.6 * 2 * 400 = 144 N, where 400 is the speed of 20 m/s squared, and rolling
    // resistance is about 98.1 N. Divided by 1000 kg they add 0.242 m/s2 to the measured 4.903.
    const double acceleration = 0.5 * 9.80665 + (0.3 * 0.6 * 2 * 400 + 1000 * 0.01 * 9.80665) / 1000;
    EXPECT_NEAR(withResistance->GetValue(holder, 1, 0), 0.6 * 0.5 * 1000 * acceleration / ratio, 1e-9);
}

TEST(HPAndTorqueTest, UnknownOutputUnitsGiveZeroAndLoadErrorsNameTheReader) {
    std::string other = kTorqueAttributes;
    // An unknown unit name still loads and is given index 2, next to 1 for Metric. Row 1 would
    // have a torque in a known system, so its 0 comes from the units.
    other.replace(other.find("outputUnits=\"Metric\""), 20, "outputUnits=\"Imperial\"");
    TableHolder holder(evenTimes(2));
    holder.add("g", {0.5, 0.5}).add("rpm", {3000, 3000}).add("v", {20, 20}).add("gear", {1, 1});
    auto calculator = configured<Kinetrax::HPAndTorqueCalculator>(other, {"g", "rpm", "v", "gear"});
    EXPECT_EQ(calculator->GetInputUnitSystem(), 1);
    EXPECT_EQ(calculator->GetOutputUnitSystem(), 2);
    calculator->Initialize(holder);
    EXPECT_THAT(outputOf(*calculator, holder, 0), ElementsAre(0, 0));

    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("HPAndTorqueCalculator");
    calculator->Serialize(doc, element);
    // Serialize writes the unknown name back as it was read, so loading and saving does not change
    // it. Numbers are written with six decimals.
    EXPECT_STREQ(element.attribute("outputUnits").value(), "Imperial");
    EXPECT_STREQ(element.attribute("inputUnits").value(), "Metric");
    EXPECT_STREQ(element.attribute("mass").value(), "1000.000000");

    try {
        configured<Kinetrax::HPAndTorqueCalculator>("inputUnits=\"Metric\" outputUnits=\"Metric\"", {});
        // Without this line the test would pass when nothing is thrown, because the checks sit in
        // the catch block.
        ADD_FAILURE() << "no exception";
    } catch (const Kinetrax::KTException& e) {
        // A result of 0 from rfind with position 0 means "starts with". The message must name the
        // missing gearCount but not put a colon directly after "Invalid input", unlike the gear
        // calculator's message below.
        EXPECT_EQ(std::string(e.what()).rfind("Invalid input", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("gearCount"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("Invalid input:", 0), std::string::npos) << e.what();
    }
}

TEST(CurrentGearTest, ClosestPredictedSpeedLowerGearOnTies) {
    // Gear 3 predicts what gear 2 does: ties keep the lower gear.
    const std::string ratios[] = {"3.0", "2.0", "2.0", "0", "0", "0"};
    // A ratio of 0 marks a gear that does not exist, so only gears 1 to 3 compete here.
    std::string attributes = "inputUnits=\"Standard\" tireDiameter=\"25\" finalDriveRatio=\"3.5\"";
    for (int g = 0; g < 6; ++g)
        attributes += " gear" + std::to_string(g + 1) + "ratio=\"" + ratios[g] + "\"";
    // Gear 1 at 3000 rpm: 25 in * pi * 3000 / 10.5 per minute = 21.25 mph; gear 2: 31.88 mph.
    const double gear1 = 25 * M_PI * (3000 / (3.0 * 3.5)) * 1.57828283e-5 * 60;
    const double gear2 = 25 * M_PI * (3000 / (2.0 * 3.5)) * 1.57828283e-5 * 60;
    TableHolder holder(evenTimes(5));
    // Row 4 is 23.4 mph, 2.1 from gear 1 and 8.5 from gear 2, so it stays in gear 1. At 200 mph
    // the fastest prediction is closest, and gear 2 wins over the equal gear 3. Row 0 reports gear
    // 1 without a comparison.
    holder.add("rpm", {3000, 3000, 3000, 3000, 3000}).add("speed", {0, gear1, gear2, 200, gear1 * 1.1});
    auto calculator = configured<Kinetrax::CurrentGearCalculator>(attributes, {"rpm", "speed"});
    calculator->Initialize(holder);
    EXPECT_THAT(outputOf(*calculator, holder), ElementsAre(1, 1, 2, 2, 1));
    // Statistics skip row 0: positions are rows minus one.
    EXPECT_EQ(calculator->GetMaximumRow(holder, 0), 1);
    EXPECT_EQ(calculator->GetMaximum(holder, 0), 2);

    // Half way between the predictions of gears 1 and 2 (26 in, 3.5, 682 rpm):
    // a tie, so the lower gear, when the prediction is w * 1.57828283e-5 * 60.
    std::string halfway = "inputUnits=\"Standard\" tireDiameter=\"26\" finalDriveRatio=\"3.5\"";
    for (int g = 0; g < 6; ++g)
        halfway += " gear" + std::to_string(g + 1) + "ratio=\"" + ratios[g] + "\"";
    TableHolder between(evenTimes(2));
    // The predictions are about 5.024 and 7.536 mph, each 1.256 away from this speed. The digits
    // matter: a difference in the last bit would end the tie.
    between.add("rpm", {682, 682}).add("speed", {0, 6.28006865463374});
    auto tie = configured<Kinetrax::CurrentGearCalculator>(halfway, {"rpm", "speed"});
    tie->Initialize(between);
    EXPECT_THAT(outputOf(*tie, between), ElementsAre(1, 1));

    std::string none = "inputUnits=\"Standard\" tireDiameter=\"25\" finalDriveRatio=\"3.5\"";
    for (int g = 1; g <= 6; ++g)
        none += " gear" + std::to_string(g) + "ratio=\"0\"";
    auto noGears = configured<Kinetrax::CurrentGearCalculator>(none, {"rpm", "speed"});
    noGears->Initialize(holder);
    // With no usable gear the result is 0, except for the fixed 1 at row 0.
    EXPECT_THAT(outputOf(*noGears, holder), ElementsAre(1, 0, 0, 0, 0));

    // Metric: tyre in metres, speed in metres per second.
    std::string metric = "inputUnits=\"Metric\" tireDiameter=\"0.635\" finalDriveRatio=\"3.5\"";
    for (int g = 0; g < 6; ++g)
        metric += " gear" + std::to_string(g + 1) + "ratio=\"" + ratios[g] + "\"";
    TableHolder metres(evenTimes(3));
    // 0.635 m is 25 inches, so this is the same car as above. The divisors 10.5 and 7.0 are gear
    // ratio times final drive, 3.0 * 3.5 and 2.0 * 3.5, and 60 turns minutes into seconds.
    metres.add("rpm", {3000, 3000, 3000})
        .add("speed", {0, 0.635 * M_PI * 3000 / 10.5 / 60, 0.635 * M_PI * 3000 / 7.0 / 60});
    auto metricGears = configured<Kinetrax::CurrentGearCalculator>(metric, {"rpm", "speed"});
    metricGears->Initialize(metres);
    EXPECT_THAT(outputOf(*metricGears, metres), ElementsAre(1, 1, 2));
}

TEST(CurrentGearTest, LoadErrorIsLoggedAndGearCountIsWrittenOnly) {
    // The capture has to exist before the load that fails, since it is what records the logged
    // message.
    LogCapture log;
    try {
        configured<Kinetrax::CurrentGearCalculator>("inputUnits=\"Standard\" tireDiameter=\"x\"", {});
        ADD_FAILURE() << "no exception";
    } catch (const Kinetrax::KTException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Invalid input: ", 0), 0u) << e.what();
    }
    // Stops the test on an empty log, where back() would be undefined. The log holds the bare
    // text, while the exception adds a colon and details.
    ASSERT_FALSE(log.messages().empty());
    EXPECT_EQ(log.messages().back(), "Invalid input");

    Kinetrax::CurrentGearCalculator calculator;
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("CurrentGearCalculator");
    calculator.Serialize(doc, element);
    // A default-constructed calculator writes a gear count of 4. The attribute texts in the test
    // above contain no gearCount and load all the same.
    EXPECT_STREQ(element.attribute("gearCount").value(), "4");
    EXPECT_STREQ(element.attribute("inputUnits").value(), "Standard");
}

TEST(AscentDescentTest, WindowsThresholdAndRange) {
    struct Case {
        const char* name;
        const char* attributes;
        std::vector<double> altitudes;
        std::vector<double> ascent, descent;
    };
    // In the first case 10 to 15 is an ascent of 5, 15 to 12 a descent of 3, and 12 to 16 brings
    // the ascent to 9. With the 3 s window the dip to 12 falls between two evaluations and leaves
    // no descent. The last case stays 0 because the speed of 20 is below its threshold of 50.
    const Case cases[] = {
        // Every row evaluates with a window of 0.
        {"every row", "", {10, 15, 12, 16}, {0, 5, 5, 9}, {0, 0, 3, 3}},
        // A window of 3 s at 1 s steps evaluates rows 1 and 5: the net change of 2 to 5.
        {"one window", "parameter=\"3\"", {10, 10, 15, 12, 16, 16}, {0, 0, 0, 0, 0, 6}, {0, 0, 0, 0, 0, 0}},
        {"too slow", "speed_threshold=\"50\"", {10, 15, 12, 16}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TableHolder holder(evenTimes(int(c.altitudes.size())));
        holder.add("alt", c.altitudes).add("speed", std::vector<double>(c.altitudes.size(), 20));
        auto calculator = configured<Kinetrax::AscentDescentCalculator>(c.attributes, {"alt", "speed"});
        calculator->Initialize(holder);
        EXPECT_THAT(outputOf(*calculator, holder, 0), Pointwise(DoubleNear(1e-12), c.ascent)) << c.name;
        EXPECT_THAT(outputOf(*calculator, holder, 1), Pointwise(DoubleNear(1e-12), c.descent)) << c.name;
    }

    // Evaluation rows of a 10 s window at 1 s steps: 1, 12, 23.
    TableHolder ramp(evenTimes(30));
    std::vector<double> altitudes;
    for (int i = 0; i < 30; ++i)
        altitudes.push_back(100 + i);
    ramp.add("alt", altitudes).add("speed", std::vector<double>(30, 5));
    auto window = configured<Kinetrax::AscentDescentCalculator>("parameter=\"10\"", {"alt", "speed"});
    window->Initialize(ramp);
    // More than the window must pass between evaluations, so 10 s at 1 s steps means 11 rows. Row
    // 12 adds 112 - 101 = 11 to the 1 from row 1, and rows between evaluations hold the last
    // total, as rows 11 and 22 show.
    const std::vector<double> ascent = outputOf(*window, ramp, 0);
    EXPECT_EQ(ascent[1], 1);
    EXPECT_EQ(ascent[11], 1);
    EXPECT_EQ(ascent[12], 12);
    EXPECT_EQ(ascent[22], 12);
    EXPECT_EQ(ascent[23], 23);
    EXPECT_EQ(window->GetMaximumRow(ramp, 0), 2);  // the third evaluation row
    // The range compares the evaluation rows' altitudes.
    EXPECT_EQ(window->GetValue(ramp, 0, 2), 100);
    // Outputs 2 and 3 are the lowest and highest altitude and do not depend on the row asked for.
    // The highest is 123 from row 23, although the ramp climbs on to 129 by row 29; the starting
    // row 0 supplies the 100.
    EXPECT_EQ(window->GetValue(ramp, 5, 3), 123);
    EXPECT_EQ(window->GetMaximumRow(ramp, 3), 23);
    EXPECT_EQ(window->GetMinimum(ramp, 2), 100);
    EXPECT_EQ(window->GetAverage(ramp, 3), 123);

    TableHolder one(evenTimes(1));
    one.add("alt", {50}).add("speed", {5});
    window->Initialize(one);
    // A single row gives nothing to compare, so the value is 0 but the statistics have no entry
    // and return NaN.
    EXPECT_EQ(window->GetValue(one, 0, 0), 0);
    EXPECT_TRUE(std::isnan(window->GetMinimum(one, 0)));

    // A window read in single precision.
    auto single = configured<Kinetrax::AscentDescentCalculator>("parameter=\"0.1\"", {"alt", "speed"});
    // The nearest float to 0.1 is slightly larger than the double 0.1, so comparing with plain 0.1
    // would fail.
    EXPECT_EQ(single->GetWindow(), double(0.1f));
    EXPECT_THROW(configured<Kinetrax::AscentDescentCalculator>("parameter=\"ten\"", {}), Kinetrax::KTException);
}

}  // namespace

/*
 * Checks the unit converters and the PPM to RPM converter against hand-worked values and, for the
 * tabled factors, against the units command line program, which must be installed for that test to
 * pass. Plain conversions go through the convert helper on a converter that is not bound to a
 * column. The later tests configure converters from XML attributes and initialize them on a small
 * table, to check stored settings, row values and statistics.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "telemetry/data/kt_exception.h"
#include "telemetry/data/ppm_to_rpm_converter.h"
#include "telemetry/data/unit_converter.h"
#include "table_holder.h"
#include "testsupport/testsupport.h"

using kztelemetry::configured;
using kztelemetry::evenTimes;
using kztelemetry::TableHolder;

namespace {

// Converts one number without any table. With x = 1 the result of a purely proportional conversion
// is the factor itself.
template <class T>
double convert(const std::string& from, const std::string& to, double x) {
    T converter;
    converter.SetUnits(from, to);
    return converter.Convert(0, x);
}

// One unit of the last digit the factor is written with ("0.06894" -> 1e-5).
double lastDigit(const std::string& literal) {
    // "1.852" has length 5 and its point at 1, so 5 - 1 - 1 = 3 decimals and a result of 0.001;
    // "5280" has no point and gives 1. The count is turned into a double before it is negated,
    // because negating an unsigned number would wrap around.
    const size_t point = literal.find('.');
    return point == std::string::npos ? 1 : std::pow(10.0, -double(literal.size() - point - 1));
}

TEST(UnitConverterTest, FactorsAsTabledAndWithinTheirDigitsOfUnits) {
    struct Case {
        const char* kind;
        const char* from;
        const char* to;
        // Kept as text so that lastDigit can see how many decimals were written; a double would
        // have lost that.
        const char* factor;  // as tabled
        const char* unitsFrom;
        const char* unitsTo;
    };
    const Case cases[] = {
        {"speed", "MPH", "KPH", "1.609344", "mph", "km/hr"},
        {"speed", "MPH", "Knots", "0.868976242", "mph", "knot"},
        {"speed", "MPH", "m/s", "0.44704", "mph", "m/s"},
        {"speed", "MPH", "FPM", "88", "mph", "ft/min"},
        {"speed", "KPH", "MPH", "0.621371192", "km/hr", "mph"},
        {"speed", "KPH", "Knots", "0.539956803", "km/hr", "knot"},
        {"speed", "KPH", "m/s", "0.277777778", "km/hr", "m/s"},
        {"speed", "KPH", "FPM", "54.6806649", "km/hr", "ft/min"},
        {"speed", "Knots", "MPH", "1.15077945", "knot", "mph"},
        {"speed", "Knots", "KPH", "1.852", "knot", "km/hr"},
        {"speed", "Knots", "FPM", "101.268591", "knot", "ft/min"},
        {"speed", "m/s", "MPH", "2.23693629", "m/s", "mph"},
        {"speed", "m/s", "KPH", "3.6", "m/s", "km/hr"},
        {"speed", "m/s", "FPM", "196.850394", "m/s", "ft/min"},
        {"speed", "FPM", "MPH", "0.0113636364", "ft/min", "mph"},
        {"speed", "FPM", "KPH", "0.018288", "ft/min", "km/hr"},
        {"speed", "FPM", "Knots", "0.00987473002", "ft/min", "knot"},
        {"speed", "FPM", "m/s", "0.00508", "ft/min", "m/s"},
        {"pressure", "psi", "kPa", "6.89475", "psi", "kPa"},
        {"pressure", "psi", "bar", "0.06894", "psi", "bar"},
        {"pressure", "kPa", "psi", "0.14503", "kPa", "psi"},
        {"pressure", "kPa", "bar", "0.01", "kPa", "bar"},
        {"pressure", "bar", "psi", "14.50377", "bar", "psi"},
        {"pressure", "bar", "kPa", "100", "bar", "kPa"},
        {"distance", "Miles", "Kilometers", "1.609344", "mile", "km"},
        {"distance", "Miles", "Feet", "5280", "mile", "ft"},
        {"distance", "Miles", "Meters", "1609.344", "mile", "m"},
        {"distance", "Kilometers", "Miles", "0.621371192", "km", "mile"},
        {"distance", "Kilometers", "Feet", "3280.8399", "km", "ft"},
        {"distance", "Kilometers", "Meters", "1000", "km", "m"},
        {"distance", "Feet", "Miles", "0.000189393939", "ft", "mile"},
        {"distance", "Feet", "Kilometers", "0.0003048", "ft", "km"},
        {"distance", "Feet", "Meters", "0.3048", "ft", "m"},
        {"distance", "Meters", "Miles", "0.000621371192", "m", "mile"},
        {"distance", "Meters", "Kilometers", "0.001", "m", "km"},
        {"distance", "Meters", "Feet", "3.2808399", "m", "ft"},
    };
    for (const Case& c : cases) {
        // A std::string makes the comparisons below compare text; two char pointers would be
        // compared by address. A kind other than speed or pressure is treated as a distance.
        const std::string kind = c.kind;
        const double factor = kind == "speed"      ? convert<Kinetrax::SpeedConverter>(c.from, c.to, 1)
                              : kind == "pressure" ? convert<Kinetrax::PressureConverter>(c.from, c.to, 1)
                                                   : convert<Kinetrax::DistanceConverter>(c.from, c.to, 1);
        // Compared exactly and not within a tolerance, so a factor computed in another way, such
        // as the inverse of its opposite, fails even if it is off by one bit.
        EXPECT_EQ(factor, std::strtod(c.factor, nullptr)) << c.from << " -> " << c.to;
        // With -t the program prints just the number, to 15 digits because of -d, so strtod can
        // read its output directly.
        const kztest::CommandResult units = kztest::runCommand({"units", "-t", "-d", "15", c.unitsFrom, c.unitsTo});
        ASSERT_EQ(units.exitCode, 0) << units.output;
        // The tolerance is a whole unit of the last digit because some factors are cut off, not
        // rounded: psi to bar is 0.0689476, which is 7.6e-6 away from 0.06894 and so more than
        // half a unit.
        EXPECT_NEAR(factor, std::strtod(units.output.c_str(), nullptr), lastDigit(c.factor))
            << c.from << " -> " << c.to;
    }
    // Knots and metres per second go through the 1.852 km/h knot.
    EXPECT_DOUBLE_EQ(convert<Kinetrax::SpeedConverter>("Knots", "m/s", 10), 10 * 1.852 / 3.6);
    EXPECT_DOUBLE_EQ(convert<Kinetrax::SpeedConverter>("m/s", "Knots", 1), 3.6 / 1.852);
}

TEST(UnitConverterTest, TemperatureAngleAndAtmosphere) {
    struct Case {
        const char* from;
        const char* to;
        double x;
        double expected;
    };
    // These conversions shift as well as scale, so one factor cannot describe them and fixed
    // points are checked: freezing and boiling, absolute zero, and -40, where Celsius and
    // Fahrenheit meet.
    const Case temperatures[] = {
        {"Fahrenheit", "Kelvin", 32, 273.15}, {"Fahrenheit", "Kelvin", 212, 373.15},
        {"Fahrenheit", "Celsius", 212, 100},  {"Celsius", "Fahrenheit", -40, -40},
        {"Celsius", "Kelvin", 0, 273.15},     {"Kelvin", "Fahrenheit", 0, -459.67},
        {"Kelvin", "Celsius", 0, -273.15},
    };
    for (const Case& c : temperatures)
        EXPECT_NEAR(convert<Kinetrax::TemperatureConverter>(c.from, c.to, c.x), c.expected, 1e-9) << c.from << c.to;
    // A grade percentage is 100 times the tangent of the angle, so 45 degrees are 100 percent and
    // a downhill grade keeps its sign. The way back gives 99.99999999999999 because the tangent of
    // the rounded M_PI / 4 falls just short of 1.
    const Case angles[] = {
        {"Radians", "Degrees", M_PI / 2, 90},          {"Grade Percentage", "Degrees", 100, 45},
        {"Grade Percentage", "Degrees", -100, -45},    {"Degrees", "Grade Percentage", 45, 99.99999999999999},
        {"Degrees", "Radians", 180, M_PI},             {"Grade Percentage", "Radians", 100, M_PI / 4},
    };
    for (const Case& c : angles)
        EXPECT_DOUBLE_EQ(convert<Kinetrax::AngleConverter>(c.from, c.to, c.x), c.expected) << c.from << c.to;
    EXPECT_DOUBLE_EQ(Kinetrax::AngleConverter().Convert(0, M_PI / 2), 90);  // Radians to Degrees by default
    // A converter that was given no units turns MPH into KPH.
    EXPECT_DOUBLE_EQ(Kinetrax::SpeedConverter().Convert(0, 100), 160.9344);

    Kinetrax::PressureConverter pressure;
    pressure.SetUnits("kPa", "kPa");
    // The flag outlasts the SetUnits calls below, so it is set just once.
    pressure.SetMakeRelativeToAtmosphere(true);
    EXPECT_DOUBLE_EQ(pressure.Convert(0, 101.32501), 0);
    EXPECT_NEAR(pressure.Convert(0, 200), 98.67499, 1e-12);
    pressure.SetUnits("psi", "bar");
    // The reference pressure is subtracted after the conversion and in the output unit: 100 psi
    // become 6.894 bar, less 1.0132501 bar.
    EXPECT_NEAR(pressure.Convert(0, 100), 6.894 - 1.0132501, 1e-12);
    pressure.SetUnits("kPa", "atm");  // no reference pressure: nothing subtracted
    EXPECT_EQ(pressure.Convert(0, 5), 5);
}

TEST(UnitConverterTest, UnknownUnitPassesThroughAndIsWrittenBack) {
    // Unit names must match in case, so "mph" is unknown although "MPH" is a unit. Loading still
    // succeeds with code -1, values pass unchanged, and the original text is kept so that saving
    // does not lose it.
    auto speed = configured<Kinetrax::SpeedConverter>("inputUnit=\"mph\" outputUnit=\"KPH\"", {"s"});
    EXPECT_EQ(speed->GetInputUnitCode(), -1);
    EXPECT_EQ(speed->Convert(0, 42), 42);
    pugi::xml_document doc;
    pugi::xml_node element = doc.append_child("SpeedConverter");
    speed->Serialize(doc, element);
    EXPECT_STREQ(element.attribute("inputUnit").value(), "mph");
    // A missing attribute is treated differently from an unknown unit: without outputUnit, loading
    // throws.
    EXPECT_THROW(configured<Kinetrax::SpeedConverter>("inputUnit=\"MPH\"", {"s"}), Kinetrax::KTException);
    auto pressure = configured<Kinetrax::PressureConverter>("inputUnit=\"psi\" outputUnit=\"psi\"", {"p"});
    // The setting is optional in the XML and is off when absent.
    EXPECT_FALSE(pressure->GetMakeRelativeToAtmosphere());
}

TEST(UnitConverterTest, StatisticsAreTheInputColumnsConverted) {
    TableHolder holder(evenTimes(4));
    holder.add("speed", {30, 10, 60, 20});
    auto speed = configured<Kinetrax::SpeedConverter>("inputUnit=\"MPH\" outputUnit=\"FPM\"", {"speed"});
    speed->Initialize(holder);
    // Row 2 holds 60 MPH, and 60 * 88 = 5280.
    EXPECT_EQ(speed->GetValue(holder, 2, 0), 5280);
    EXPECT_EQ(speed->GetValue(holder, 2, 7), 5280);  // the output index does not matter
    // One positive factor keeps the order of the values, so the minimum stays in row 1 as 10 * 88
    // = 880. The average scales the same way: (30 + 10 + 60 + 20) / 4 = 30, times 88.
    EXPECT_EQ(speed->GetMinimum(holder, 0), 880);
    EXPECT_EQ(speed->GetMinimumRow(holder, 0), 1);
    EXPECT_EQ(speed->GetMaximum(holder, 0), 5280);
    EXPECT_EQ(speed->GetMaximumRow(holder, 0), 2);
    EXPECT_EQ(speed->GetAverage(holder, 0), 30 * 88);
}

TEST(PpmToRpmConverterTest, PulsesOverCylinders) {
    TableHolder holder(evenTimes(2));
    holder.add("ppm", {3000, 0});
    struct Case {
        int cylinders;
        double rpm;
    };
    // The result is twice the pulses over the cylinders: 3000 * 2 / 4 = 1500, and 6000 with a
    // single cylinder.
    for (const Case& c : {Case{4, 1500}, Case{1, 6000}}) {
        auto converter = configured<Kinetrax::PpmToRpmConverter>(
            "cylinderCount=\"" + std::to_string(c.cylinders) + "\" promptForCylinderCount=\"False\"", {"ppm"});
        converter->Initialize(holder);
        EXPECT_EQ(converter->GetValue(holder, 0, 0), c.rpm);
        EXPECT_FALSE(converter->ShouldPromptForParameters());
    }
    // A count of 0 is accepted and the division follows floating-point rules: the row with 3000
    // pulses gives infinity and the row with 0 gives NaN. Code that reads these values has to
    // expect both.
    auto zero = configured<Kinetrax::PpmToRpmConverter>("cylinderCount=\"0\" promptForCylinderCount=\"True\"", {"ppm"});
    zero->Initialize(holder);
    EXPECT_TRUE(std::isinf(zero->GetValue(holder, 0, 0)));
    EXPECT_TRUE(std::isnan(zero->GetValue(holder, 1, 0)));
    EXPECT_TRUE(zero->ShouldPromptForParameters());
    // The prompt attribute is required, so leaving it out throws even though the cylinder count is
    // given.
    EXPECT_THROW(configured<Kinetrax::PpmToRpmConverter>("cylinderCount=\"4\"", {"ppm"}), Kinetrax::KTException);
}

}  // namespace

/*
 * Checks the calculators that turn GPS positions, distances, speeds and headings into distance
 * travelled, map coordinates, speed, heading and acceleration. A test fills a TableHolder, sets up
 * a calculator with its units and input columns, calls Initialize on the table and then reads
 * values by row and output. Initialize must run again when the same calculator moves to another
 * table. NaN marks a row with no usable result, and units or algorithms that are not known throw
 * during set-up. Two tests take their expected values from the PROJ programs geod and cs2cs, which
 * must be installed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>

#include "telemetry/data/degrees_to_cartesian_converter.h"
#include "telemetry/data/distance_to_speed_calculator.h"
#include "telemetry/data/distance_travelled_calculator.h"
#include "telemetry/data/gps_acceleration_calculator.h"
#include "telemetry/data/heading_calculator.h"
#include "telemetry/data/kt_exception.h"
#include "table_holder.h"
#include "testsupport/testsupport.h"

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


// Runs a proj tool with the lines as its input; the output lines.
std::vector<std::string> projTool(const std::vector<std::string>& command, const std::string& input) {
    kztest::TempDir dir;
    kztest::writeFile(dir.file("in.txt"), input);
    std::string line;
    for (const std::string& part : command)
        line += "'" + part + "' ";
    const kztest::CommandResult result = kztest::runCommand({"sh", "-c", line + "< " + dir.file("in.txt")});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> lines;
    std::istringstream stream(result.output);
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

TEST(DistanceTravelledTest, PlanarAndDegreeSteps) {
    TableHolder planar(evenTimes(3));
    planar.add("x", {0, 3, 3}).add("y", {0, 4, 4});
    auto feet = configured<Kinetrax::DistanceTravelledCalculator>("inputUnit=\"Feet\" outputUnit=\"Meters\"",
                                                                  {"x", "y"});
    feet->Initialize(planar);
    // The step from (0, 0) to (3, 4) is 5 feet, or 1.524 m. The output is a running total, so the
    // unmoved third row repeats it.
    EXPECT_THAT(outputOf(*feet, planar), Pointwise(DoubleNear(1e-12), {0.0, 1.524, 1.524}));
    EXPECT_DOUBLE_EQ(feet->GetMaximum(planar, 0), 1.524);
    // Rows 1 and 2 share the maximum, and the first of them is reported.
    EXPECT_EQ(feet->GetMaximumRow(planar, 0), 1);

    TableHolder degree(evenTimes(3));
    degree.add("lon", {0, 1, 1}).add("lat", {0, 0, 0});
    auto degrees = configured<Kinetrax::DistanceTravelledCalculator>("inputUnit=\"Degrees\" outputUnit=\"Feet\"",
                                                                     {"lon", "lat"});
    degrees->Initialize(degree);
    // One degree on the equator is the radius of 3963 miles times 5280 feet, divided by the
    // degrees in a radian.
    EXPECT_NEAR(degrees->GetValue(degree, 1, 0), 3963.0 * 5280 / 57.2958, 1e-6);
    EXPECT_NEAR(degrees->GetValue(degree, 1, 0), 365203.73, 0.01);
    EXPECT_EQ(degrees->GetValue(degree, 2, 0), degrees->GetValue(degree, 1, 0));  // standing still adds 0

    auto inDegrees = configured<Kinetrax::DistanceTravelledCalculator>(
        "inputUnit=\"Degrees\" outputUnit=\"Degrees\"", {"lon", "lat"});
    // Degrees as output unit pass set-up and Initialize and throw only when a value or statistic
    // is read. An unknown unit such as Yards already throws in set-up.
    inDegrees->Initialize(degree);
    EXPECT_THROW(inDegrees->GetValue(degree, 1, 0), Kinetrax::KTException);
    EXPECT_THROW(inDegrees->GetMaximum(degree, 0), Kinetrax::KTException);
    EXPECT_THROW(configured<Kinetrax::DistanceTravelledCalculator>("inputUnit=\"Yards\" outputUnit=\"Feet\"", {}),
                 Kinetrax::KTException);

    // A single row has no step, so the total is 0.
    TableHolder one(evenTimes(1));
    one.add("lon", {5}).add("lat", {5});
    degrees->Initialize(one);
    EXPECT_EQ(degrees->GetValue(one, 0, 0), 0);
}

// GPS fixes at 18 Hz move 0.1 to 1 m: the law of cosines would round such
// steps to 0 or to centimetre noise.
TEST(DistanceTravelledTest, ShortStepsAgreeWithGeod) {
    std::mt19937 random(49);
    std::uniform_real_distribution<double> step(0.1, 1.0), direction(0, 2 * M_PI);
    std::vector<double> lon = {11.5}, lat = {48.1};
    std::string input;
    for (int i = 1; i < 60; ++i) {
        const double metres = step(random), angle = direction(random);
        // 111,200 m per degree is only approximate, which does no harm: geod and the calculator
        // both measure the resulting coordinates, not the intended step.
        lat.push_back(lat.back() + metres * std::cos(angle) / 111200.0);
        // The latitude was just extended, so its last entry is the new point's. The cosine allows
        // for degrees of longitude getting shorter away from the equator.
        lon.push_back(lon.back() + metres * std::sin(angle) / (111200.0 * std::cos(lat.back() * M_PI / 180)));
        char line[128];
        // geod expects latitude before longitude. Twelve decimals of a degree resolve about 0.0001
        // mm, well below the tolerance of 0.01 mm on the shortest step of 0.1 m.
        std::snprintf(line, sizeof line, "%.12f %.12f %.12f %.12f\n", lat[size_t(i) - 1], lon[size_t(i) - 1],
                      lat[size_t(i)], lon[size_t(i)]);
        input += line;
    }
    const std::vector<std::string> lines =
        projTool({"geod", "+a=6377830.272", "+b=6377830.272", "-I", "-F", "%.9f"}, input);
    ASSERT_EQ(lines.size(), lat.size() - 1);

    TableHolder holder(evenTimes(int(lat.size())));
    holder.add("lon", lon).add("lat", lat);
    auto distance = configured<Kinetrax::DistanceTravelledCalculator>("inputUnit=\"Degrees\" outputUnit=\"Meters\"",
                                                                      {"lon", "lat"});
    distance->Initialize(holder);
    for (size_t i = 1; i < lat.size(); ++i) {
        // The distance is the last of the tab-separated fields; the azimuths come before it.
        const double expected = std::strtod(lines[i - 1].substr(lines[i - 1].rfind('\t') + 1).c_str(), nullptr);
        // Values are running totals, so the difference of two neighbours gives back one step.
        const double got = distance->GetValue(holder, int(i), 0) - distance->GetValue(holder, int(i) - 1, 0);
        EXPECT_NEAR(got, expected, expected * 1e-4) << "step " << i;
    }
}

TEST(DegreesToCartesianTest, MercatorMatchesCs2csAndOldScales) {
    const double lons[] = {1, -73.98, 151.2, 0};
    const double lats[] = {45, 40.75, -33.87, 0};
    std::string input;
    // EPSG:4326 is read as latitude, longitude, the reverse of the table's column order.
    for (int i = 0; i < 4; ++i)
        input += std::to_string(lats[i]) + " " + std::to_string(lons[i]) + "\n";
    const std::vector<std::string> lines = projTool({"cs2cs", "-f", "%.10f", "EPSG:4326", "EPSG:3857"}, input);
    ASSERT_EQ(lines.size(), 4u);
    TableHolder holder(evenTimes(4));
    holder.add("lon", {1, -73.98, 151.2, 0}).add("lat", {45, 40.75, -33.87, 0});
    Kinetrax::DegreesToCartesianConverter projection;
    projection.SetOutputUnit(1);
    projection.SetInputColumnName(0, "lon");
    projection.SetInputColumnName(1, "lat");
    projection.Initialize(holder);
    for (int i = 0; i < 4; ++i) {
        double x = 0, y = 0;
        ASSERT_EQ(std::sscanf(lines[size_t(i)].c_str(), "%lf %lf", &x, &y), 2) << lines[size_t(i)];
        // Output 0 is the easting and output 1 the northing, both in metres here.
        EXPECT_NEAR(projection.GetValue(holder, i, 0), x, 1e-6) << i;
        EXPECT_NEAR(projection.GetValue(holder, i, 1), y, 1e-6) << i;
    }
    EXPECT_DOUBLE_EQ(projection.GetValue(holder, 0, 0), 111319.49079327357);
    EXPECT_NEAR(projection.GetValue(holder, 0, 1), 5621521.486, 1e-3);
    EXPECT_NEAR(projection.GetValue(holder, 3, 1), 0, 1e-9);
    // Statistics: the latitude column's extreme rows, its values projected.
    EXPECT_EQ(projection.GetMinimumRow(holder, 1), 2);
    EXPECT_NEAR(projection.GetMaximum(holder, 1), 5621521.486, 1e-3);

    auto old = configured<Kinetrax::DegreesToCartesianConverter>("inputUnit=\"Degrees\" outputUnit=\"Meters\"",
                                                                 {"lon", "lat"});
    // Without an algorithm attribute the setting is 0, which scales differently: one degree of
    // longitude at 45 degrees gives 90,741.57 m here against 111,319.49 m in Mercator.
    EXPECT_EQ(old->GetAlgorithm(), 0);
    old->Initialize(holder);
    EXPECT_DOUBLE_EQ(old->GetValue(holder, 0, 0), 90741.56992194439);
    // Naming the algorithm gives the Mercator value above, converted to miles.
    auto miles = configured<Kinetrax::DegreesToCartesianConverter>(
        "inputUnit=\"Degrees\" outputUnit=\"Miles\" algorithm=\"SphericalMercator\"", {"lon", "lat"});
    miles->Initialize(holder);
    EXPECT_DOUBLE_EQ(miles->GetValue(holder, 0, 0), 111319.49079327357 * 0.000621371192);
    EXPECT_THROW(configured<Kinetrax::DegreesToCartesianConverter>(
                     "inputUnit=\"Degrees\" outputUnit=\"Meters\" algorithm=\"Lambert\"", {}),
                 Kinetrax::KTException);
}

TEST(DistanceToSpeedTest, SpeedsFillsAndThePlausibilityFilter) {
    struct Case {
        const char* name;
        std::vector<double> times;
        std::vector<double> distances;
        std::vector<double> expected;
    };
    // 88 feet per second times this factor is 60 mph, the base speed of the cases.
    const double k = 0.681818182;  // feet per second to MPH
    // Row 0 has no step before it and takes the speed of row 1. A speed is measured from the row
    // just before, even if that one was rejected: in "equal times" the last row is (188 - 100) /
    // (2 - 1) = 88 feet per second. Only the filter looks back to the last accepted row.
    const Case cases[] = {
        {"steady 60 mph", {0, 1, 2}, {0, 88, 176}, {88 * k, 88 * k, 88 * k}},
        // 60 -> 120 mph in a second needs 2.74 g; 60 -> 100 needs 1.82 g.
        {"2.74 g rejected", {0, 1, 2}, {0, 88, 88 + 176}, {88 * k, 88 * k, kNan}},
        {"1.82 g accepted", {0, 1, 2}, {0, 88, 88 + 146.6667}, {88 * k, 88 * k, 146.6667 * k}},
        // The row after a rejected one is compared with the last accepted row.
        {"after a glitch",
         {0, 1, 2, 3},
         {0, 88, 88 + 176, 88 + 176 + 88},
         {88 * k, 88 * k, kNan, 88 * k}},
        // The later of two rows at one time is measured against row 0, and
        // then fails the filter: no time passed since the accepted row.
        {"equal times", {0, 1, 1, 2}, {0, 88, 100, 188}, {88 * k, 88 * k, kNan, 88 * k}},
        {"600 mph", {0, 1, 2}, {0, 88, 88 + 880}, {88 * k, 88 * k, kNan}},
        {"one row", {0}, {5}, {0}},
    };
    for (const Case& c : cases) {
        TableHolder holder(c.times);
        holder.add("d", c.distances);
        auto speed = configured<Kinetrax::DistanceToSpeedCalculator>(
            "gForceThreshold=\"2\" inputUnit=\"Feet\" outputUnit=\"MPH\"", {"d"});
        speed->Initialize(holder);
        // The matcher has to treat NaN as equal to NaN, since rejected rows are expected to be
        // NaN. The tolerance covers the rounded 146.6667.
        EXPECT_THAT(outputOf(*speed, holder), Pointwise(NanSensitiveDoubleNear(1e-3), c.expected)) << c.name;
    }
    EXPECT_THROW(configured<Kinetrax::DistanceToSpeedCalculator>(
                     "gForceThreshold=\"2\" inputUnit=\"Feet\" outputUnit=\"m/s\"", {"d"}),
                 Kinetrax::KTException);
}

TEST(HeadingTest, SegmentsAveragedAcrossNorthAndFilled) {
    struct Case {
        const char* name;
        std::vector<double> x, y;
        std::vector<double> expected;
    };
    // A row's heading averages the segments before and after it: in "due north and east" row 2
    // lies between 0 and 90 and gives 45. Longitude steps are not shortened by latitude, so equal
    // steps give exactly 45. Two rows are too few, and both read 0 although the step points
    // north-east.
    const Case cases[] = {
        {"north-east", {0, 1, 2, 3}, {0, 1, 2, 3}, {45, 45, 45, 45}},
        {"due north and east", {0, 0, 0, 1, 2}, {0, 1, 2, 2, 2}, {0, 0, 45, 90, 90}},
        // Standing still keeps the heading; rows before the first take it.
        {"standing", {0, 0, 0, 1, 1, 1}, {0, 0, 0, -1, -1, -1}, {135, 135, 135, 135, 135, 135}},
        {"two rows", {0, 1}, {0, 1}, {0, 0}},
    };
    for (const Case& c : cases) {
        TableHolder holder(evenTimes(int(c.x.size())));
        holder.add("lon", c.x).add("lat", c.y);
        auto heading = configured<Kinetrax::HeadingCalculator>("", {"lon", "lat"});
        heading->Initialize(holder);
        EXPECT_THAT(outputOf(*heading, holder), Pointwise(DoubleNear(1e-9), c.expected)) << c.name;
    }
    // Segments of 350 and 10 degrees meet at north; 10 and 30 at 20.
    const double tenDegrees = 10 * M_PI / 180;
    TableHolder acrossNorth(evenTimes(3));
    // The first segment heads 350 and the second 10 degrees. A plain mean would be 180, due south,
    // so the average has to be taken across north.
    acrossNorth.add("lon", {0, -std::sin(tenDegrees), 0}).add("lat", {0, std::cos(tenDegrees), 2 * std::cos(tenDegrees)});
    auto northward = configured<Kinetrax::HeadingCalculator>("", {"lon", "lat"});
    northward->Initialize(acrossNorth);
    const double atNorth = northward->GetValue(acrossNorth, 1, 0);
    // Rounding may put the result just above 0 or just below 360, and the smaller distance to
    // north accepts both.
    EXPECT_NEAR(std::fmin(atNorth, 360 - atNorth), 0, 1e-9) << atNorth;
    TableHolder bend(evenTimes(3));
    bend.add("lon", {0, std::sin(tenDegrees), std::sin(tenDegrees) + std::sin(3 * tenDegrees)})
        .add("lat", {0, std::cos(tenDegrees), std::cos(tenDegrees) + std::cos(3 * tenDegrees)});
    // The calculator is reused, so it must be initialized on the new table before it is read.
    northward->Initialize(bend);
    EXPECT_NEAR(northward->GetValue(bend, 1, 0), 20, 1e-9);

    // The arguments are the start x and y, then the end x and y. Headings run clockwise from north
    // in 0 to 360: the arctangent for this step is -135, and adding 360 gives 225.
    EXPECT_NEAR(Kinetrax::HeadingCalculator::SegmentHeading(0, 0, -1, -1), 225, 1e-12);
    EXPECT_NEAR(Kinetrax::HeadingCalculator::SegmentHeading(0, 0, 0, -1), 180, 1e-12);
    EXPECT_NEAR(Kinetrax::HeadingCalculator::SegmentHeading(0, 0, -1, 0), 270, 1e-12);
    // A step without movement has no direction and gives NaN, not 0, which would read as north.
    EXPECT_TRUE(std::isnan(Kinetrax::HeadingCalculator::SegmentHeading(2, 3, 2, 3)));

    // Statistics count from row 1: the extreme at row 2 is position 1.
    TableHolder turn(evenTimes(4));
    turn.add("lon", {0, 0, 1, 2}).add("lat", {0, 1, 1, 1});
    auto heading = configured<Kinetrax::HeadingCalculator>("", {"lon", "lat"});
    heading->Initialize(turn);
    // Row 1 averages 0 and 90 to 45, so 90 is first reached in row 2.
    EXPECT_EQ(heading->GetMaximum(turn, 0), 90);
    EXPECT_EQ(heading->GetMaximumRow(turn, 0), 1);
}

TEST(GpsAccelerationTest, NeighboursBeyondAGapAndTheSignOfLateral) {
    // 10 Hz, speeding up 1 m/s per second heading north.
    TableHolder straight(evenTimes(8, 0.1));
    std::vector<double> speeds;
    for (int i = 0; i < 8; ++i)
        speeds.push_back((10 + i * 0.1) / 0.44704);
    straight.add("speed", speeds).add("heading", std::vector<double>(8, 0));
    auto acceleration = configured<Kinetrax::GPSAccelerationCalculator>("inputUnit=\"MPH\"", {"speed", "heading"});
    acceleration->Initialize(straight);
    const double g = 1 / 9.80665;
    // A result needs a neighbour far enough away on both sides. At 10 Hz rows 2 to 5 have them,
    // while rows 1, 6 and 7 do not and give NaN; row 0 gives 0. Gaining 1 m/s per second is 1 /
    // 9.80665 g.
    EXPECT_THAT(outputOf(*acceleration, straight, 0),
                Pointwise(NanSensitiveDoubleNear(1e-9), {0.0, kNan, g, g, g, g, kNan, kNan}));
    EXPECT_THAT(outputOf(*acceleration, straight, 1),
                Pointwise(NanSensitiveDoubleNear(1e-9), {0.0, kNan, 0.0, 0.0, 0.0, 0.0, kNan, kNan}));
    // The average leaves out the NaN rows and the 0 of row 0. Counting that 0 would give 4/5 of g.
    EXPECT_NEAR(acceleration->GetAverage(straight, 0), g, 1e-9);

    // Going north, turning right (heading rising) at constant speed.
    TableHolder turning(evenTimes(8, 0.1));
    std::vector<double> headings;
    for (int i = 0; i < 8; ++i)
        headings.push_back(i * 2.0);
    // 36 km/h is 10 m/s, and 2 degrees per 0.1 s is about 0.35 radians per second, so the lateral
    // part is roughly 0.36 g, well inside the limit tested below.
    turning.add("speed", std::vector<double>(8, 36)).add("heading", headings);
    auto kph = configured<Kinetrax::GPSAccelerationCalculator>("inputUnit=\"KPH\"", {"speed", "heading"});
    kph->Initialize(turning);
    // A right turn is negative. Only the sign is checked here, as code that reads lateral
    // acceleration depends on it.
    EXPECT_LT(kph->GetValue(turning, 3, 1), 0);
    EXPECT_NEAR(kph->GetValue(turning, 3, 0), 0, 0.01);

    // Beyond 3 g is no result.
    TableHolder jump(evenTimes(6, 0.1));
    // 200 mph is about 89 m/s. Even spread over the full 0.5 s of the table that is some 18 g, so
    // row 2 must be NaN.
    jump.add("speed", {0, 0, 0, 200, 200, 200}).add("heading", std::vector<double>(6, 0));
    acceleration->Initialize(jump);
    EXPECT_TRUE(std::isnan(acceleration->GetValue(jump, 2, 0)));
    EXPECT_THROW(configured<Kinetrax::GPSAccelerationCalculator>("inputUnit=\"m/s\"", {}), Kinetrax::KTException);
}

}  // namespace

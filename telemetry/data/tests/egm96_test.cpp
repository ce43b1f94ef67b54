/*
 * Checks the geoid height computed from coefficient files, the faster interpolated read and the
 * altitude conversion built on it. Small made-up files with values worked by hand come first, then
 * the shipped files against published points and a PROJ grid. Undulation is held to
 * SynthesisedUndulation, so the accuracy of the first rests on the checks of the second. A model
 * answers -0.53 until Load has succeeded. The tests on shipped files need the install folder to be
 * filled, and the grid comparison needs the cct program.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "sdk-core/platform/file_manager.h"
#include "telemetry/data/egm96_converter.h"
#include "telemetry/data/engine_folders.h"
#include "telemetry/data/geoid_model.h"
#include "table_holder.h"
#include "telemetry_fixture.h"

using kztelemetry::TableHolder;

namespace {

// The data folder the build fills, with the fitted coefficient files.
std::string shippedFolder() {
    // The caller owns what newFileManager returns, so the unique_ptr frees it on return. The path
    // is given out as a string of its own.
    std::unique_ptr<KavexFileManager> files(newFileManager());
    return files->InstallDirectoryFor(1)->getPath();
}

// A folder with the build's "EGM96" (the reference zonals only) and the given
// correction records.
struct CoefficientFolder {
    // Both files must be there for Load to succeed. The extra model records go after those of the
    // shipped file, so they can only add to it.
    explicit CoefficientFolder(const std::string& corrections, const std::string& extraModel = "") {
        kztest::writeFile(dir.file("EGM96"), kztest::readFile(shippedFolder() + "/EGM96") + extraModel);
        kztest::writeFile(dir.file("CORCOEF"), corrections);
    }
    kztest::TempDir dir;
};

struct GeoidPoint {
    double latitude, longitude;
};

// The points cover the equator, both hemispheres, places close to the poles, and longitudes both
// negative and above 180.
const GeoidPoint kPoints[] = {{0, 0}, {45, 10}, {-33.9, 151.2}, {89.9, -120}, {-89.99, 45}, {12.5, 359.5}};

// Geocentric colatitude of a geodetic latitude on WGS 84.
double colatitudeOf(double latitudeDegrees) {
    // The factor is 1 - e^2 of the ellipsoid. At 45 degrees the geocentric latitude is about
    // 44.81, so the colatitude is 45.19 and not 45; leaving this out would shift the expected
    // values far beyond the 1e-9 tolerance.
    const double phi = latitudeDegrees / 57.29577951308232;
    return M_PI / 2 - std::atan(0.99330562000987 * std::tan(phi));
}

TEST(GeoidModelTest, SyntheticCoefficientsGiveTheirHandValues) {
    // The corrections are in centimetres: a degree 0 term of 100 adds 1 m everywhere, and 1 - 0.53
    // = 0.47 at every point.
    CoefficientFolder zeroDegree("0 0 100 0\n");
    Kinetrax::GeoidModel flat;
    ASSERT_TRUE(flat.Load(zeroDegree.dir.path()));
    for (const GeoidPoint& p : kPoints)
        EXPECT_NEAR(flat.Undulation(p.latitude, p.longitude), 0.47, 1e-12) << p.latitude << " " << p.longitude;

    // One (2, 0) term: C * sqrt(5) (3 cos^2 theta - 1) / 2 / 100 - 0.53. Records
    // beyond degree 360 or with m > n change nothing.
    CoefficientFolder zonal("2 0 50 0\n361 0 1000 0\n3 4 1000 1000\n",
                            "361 0 1e-3 0 0 0\n400 2 1e-3 1e-3 0 0\n");
    Kinetrax::GeoidModel second;
    ASSERT_TRUE(second.Load(zonal.dir.path()));
    for (const GeoidPoint& p : kPoints) {
        // On the equator c is 0, so the expected value is 50 * 2.23607 * (-1) / 2 / 100 - 0.53 =
        // -1.089.
        const double c = std::cos(colatitudeOf(p.latitude));
        EXPECT_NEAR(second.Undulation(p.latitude, p.longitude), 50 * std::sqrt(5.0) * (3 * c * c - 1) / 2 / 100 - 0.53,
                    1e-9)
            << p.latitude;
    }

    // A malformed record ends the file; what came before stays.
    CoefficientFolder truncated("0 0 100 0\n2 0 x 0\n2 0 50 0\n");
    Kinetrax::GeoidModel third;
    // Load still succeeds. The valid last record is not reached, because reading stopped at the
    // "x", so only the constant term counts.
    ASSERT_TRUE(third.Load(truncated.dir.path()));
    EXPECT_NEAR(third.Undulation(45, 10), 0.47, 1e-12);
}

TEST(GeoidModelTest, MissingFilesLogOnceAndCorrectByTheZeroDegreeTermOnly) {
    kztest::TempDir empty;
    kztest::writeFile(empty.file("CORCOEF"), "0 0 100 0\n");  // "EGM96" is missing
    Kinetrax::GeoidModel model;
    LogCapture log;
    EXPECT_FALSE(model.Load(empty.path()));
    // The single message must name the file that is missing.
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("EGM96"), std::string::npos) << log.messages()[0];
    EXPECT_FALSE(model.IsLoaded());
    // With the degree 0 record in use this would be 0.47, so nothing from the file that is present
    // may enter the result of a failed load.
    EXPECT_EQ(model.Undulation(45, 10), -0.53);
}

// The synthesis itself; the read between kept nodes is held to it below.
TEST(GeoidModelTest, FittedFilesMatchTheGridAndThePublishedPoints) {
    Kinetrax::GeoidModel model;
    // Used before loading, the model answers the zero-degree term and is none the worse for it.
    EXPECT_EQ(model.Undulation(38.6281550, 269.7791550), -0.53);
    ASSERT_TRUE(model.Load(shippedFolder()));

    struct Published {
        double latitude, longitude, undulation;
    };
    const Published published[] = {
        {38.6281550, 269.7791550, -31.628}, {-14.6212170, 305.0211140, -2.969}, {46.8743190, 102.4487290, -43.575},
        {-23.6174460, 133.8747120, 15.871}, {38.6254730, 359.9995000, 50.066},  {-0.4667440, 0.0023000, 17.329},
    };
    // The published longitudes run from 0 to 360, while the grid points further down use -180 to
    // 180; the model takes both.
    for (const Published& p : published)
        EXPECT_NEAR(model.SynthesisedUndulation(p.latitude, p.longitude), p.undulation, 0.02)
            << p.latitude << " " << p.longitude;

    // Without cct the test ends here, with the published points already checked.
    if (!kztest::haveProgram("cct")) {
        kztest::reportMissingTool("cct");
        return;
    }
    // Grid nodes, then random points, against the grid read by PROJ.
    std::mt19937 random(49);
    // 720 steps of 0.25 degrees span -90 to 90. The columns stop at 1439, which is 179.75, since
    // 1440 would be the -180 meridian again.
    std::uniform_int_distribution<int> row(0, 720), column(0, 1439);
    std::uniform_real_distribution<double> latitude(-90, 90), longitude(-180, 180);
    std::vector<GeoidPoint> nodes, points;
    for (int i = 0; i < 200; ++i)
        nodes.push_back({-90 + 0.25 * row(random), -180 + 0.25 * column(random)});
    for (int i = 0; i < 1000; ++i)
        points.push_back({latitude(random), longitude(random)});
    // Returns one height per point, in the order of the input, so the callers can match them by
    // index.
    auto cct = [](const std::vector<GeoidPoint>& at) {
        kztest::TempDir dir;
        std::string input;
        for (const GeoidPoint& p : at) {
            char line[96];
            // The tool takes longitude first, while GeoidPoint holds latitude first.
            std::snprintf(line, sizeof line, "%.10f %.10f 0\n", p.longitude, p.latitude);
            input += line;
        }
        kztest::writeFile(dir.file("in.txt"), input);
        // The input height is 0 and the multiplier 1, so the third output number is the grid's
        // geoid height with its own sign.
        const kztest::CommandResult result = kztest::runCommand(
            {"cct", "-d", "4", "+proj=vgridshift", "+grids=egm96_15.gtx", "+multiplier=1", dir.file("in.txt")});
        // EXPECT and not ASSERT, because ASSERT can only be used where the function returns void.
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::vector<double> heights;
        std::istringstream lines(result.output);
        std::string line;
        double x, y, z;
        while (std::getline(lines, line))
            if (std::sscanf(line.c_str(), "%lf %lf %lf", &x, &y, &z) == 3)
                heights.push_back(z);
        return heights;
    };
    const std::vector<double> gridHeights = cct(nodes);
    // Output lines that do not parse are skipped in the lambda, so the sizes must match before the
    // results are paired by index.
    ASSERT_EQ(gridHeights.size(), nodes.size());
    // On a node the grid gives a stored value with no interpolation of its own, which allows a
    // tighter limit than at the random points below.
    for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_NEAR(model.SynthesisedUndulation(nodes[i].latitude, nodes[i].longitude), gridHeights[i], 0.05)
            << nodes[i].latitude << " " << nodes[i].longitude;

    const std::vector<double> interpolated = cct(points);
    ASSERT_EQ(interpolated.size(), points.size());
    std::vector<double> errors;
    for (size_t i = 0; i < points.size(); ++i)
        errors.push_back(
            std::fabs(model.SynthesisedUndulation(points[i].latitude, points[i].longitude) - interpolated[i]));
    std::sort(errors.begin(), errors.end());
    // After sorting, index 989 is the 990th smallest of 1000, so up to 10 points may differ by
    // more. Between nodes the grid is itself only an interpolation, so the largest error is
    // printed and not limited.
    EXPECT_LT(errors[989], 0.25) << "largest " << errors.back();
}

// A read interpolates between synthesised nodes: within a millimetre of the
// synthesis everywhere a test looks, laps over steep geoid slopes, the poles
// and both sides of the zero meridian included.
TEST(GeoidModelTest, ReadsStayWithinAMillimetreOfTheSynthesis) {
    Kinetrax::GeoidModel model;
    ASSERT_TRUE(model.Load(shippedFolder()));
    // 12.5, -0.01 and 12.5, 359.99 are the same place written in two ways, as are 0, 180 and 0,
    // -180.
    std::vector<GeoidPoint> points = {{90, 0},       {-90, 123},     {89.999, 10},  {-89.98, -170},
                                      {12.5, -0.01}, {12.5, 359.99}, {0, 180},      {0, -180},
                                      {45, 10},      {-33.9, 151.2}, {27.98, 86.92}, {19.7, -66.0}};
    // Laps of 2 km about places where the geoid is steep (a trench, a range) and flat.
    const GeoidPoint centres[] = {{19.7, -66.0}, {27.98, 86.92}, {48.1, 11.6}};
    for (const GeoidPoint& c : centres)
        for (int i = 0; i < 60; ++i) {
            const double a = 2 * M_PI * i / 60;
            // 0.009 degrees of latitude is about 1 km, the radius of the lap. Dividing by the
            // cosine of the latitude keeps it a circle on the ground, since degrees of longitude
            // shrink towards the poles.
            points.push_back({c.latitude + 0.009 * std::sin(a), c.longitude + 0.009 * std::cos(a) / std::cos(c.latitude * M_PI / 180)});
        }
    std::mt19937 random(7);
    std::uniform_real_distribution<double> latitude(-90, 90), longitude(-180, 180);
    for (int i = 0; i < 30; ++i)
        points.push_back({latitude(random), longitude(random)});
    double worst = 0;
    for (const GeoidPoint& p : points) {
        const double error = std::fabs(model.Undulation(p.latitude, p.longitude) -
                                       model.SynthesisedUndulation(p.latitude, p.longitude));
        EXPECT_LT(error, 0.001) << p.latitude << " " << p.longitude;
        // A NaN error fails the EXPECT_LT above but does not reach worst, because std::max keeps
        // its first argument when the comparison is false.
        worst = std::max(worst, error);
    }
    // The value goes into the test report, so a drift towards the limit can be seen while the test
    // still passes.
    RecordProperty("worst_metres", std::to_string(worst));
    EXPECT_TRUE(std::isnan(model.Undulation(std::nan(""), 10)));
}

TEST(GeoidModelTest, ThreadsAgreeBitForBit) {
    Kinetrax::GeoidModel model;
    ASSERT_TRUE(model.Load(shippedFolder()));
    std::vector<double> first(20), second(20);
    // Both threads send the first reads to the same freshly loaded model, at the same 20 places.
    // Each writes to a vector of its own, so the model is all they share.
    auto evaluate = [&model](std::vector<double>& out) {
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = model.Undulation(-80 + 8.0 * double(i), 17.0 * double(i));
    };
    // std::thread copies its arguments, so std::ref is needed for the results to land in these
    // vectors.
    std::thread a(evaluate, std::ref(first)), b(evaluate, std::ref(second));
    a.join();
    b.join();
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(std::memcmp(&first[i], &second[i], sizeof(double)), 0) << i;
}

TEST(EGM96ConverterTest, AltitudesAboveTheGeoidFromTheProgramFolder) {
    // The converter is given no path, so the program folder has to be set before Initialize.
    Kinetrax::EngineFolders::GetInstance().SetProgramFolder(shippedFolder());
    TableHolder holder(kztelemetry::evenTimes(3));
    holder.add("lon", {11.5, 11.6, 11.7}).add("lat", {48.1, 48.2, 48.3}).add("alt", {600, 500, 700});
    Kinetrax::EGM96Converter converter;
    // Inputs 0, 1 and 2 are longitude, latitude and altitude. The table's own time column comes
    // first, which is why the names and columns used here are shifted by one.
    for (int i = 0; i < 3; ++i)
        converter.SetInputColumnName(i, holder.names[size_t(i) + 1]);
    converter.Initialize(holder);
    Kinetrax::GeoidModel reference;
    ASSERT_TRUE(reference.Load(shippedFolder()));
    for (int r = 0; r < 3; ++r)
        EXPECT_DOUBLE_EQ(converter.GetValue(holder, r, 0),
                         holder.columns[3][size_t(r)] -
                             reference.Undulation(holder.columns[2][size_t(r)], holder.columns[1][size_t(r)]));
    // The altitudes differ by at least 100 m and the geoid changes far less between these
    // neighbouring points, so the extremes stay at 500 in row 1 and 700 in row 2.
    EXPECT_EQ(converter.GetMinimumRow(holder, 0), 1);
    EXPECT_EQ(converter.GetMaximumRow(holder, 0), 2);
    EXPECT_EQ(converter.GetMaximum(holder, 0), converter.GetValue(holder, 2, 0));
    // The average is 0 whatever the values are.
    EXPECT_EQ(converter.GetAverage(holder, 0), 0);

    // With the altitude input left unbound the value is 0, and reading it does not throw.
    Kinetrax::EGM96Converter unbound;
    unbound.SetInputColumnName(0, "lon");
    unbound.SetInputColumnName(1, "lat");
    unbound.Initialize(holder);
    EXPECT_EQ(unbound.GetValue(holder, 0, 0), 0);
}

}  // namespace

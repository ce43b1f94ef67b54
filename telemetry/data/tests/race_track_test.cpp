#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/race_track_profile.h"
#include "telemetry_fixture.h"

using Kinetrax::Point;
using Kinetrax::RaceTrackProfile;

namespace {

std::string trackXml(const std::string& name, double top, double left, double bottom, double right,
                     const std::string& extra = "closedCourse=\"True\"") {
    std::ostringstream out;
    out.precision(17);
    out << "<Track name=\"" << name << "\" finishLatitude=\"" << top << "\" finishLongitude=\"" << right
        << "\" topLeftLatitude=\"" << top << "\" topLeftLongitude=\"" << left << "\" bottomRightLatitude=\"" << bottom
        << "\" bottomRightLongitude=\"" << right << "\" startLatitude=\"" << bottom << "\" startLongitude=\"" << left
        << "\" " << extra << "/>";
    return out.str();
}

std::string trackDb(const std::string& tracks) { return "<TrackDB><Tracks>" + tracks + "</Tracks></TrackDB>"; }

// The tracks of a database text, or the KTException message.
std::vector<Kinetrax::RaceTrackProfilePtr> readTracks(const std::string& text, std::string* error = nullptr) {
    kztest::TempDir dir;
    kztest::writeFile(dir.file("trackDB.xml"), text);
    try {
        return Kinetrax::ReadRaceTrackDatabase(dir.file("trackDB.xml"));
    } catch (const Kinetrax::KTException& e) {
        if (error)
            *error = e.what();
    }
    return {};
}

TEST(RaceTrackTest, ReadsTracksInFileOrder) {
    const auto tracks = readTracks(
        trackDb(trackXml("North", 10, -5, 8, -3, "closedCourse=\"False\"") + trackXml("South", -8, 1, -10, 3)));
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0]->GetName(), "North");
    EXPECT_FALSE(tracks[0]->GetClosedCourse());
    EXPECT_EQ(tracks[0]->GetTopLeft().x, -5);
    EXPECT_EQ(tracks[0]->GetTopLeft().y, 10);
    EXPECT_EQ(tracks[0]->GetStart().x, -5);
    EXPECT_EQ(tracks[0]->GetStart().y, 8);
    EXPECT_EQ(tracks[0]->GetFinish().x, -3);
    EXPECT_TRUE(tracks[1]->GetClosedCourse());
    EXPECT_TRUE(readTracks(trackDb("")).empty());
}

TEST(RaceTrackTest, AnyBrokenTrackLeavesNothing) {
    struct Case {
        std::string text, message;
    };
    const std::vector<Case> cases = {
        {trackDb(trackXml("A", 1, 0, 0, 1) + trackXml("B", 1, 0, 0, 1, "")),
         "Missing required attribute 'closedCourse' in node 'Track'"},
        {"<TrackDB/>", "Missing required node 'Tracks' below 'TrackDB'"},
        {"<Tracks/>", "Missing required node 'TrackDB' below ''"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_TRUE(readTracks(c.text, &error).empty());
        EXPECT_EQ(error, c.message) << c.text;
    }
    // The first malformed attribute in reading order decides the message.
    std::string error;
    std::string text = trackDb(trackXml("A", 1, 0, 0, 1));
    text.replace(text.find("topLeftLatitude=\"1\""), 19, "topLeftLatitude=\"n\"");
    text.replace(text.find("startLongitude=\"0\""), 18, "startLongitude=\"q\"");
    readTracks(text, &error);
    EXPECT_EQ(error, "Attribute 'topLeftLatitude' in node 'Track' has an invalid double value 'n'");

    kztest::TempDir dir;
    kztest::writeFile(dir.file("bad.xml"), "<TrackDB>");
    LogCapture log;
    const std::string expected = "Error opening race track db '" + dir.file("bad.xml") + "': Error parsing xml doc";
    try {
        Kinetrax::ReadRaceTrackDatabase(dir.file("bad.xml"));
        FAIL() << "no exception";
    } catch (const Kinetrax::KTException& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
    EXPECT_EQ(log.messages(), std::vector<std::string>{expected});
}

TEST(RaceTrackTest, ContainmentIsStrictAndOutputsOnlyChangeInside) {
    const RaceTrackProfile track("T", {0, 1}, {1, 0}, {0.25, 0.5}, {0.75, 0.5}, true);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Point p;
        bool inside;
    };
    const std::vector<Case> cases = {
        {{0.5, 0.5}, true}, {{0, 0.5}, false},   {{1, 0.5}, false},   {{0.5, 0}, false},
        {{0.5, 1}, false},  {{nan, 0.5}, false}, {{0.5, nan}, false}, {{2, 0.5}, false},
    };
    for (const Case& c : cases) {
        auto start = Point::Create(-1, -1), finish = Point::Create(-2, -2);
        const auto startBefore = start;
        bool closed = false;
        EXPECT_EQ(track.ContainsPoint(c.p, start, finish, closed), c.inside) << c.p.x << "," << c.p.y;
        if (!c.inside) {
            EXPECT_EQ(start, startBefore);
            EXPECT_EQ(finish->x, -2);
            EXPECT_FALSE(closed);
        } else {
            EXPECT_TRUE(closed);
            EXPECT_NEAR(start->x, RaceTrackProfile::MercatorX(0.25) * 3.2808399, 1e-9);
        }
    }
    // Corners the wrong way round hold nothing.
    const RaceTrackProfile inverted("I", {1, 0}, {0, 1}, {0, 0}, {0, 0}, false);
    auto start = Point::Create(0, 0), finish = Point::Create(0, 0);
    bool closed = false;
    EXPECT_FALSE(inverted.ContainsPoint({0.5, 0.5}, start, finish, closed));
}

TEST(RaceTrackTest, StartPositionsInFeet) {
    const RaceTrackProfile track("T", {-180, 85}, {180, -85}, {1, 0}, {0, 0}, true);
    auto start = Point::Create(0, 0), finish = Point::Create(0, 0);
    bool closed = false;
    ASSERT_TRUE(track.ContainsPoint({0.5, 0.5}, start, finish, closed));
    EXPECT_NEAR(start->x, 365221.4270422546, 1e-9);
    EXPECT_NEAR(start->y, 0, 1e-8);
}

TEST(RaceTrackTest, ProjectionMatchesTheWebMercatorOfProj) {
    if (!kztest::haveProgram("cs2cs"))
        GTEST_SKIP() << "no cs2cs";
    // Latitude first, as EPSG:4326 orders its axes.
    const std::vector<Point> points = {{0, 0},
                                       {1, 0},
                                       {-122.4194, 37.7749},
                                       {151.2093, -33.8688},
                                       {2.3522, 48.8566},
                                       {-0.0005, 51.4779},
                                       {179.9, 84.9},
                                       {-179.9, -84.9}};
    kztest::TempDir dir;
    std::ostringstream input;
    input.precision(17);
    for (const Point& p : points)
        input << p.y << " " << p.x << "\n";
    ASSERT_TRUE(kztest::writeFile(dir.file("points.txt"), input.str()));
    const kztest::CommandResult r =
        kztest::runCommand({"cs2cs", "-f", "%.10f", "EPSG:4326", "EPSG:3857", dir.file("points.txt")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    for (const Point& p : points) {
        double x = 0, y = 0, z = 0;
        ASSERT_TRUE(lines >> x >> y >> z) << r.output;
        const RaceTrackProfile track("T", {-180, 89}, {180, -89}, p, p, true);
        auto start = Point::Create(0, 0), finish = Point::Create(0, 0);
        bool closed = false;
        ASSERT_TRUE(track.ContainsPoint({0, 0}, start, finish, closed));
        EXPECT_NEAR(start->x, x * 3.2808399, 1e-6) << p.x << "," << p.y;
        EXPECT_NEAR(start->y, y * 3.2808399, 1e-6) << p.x << "," << p.y;
        EXPECT_EQ(finish->x, start->x);
    }
}

TEST(RaceTrackTest, TheManagerKeepsItsTracksWhenANewDatabaseFails) {
    Kinetrax::DataProfileManager& manager = Kinetrax::DataProfileManager::GetInstance();
    kztelemetry::DataFolder good(kztelemetry::kTestDataTypes,
                                 trackDb(trackXml("One", 1, 0, 0, 1) + trackXml("Two", 1, 0.5, 0, 1.5)));
    manager.Initialize(good.path());
    ASSERT_EQ(manager.GetRaceTracks().size(), 2u);
    // Overlapping rectangles: the walk in file order finds the first.
    for (const auto& track : manager.GetRaceTracks()) {
        auto start = Point::Create(0, 0), finish = Point::Create(0, 0);
        bool closed = false;
        if (track->ContainsPoint({0.75, 0.5}, start, finish, closed)) {
            EXPECT_EQ(track->GetName(), "One");
            break;
        }
    }

    kztelemetry::DataFolder broken(kztelemetry::kTestDataTypes, trackDb(trackXml("Bad", 1, 0, 0, 1, "")));
    LogCapture log;
    manager.Initialize(broken.path());
    EXPECT_EQ(manager.GetRaceTracks().size(), 2u);
    EXPECT_TRUE(
        log.contains("Exception: Missing required attribute 'closedCourse' in node 'Track'\n"
                     "Missing required attribute 'closedCourse' in node 'Track'"));
}

}  // namespace

/*
 * Writes a movie whose GPS metadata describes a simulated drive round a circle, loads it with the
 * shipped camera profile and a database of one track, and compares the resulting columns with the
 * drive. Circuit serves both sides: fixAt() fills the movie, and speed() and angle() give the
 * expected values. The order matters: the folder is completed before the manager is initialized
 * from it, the movie is loaded after that, and Recalculate comes before columns and laps are read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kxmf_fixture.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/engine_folders.h"
#include "telemetry/data/telemetry_collection.h"
#include "testsupport/media/kxmf_fixtures.h"

namespace {

// Three laps and a bit, counter-clockwise round a 150 m circle near the
// equator, at 15 +- 3 m/s; GPS at 18 Hz, one metadata sample a second.
struct Circuit {
    static constexpr double kRadius = 150;
    static constexpr double kLatitude = 0.3, kLongitude = 9.5;
    // One degree on the equator, about 111319 m. At latitude 0.3 the cosine is about 0.99999, so
    // fixAt() uses the same scale for longitude without a correction.
    static constexpr double kMetresPerDegree = 6378137 * M_PI / 180;

    static double speed(double t) { return 15 + 3 * std::sin(2 * M_PI * t / 40); }
    // Angle round the centre, from 30 degrees before the start line (east).
    static double angle(double t) {
        // The integral of speed() from 0 to t; the - 1 makes it 0 at t = 0. For t = 10 the cosine
        // is 0, so the distance is 150 + 19.1 = 169.1 m and the angle is -30 + 64.6 = 34.6
        // degrees.
        const double travelled = 15 * t - 3 * 40 / (2 * M_PI) * (std::cos(2 * M_PI * t / 40) - 1);
        return -M_PI / 6 + travelled / kRadius;
    }
    static kzmedia::GpsFix fixAt(double t) {
        kzmedia::GpsFix fix;
        fix.latitude = kLatitude + kRadius * std::sin(angle(t)) / kMetresPerDegree;
        fix.longitude = kLongitude + kRadius * std::cos(angle(t)) / kMetresPerDegree;
        fix.altitude = 120 + 5 * std::sin(angle(t));
        fix.speed2d = fix.speed3d = speed(t);
        return fix;
    }
};

TEST(CameraDriveTest, ShippedProfileMapsPositionSpeedHeadingLapsAndGeoid) {
    // Lap time about 2 pi 150 / 15 = 63 s: three laps and 60 degrees take 200 s.
    kzmedia::MetadataTrack track;
    track.sampleDuration = 1000;
    for (int second = 0; second < 200; ++second) {
        std::vector<kzmedia::GpsFix> fixes;
        // The fixes are spread evenly over the second: the last one of second 0 is at 17/18 s and
        // the next sample goes on at 1 s, so there is no gap between samples.
        for (int i = 0; i < 18; ++i)
            fixes.push_back(Circuit::fixAt(second + i / 18.0));
        track.samples.push_back(kzmedia::gpsSample(fixes));
    }
    kztest::TempDir dir;
    const std::string movie = dir.file("drive.mp4");
    ASSERT_TRUE(kzmedia::writeMetadataMovie(movie, track));

    // The shipped folder with a closed track whose start is the circle's east point.
    const std::string shipped = kztelemetry::shippedDataFolder();
    // The drive passes this point at angles of 0, 2 pi, 4 pi and 6 pi. In 200 s it covers 3000 m,
    // or 20 radians, and ends at 19.5, just after 6 pi = 18.8. Four crossings enclose three full
    // laps.
    const double startLongitude = Circuit::kLongitude + Circuit::kRadius / Circuit::kMetresPerDegree;
    char trackDb[512];
    // Start and finish are the same point. The box reaches 0.01 degrees, about 1113 m, each way
    // from the centre, so the whole circle lies inside it.
    std::snprintf(trackDb, sizeof trackDb,
                  "<TrackDB><Tracks><Track name=\"Circle\" closedCourse=\"True\" startLatitude=\"%.9f\" "
                  "startLongitude=\"%.9f\" finishLatitude=\"%.9f\" finishLongitude=\"%.9f\" topLeftLatitude=\"%.9f\" "
                  "topLeftLongitude=\"%.9f\" bottomRightLatitude=\"%.9f\" bottomRightLongitude=\"%.9f\"/></Tracks>"
                  "</TrackDB>",
                  Circuit::kLatitude, startLongitude, Circuit::kLatitude, startLongitude, Circuit::kLatitude + 0.01,
                  Circuit::kLongitude - 0.01, Circuit::kLatitude - 0.01, Circuit::kLongitude + 0.01);
    kztelemetry::DataFolder folder(kztest::readFile(shipped + "/Settings/DataTypes.xml"), trackDb);
    for (const char* file : {"DataProfiles/Camera.xml", "CORCOEF", "EGM96"})
        ASSERT_EQ(kztest::runCommand({"cp", shipped + "/" + file, folder.file(file)}).exitCode, 0) << file;
    // The manager is shared by the tests of the process. The destructor also runs when an ASSERT
    // leaves the test early, so the Circle track does not stay behind for later tests.
    struct NoTracksAfter {
        ~NoTracksAfter() {
            kztelemetry::DataFolder empty(kztelemetry::kTestDataTypes, "<TrackDB><Tracks/></TrackDB>");
            Kinetrax::DataProfileManager::GetInstance().Initialize(empty.path());
        }
    } restore;
    Kinetrax::DataProfileManager& manager = Kinetrax::DataProfileManager::GetInstance();
    manager.Initialize(folder.path());

    auto collection = std::make_shared<Kinetrax::TelemetryCollection>();
    manager.SmartLoadDataFile(movie, *collection, nullptr);
    collection->Recalculate();

    ASSERT_GE(collection->GetLatitudeColumn(), 0);
    ASSERT_GE(collection->GetLongitudeColumn(), 0);
    ASSERT_GE(collection->GetPositionXColumn(), 0);
    ASSERT_GE(collection->GetPositionYColumn(), 0);
    ASSERT_GE(collection->GetSpeedColumn(), 0);
    ASSERT_GE(collection->GetDistanceColumn(), 0);
    ASSERT_GE(collection->GetAccelGColumn(), 0);
    const int heading = collection->GetColumnIndex("Heading");
    const int geoid = collection->GetColumnIndex("AltitudeEGM96Meters");
    ASSERT_GE(heading, 0);
    ASSERT_GE(geoid, 0);

    // The first and last (partial) laps are ignored: three laps as driven.
    EXPECT_EQ(collection->GetLapCount(), 3) << testing::PrintToString(collection->GetLapOffsets());
    // About 62.8 s. A lap is not a whole number of waves, so a single one can differ by up to 2 *
    // 19.1 / 15 = 2.5 s, which the tolerance of 3 s covers.
    const double lapSeconds = 2 * M_PI * Circuit::kRadius / 15;  // the speed's wave averages out over 40 s
    for (int lap = 0; lap < collection->GetLapCount(); ++lap)
        EXPECT_NEAR(collection->GetLapTimeAt(lap), lapSeconds, 3) << lap;

    // A quarter of the wave's period, where the speed peaks at 18 m/s. A column that held the mean
    // of 15 would fail.
    collection->SetCurrentTime(10);
    EXPECT_NEAR(collection->GetValueAtCurrentTime(collection->GetSpeedColumn()), Circuit::speed(10),
                0.01 * Circuit::speed(10));
    // Counter-clockwise, the direction of travel is the angle round the centre plus 90 degrees.
    const double compass = std::fmod(720 - Circuit::angle(10) * 180 / M_PI, 360);
    // A compass counts clockwise from north, so the direction of travel, angle + 90
    // counter-clockwise from east, becomes 90 - (angle + 90) = -angle. For 34.6 degrees that is
    // 325.4; the 720 keeps the fmod argument positive.
    const double headingAt10 = collection->GetValueAtCurrentTime(heading);
    // The remainder folds the difference into -180 to 180, so headings of 359 and 1 count as 2
    // degrees apart.
    EXPECT_NEAR(std::remainder(headingAt10 - compass, 360), 0, 2) << headingAt10;
    // The distance column is in feet; 0.3048 turns it into metres. Adding pi / 6 to the angle
    // below takes out the offset at the start and leaves the 169.1 m driven.
    const double distanceAt10 = collection->GetValueAtCurrentTime(collection->GetDistanceColumn()) * 0.3048;
    EXPECT_NEAR(distanceAt10, (Circuit::angle(10) + M_PI / 6) * Circuit::kRadius, 1);
    const double altitudeAboveGeoid = collection->GetValueAtCurrentTime(geoid);
    EXPECT_TRUE(std::isfinite(altitudeAboveGeoid));
    // Equal values would mean that the receiver's altitude came through without the geoid
    // correction.
    EXPECT_NE(altitudeAboveGeoid, Circuit::fixAt(10).altitude);

    // The gauges' unit columns: speed in km/h and mph, the receiver's altitude
    // in metres and feet.
    struct UnitColumn {
        const char* type;
        double expected;
    } units[] = {{"SpeedKilometersPerHour", Circuit::speed(10) * 3.6},
                 {"SpeedMilesPerHour", Circuit::speed(10) / 0.44704},
                 {"AltitudeMeters", Circuit::fixAt(10).altitude},
                 {"AltitudeFeet", Circuit::fixAt(10).altitude / 0.3048}};
    for (const UnitColumn& unit : units) {
        const int column = collection->GetMappedColumn(manager.GetDataType("GPS", unit.type), true);
        ASSERT_GE(column, 0) << unit.type;
        // The tolerance is relative, 1 % of each expected value: 0.65 for 64.8 km/h, about 1.2 for
        // 122.8 m.
        EXPECT_NEAR(collection->GetValueAtCurrentTime(column), unit.expected, 0.01 * std::fabs(unit.expected))
            << unit.type;
    }

    // Dropping the collection has to give back its hold on the movie, which the manager counts per
    // file.
    collection.reset();
    EXPECT_EQ(manager.GetDataFileRefCount(movie), 0);
}

}  // namespace

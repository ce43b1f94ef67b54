/*
 * Builds collections from formulas, one row per 0.1 s, and checks lap offsets, lap and segment
 * times, look-ups by position and the per-lap summary. track() turns the columns into a data file,
 * lets the test change settings or add calculators, and recalculates. Lap offsets are row numbers,
 * so row 100 is 10.0 s, and two neighbouring offsets bound one lap. Statistics of the current lap
 * or position follow SetCurrentTime, so that call comes first. The last test also loads a track
 * database into the shared profile manager.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kxmf_fixture.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/lap_summary_calculator.h"
#include "telemetry/data/telemetry_collection.h"

using Kinetrax::TelemetryCollection;
using kztelemetry::FakeImporter;

namespace {

// value is called with the row number. With a null role the column can be found by its name alone,
// as the inputs of calculators are.
struct Column {
    std::string name;
    const char* role;  // special data-type key, or null
    std::function<double(int)> value;
};

// track() is public and static because the track database test at the end calls it without being a
// test of this class.
class CollectionLapsTest : public ::testing::Test {
public:
    // A collection of `rows` rows over one data file whose columns hold
    // value(row); setup runs before Recalculate.
    static std::shared_ptr<TelemetryCollection> track(int rows, const std::vector<Column>& columns,
                                                      const std::function<void(TelemetryCollection&)>& setup = {}) {
        std::vector<std::string> names = {"t"};
        std::vector<std::pair<std::string, const char*>> roles;
        for (const Column& c : columns) {
            names.push_back(c.name);
            if (c.role)
                roles.push_back({c.name, c.role});
        }
        std::vector<std::vector<double>> data;
        // Writes one data row more than the collection will have: 101 rows, 0.0 to 10.0 s, give a
        // row count of 100. The check after Recalculate holds on to this, since the expected
        // offsets end at rows - 1.
        for (int r = 0; r <= rows; ++r) {
            std::vector<double> row = {r * 0.1};  // the collection's own row times: no blending
            for (const Column& c : columns)
                row.push_back(c.value(r));
            data.push_back(row);
        }
        auto file = std::make_shared<FakeImporter>();
        file->AddStream(kztelemetry::makeStream(names, data, roles));
        auto collection = std::make_shared<TelemetryCollection>();
        collection->AddDataFile(file);
        // An empty function means that the collection keeps its defaults. Calculators and mappings
        // have to be added here, ahead of Recalculate, to take part in its results.
        if (setup)
            setup(*collection);
        collection->Recalculate();
        EXPECT_EQ(collection->GetRowCount(), rows);
        return collection;
    }

protected:
    // Both settings are on by default, and the outer laps are then left out: pulses at 100 and 300
    // give {100, 300} instead of {0, 100, 300, 999}.
    static void noIgnoring(TelemetryCollection& c) {
        c.SetIgnoreFirstLap(false);
        c.SetIgnoreLastLap(false);
    }

    kztelemetry::CameraDataFolder m_data{{}};
};

using Offsets = std::vector<int>;

TEST_F(CollectionLapsTest, LapsFromTheData) {
    // Returns a column that is 1 in the listed rows and 0 elsewhere. The rows are copied into the
    // returned function because the initializer list does not outlive the call.
    auto pulses = [](std::initializer_list<int> at) {
        std::vector<int> rows(at);
        return [rows](int r) { return std::find(rows.begin(), rows.end(), r) != rows.end() ? 1.0 : 0.0; };
    };
    // A lap clock that starts again from 0 in rows 500 and 1100, which makes these rows the lap
    // offsets.
    auto restarts = [](int r) { return r < 500 ? r * 0.1 : r < 1100 ? (r - 500) * 0.1 : (r - 1100) * 0.1; };
    struct Case {
        const char* name;
        int rows;
        std::vector<Column> columns;
        bool ignore;
        // With nothing dropped the offsets run from 0 to rows - 1. A pulse over rows 100 and 101
        // gives two of them, 100 and 102. A single lap such as {0, 99} is kept even when the first
        // and last laps are ignored.
        Offsets offsets;
        // Closed in the cases without position columns; the case with distance and position but no
        // lap marks comes out as an open course.
        bool closed;
    } cases[] = {
        {"no lap columns", 100, {}, true, {0, 99}, true},
        {"indicator pulses", 1000, {{"lap", "LapIndicator", pulses({100, 300})}}, false, {0, 100, 300, 999}, true},
        {"first and last dropped", 1000, {{"lap", "LapIndicator", pulses({100, 300})}}, true, {100, 300}, true},
        {"two-row pulse", 1000, {{"lap", "LapIndicator", pulses({100, 101})}}, false, {0, 100, 102, 999}, true},
        {"running time restarts", 1500, {{"lt", "LapRunningTime", restarts}}, true, {500, 1100}, true},
        {"distance guessed", 200,
         {{"d", "DistanceFeet", [](int r) { return r; }},
          {"x", "GpsXFeet", [](int r) { return r; }},
          {"y", "GpsYFeet", [](int) { return 0.0; }}},
         true, {0, 199}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The null pointer becomes an empty std::function, so track() skips the setup and the
        // outer laps are ignored by default.
        auto collection = track(c.rows, c.columns, c.ignore ? nullptr : noIgnoring);
        EXPECT_EQ(collection->GetLapOffsets(), c.offsets);
        EXPECT_EQ(collection->GetClosedCourse(), c.closed);
    }
    auto timed = track(1500, {{"lt", "LapRunningTime", restarts}});
    ASSERT_EQ(timed->GetLapCount(), 1);
    // The lap time comes from the clock in the lap's last row, (1099 - 500) * 0.1 = 59.9. The row
    // times of the two offsets would give 60.0, and in row 1100 the clock is back at 0.
    EXPECT_NEAR(timed->GetLapTimeAt(0), 59.9, 1e-9) << "the running time in row 1099";
}

// A crossing is a step that leaves the circle around the start, or passes
// through it; entering does not count. Without a y column a row's position is
// (x, 0): the unmapped coordinate reads as 0, the mapped one keeps its values.
TEST_F(CollectionLapsTest, CrossingsLeaveTheCircle) {
    struct Case {
        const char* name;
        double x0, x1;
        bool withY;
        Offsets offsets;
    } cases[] = {
        {"inside to outside", 0, 100, true, {0, 1, 4}},
        {"through", -100, 100, true, {0, 1, 4}},
        {"outside to inside", 100, 0, true, {0, 4}},
        {"inside to outside, x alone", 0, 100, false, {0, 1, 4}},
        {"through, x alone", -100, 100, false, {0, 1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The step from row 0 to row 1 is the only movement. If it counts as a crossing, offset 1
        // appears between the ends 0 and 4.
        auto x = [&](int r) { return r == 0 ? c.x0 : c.x1; };
        std::vector<Column> columns = {{"x", "GpsXFeet", x}};
        if (c.withY)
            columns.push_back({"y", "GpsYFeet", [](int) { return 0.0; }});
        auto collection = track(5, columns,
                                [](TelemetryCollection& t) {
                                    noIgnoring(t);
                                    t.SetStartFinishSetInUI(true);
                                    // With the start at (0, 0), x = 0 lies inside the circle and x
                                    // = 100 or -100 outside.
                                    t.SetLapStartPoint(Kinetrax::Point::Create(0, 0));
                                });
        EXPECT_EQ(collection->GetLapOffsets(), c.offsets);
    }
}

// Three laps of equal running time (rows 100 to 400 of 500).
TEST_F(CollectionLapsTest, LapTimesAndTheStatisticsOfTheCurrentLap) {
    // The clock restarts every 100 rows, so each lap ends at 9.9 s. The rows before 100 and after
    // 400 belong to the ignored outer laps, and lap 0 therefore starts at 10.0 s.
    auto collection = track(500, {{"lt", "LapRunningTime", [](int r) { return (r % 100) * 0.1; }}});
    ASSERT_EQ(collection->GetLapOffsets(), (Offsets{100, 200, 300, 400}));
    EXPECT_EQ(collection->GetFastestLap(), 0) << "the first of equal times";
    EXPECT_NEAR(collection->GetFastestLapTime(), 9.9, 1e-9);

    collection->SetCurrentTime(15.0);
    EXPECT_EQ(collection->GetCurrentLap(), 0);
    // The current lap is counted too: 3 in the first of three laps, and 0 once the last one is
    // over.
    EXPECT_EQ(collection->GetLapsRemaining(), 3);
    // Without splits the whole lap is one segment, so the segment time is 15.0 - 10.0 = 5.0 s.
    EXPECT_EQ(collection->GetSegmentCount(), 1);
    EXPECT_EQ(collection->GetCurrentSegment(), 0);
    EXPECT_NEAR(collection->GetCurrentSegmentTime(), 5.0, 1e-9) << "the elapsed lap time";
    const int soFar = collection->GetColumnIndex("Fastest Lap So Far, #");
    EXPECT_EQ(collection->GetValue(0, soFar), 0) << "no fastest lap so far in the first lap";
    // The method counts laps from 0 and the column from 1, so "none" is -1 here and 0 in the
    // column. In the same way lap 1 shows as 2 under "Current Lap #".
    EXPECT_EQ(collection->GetFastestLapSoFar(), -1);

    // Row 202, 0.2 s into lap 1. The finished lap's 9.9 s is still shown while the hold time runs;
    // with the hold set to 0 the same position gives 0.2.
    collection->SetCurrentTime(20.2);
    EXPECT_EQ(collection->GetCurrentLap(), 1);
    EXPECT_NEAR(collection->GetCurrentLapTime(), 9.9, 1e-9) << "the last lap's time is held";
    const int lapNumber = collection->GetColumnIndex("Current Lap #");
    EXPECT_EQ(collection->GetValue(3, lapNumber), 2);
    EXPECT_EQ(collection->GetValue(480, lapNumber), 2) << "every row reads the current position";
    collection->SetLapTimeHoldSecs(0);
    EXPECT_NEAR(collection->GetCurrentLapTime(), 0.2, 1e-9);

    // Row 450 lies past the last offset, 400; the current lap then stays at the last one, 2.
    collection->SetCurrentTime(45);
    EXPECT_EQ(collection->GetLapsRemaining(), 0);
    EXPECT_EQ(collection->GetCurrentLap(), 2);

    LogCapture log;
    // Four offsets have the indices 0 to 3. Index 4 is answered with the last row, 499, and a
    // message.
    EXPECT_EQ(collection->GetLapOffset(4), 499);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"GetLapOffset: LapIndex > lapOffsets.Count"});
}

// Reads the first input and counts how often a value was asked for.
class CountingCalculator : public kztelemetry::SumCalculator {
public:
    // Keeps no value of its own, so reads grows by one for each request that reaches the
    // calculator, and a value cached by the collection leaves it unchanged.
    double GetValue(Kinetrax::DataColumnHolder& holder, int row, int) override {
        ++reads;
        return holder.GetValue(row, inputColumnIndices[0]);
    }
    int reads = 0;
};

// A back-and-forth track: x runs 0 to 99 in every lap of 100 rows.
TEST_F(CollectionLapsTest, SamePositionsSplitsAndCourses) {
    auto counter = std::make_shared<CountingCalculator>();
    auto collection = track(
        400,
        {{"lap", "LapIndicator", [](int r) { return r == 100 || r == 200 || r == 300 ? 1.0 : 0.0; }},
         {"rawx", nullptr, [](int r) { return r % 100; }},
         {"y", "GpsYFeet", [](int) { return 0.0; }}},
        [&](TelemetryCollection& t) {
            noIgnoring(t);
            // The x position reaches the collection through the counter: rawx goes in, X comes
            // out, and the mapping ties X to GpsXFeet. A search for a position therefore has to
            // call the counter, which is what makes the cache visible.
            counter->SetInputColumnName(0, "rawx");
            counter->SetInputColumnName(1, "rawx");
            counter->SetOutputColumnName(0, "X");
            t.AddCalculator(counter);
            t.AddColumnMapping(std::make_shared<Kinetrax::ColumnMapping>(
                std::make_shared<Kinetrax::StringMatcher>(1, false, "X"),
                Kinetrax::DataProfileManager::GetInstance().GetSpecialDataType("GpsXFeet"), 1));
        });
    ASSERT_TRUE(collection->HasPositionColumns());
    ASSERT_EQ(collection->GetLapOffsets(), (Offsets{0, 100, 200, 300, 399}));

    // Row 50 is in lap 0. No lap is finished yet, so there is nothing to compare with and the
    // answer is -1.
    collection->SetCurrentTime(5.0);
    EXPECT_EQ(collection->GetSameSegmentFastestSoFarSamePosTimeDiff(), -1) << "lap 0 of a closed course";

    collection->SetCurrentTime(25.0);
    // Row 250 is in lap 2. Were that the fastest lap, it would be compared with itself and the
    // reads might not show a search.
    ASSERT_NE(collection->GetFastestLap(), collection->GetCurrentLap());
    // The result is not needed: this call does the search and fills the cache that the next one
    // uses.
    collection->GetFastestLapSamePosTimeDiff();
    const int afterFirst = counter->reads;
    collection->GetFastestLapSamePosTimeDiff();
    EXPECT_EQ(counter->reads, afterFirst) << "the second read at the same row is answered from the cache";

    auto split = [](double x) {
        auto s = std::make_shared<TelemetryCollection::SplitElement>();
        s->x = x;
        return s;
    };
    // Added out of order: the split at 20 must still come first with index 0. For x = 50 each lap
    // has one matching row, 50 rows after its start.
    collection->AddSplit(split(50));
    collection->AddSplit(split(20));
    ASSERT_EQ(collection->GetSplits().size(), 2u);
    EXPECT_EQ(collection->GetSplits()[0]->x, 20);
    EXPECT_EQ(collection->GetSplits()[0]->index, 0);
    EXPECT_EQ(collection->GetSplits()[1]->lapRows, (std::vector<int>{50, 150, 250, 350}));
    // Row 160 is in lap 1 at x = 60, past both splits, so the car is in the third segment, index
    // 2.
    collection->SetCurrentTime(16.0);
    EXPECT_EQ(collection->GetCurrentSegment(), 2);
    EXPECT_EQ(collection->GetSegmentCount(), 3);
    // Segment 1 lies between the splits at 20 and 50: rows 120 to 150 of lap 1, or 3.0 s.
    EXPECT_NEAR(collection->GetSegmentTime(1, 1), 3.0, 1e-9);

    collection->SetClosedCourse(false);
    EXPECT_EQ(collection->GetOpenCourseStartOffset(), 0);
    EXPECT_EQ(collection->GetOpenCourseFinishOffset(), 399);
    EXPECT_EQ(collection->GetLapOffsets().size(), 5u) << "unchanged until the laps are calculated";
    // An open course is one lap from its start offset to its finish offset; the pulses at 100, 200
    // and 300 no longer divide it.
    collection->CalculateLaps();
    EXPECT_EQ(collection->GetLapOffsets(), (Offsets{0, 399}));
}

// Two laps round a circle of radius 100 about (1000, 500): lap 0 in 100 rows,
// lap 1 (the fastest) in 80. The start, and so lapStart, is (1100, 500). The
// same-position look-ups search where the car is, not that point shifted by lapStart.
TEST_F(CollectionLapsTest, SamePositionStatisticsOfATrackAwayFromTheOrigin) {
    const double pi = std::acos(-1.0);
    // Lap 0 turns 3.6 degrees a row and lap 1 4.5, so equal places lie at different distances in
    // rows from the lap's start. This is what gives the time differences below.
    auto angle = [pi](int r) { return r < 100 ? 2 * pi * r / 100 : 2 * pi * (r - 100) / 80; };
    // 181 rows make row 180 the last one, where lap 1 has turned 80 * 4.5 = 360 degrees and is
    // complete.
    auto collection = track(181,
                            {{"lap", "LapIndicator", [](int r) { return r == 100 ? 1.0 : 0.0; }},
                             {"x", "GpsXFeet", [&](int r) { return 1000 + 100 * std::cos(angle(r)); }},
                             {"y", "GpsYFeet", [&](int r) { return 500 + 100 * std::sin(angle(r)); }}},
                            noIgnoring);
    ASSERT_EQ(collection->GetLapOffsets(), (Offsets{0, 100, 180}));
    ASSERT_NEAR(collection->GetLapStartPoint()->x, 1100, 1e-9);
    ASSERT_NEAR(collection->GetLapStartPoint()->y, 500, 1e-9);
    ASSERT_EQ(collection->GetFastestLap(), 1);

    // Half way round lap 0 (row 50, 5.0 s in): the same place in lap 1 is row 140, 4.0 s into it.
    collection->SetCurrentTime(5.0);
    EXPECT_NEAR(collection->GetSameSegmentFastestLapSamePosTimeDiff(), 5.0 - 4.0, 1e-9) << "code 18";
    EXPECT_NEAR(collection->GetSameSegmentFastestSamePosTimeDiff(), 5.0 - 4.0, 1e-9) << "code 23: lap 1 is best";
    // Column 0 is the time since the start of the data, so row 140 gives 14.0 and not the 4.0 s
    // into its lap.
    EXPECT_NEAR(collection->GetFastestLapValueAtCurrentPosition(0), 14.0, 1e-9) << "the chart's cursor time";

    // A quarter round lap 1 (row 120, 2.0 s in): the same place in lap 0, the fastest so far, is row 25.
    collection->SetCurrentTime(12.0);
    // Negative when the current lap is ahead: lap 1 needs 20 rows for a quarter turn and lap 0
    // needs 25, which gives -0.5 s.
    EXPECT_NEAR(collection->GetSameSegmentFastestLapSoFarSamePosTimeDiff(), 2.0 - 2.5, 1e-9) << "code 20";
    EXPECT_NEAR(collection->GetSameSegmentFastestSoFarSamePosTimeDiff(), 2.0 - 2.5, 1e-9) << "code 26";
    EXPECT_EQ(collection->GetSameSegmentFastestLapSamePosTimeDiff(), 0) << "code 18 in the fastest lap";
}

// Per-lap minimum, maximum and average of one column.
TEST_F(CollectionLapsTest, LapSummary) {
    auto summary = std::make_shared<Kinetrax::LapSummaryCalculator>();
    summary->SetInputColumnName(0, "value");
    for (int i = 0; i < 3; ++i)
        summary->SetOutputColumnName(i, std::string("out") + char('0' + i));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto collection = track(400,
                            {{"lap", "LapIndicator", [](int r) { return r == 100 || r == 300 ? 1.0 : 0.0; }},
                             {"value", nullptr, [&](int r) { return r == 7 ? nan : r == 8 ? INFINITY : r; }}},
                            [&](TelemetryCollection& t) {
                                noIgnoring(t);
                                t.AddCalculator(summary);
                            });
    ASSERT_EQ(collection->GetLapOffsets(), (Offsets{0, 100, 300, 399}));
    // The three outputs are neighbouring columns in the order minimum, maximum, average, so one
    // look-up by name is enough.
    const int minimum = collection->GetColumnIndex("out0"), maximum = minimum + 1, average = minimum + 2;
    // Any row reports the values of its whole lap. Lap 0 adds up to 4950 - 7 - 8 = 4935, still
    // divided by 100 rows, which gives 49.35. The end offset is not part of a lap: the last one
    // covers 300 to 398 with an average of 349, and row 399 reports that lap as well.
    struct Row {
        int row;
        double min, max, avg;
    } rows[] = {
        {0, 0, 99, (4950.0 - 15) / 100},  // rows 7 and 8 read as 0
        {150, 100, 299, 199.5},
        {399, 300, 398, 349},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_DOUBLE_EQ(collection->GetValue(r.row, minimum), r.min);
        EXPECT_DOUBLE_EQ(collection->GetValue(r.row, maximum), r.max);
        EXPECT_DOUBLE_EQ(collection->GetValue(r.row, average), r.avg);
    }
    EXPECT_EQ(collection->GetMinimumRow(minimum), 0) << "a lap number";
    EXPECT_EQ(collection->GetMaximumRow(maximum), 2) << "a lap number";
    // The statistics run over one value per lap: the minima are 0, 100 and 300, and the largest of
    // them is 300.
    EXPECT_DOUBLE_EQ(collection->GetMaximum(minimum), 300);
    try {
        // The outputs are 0 to 2, so 3 is the first index outside. FAIL is reached only if nothing
        // is thrown.
        summary->GetValue(*collection, 0, 3);
        FAIL();
    } catch (const Kinetrax::KTException& e) {
        EXPECT_STREQ(e.what(), "Invalid calculatorColumnIndex: 3");
    }

    // One open lap of one row, then one without rows.
    collection->SetClosedCourse(false);
    collection->SetOpenCourseStartOffset(5);
    // The finish row is not part of the lap, so 5 to 6 holds row 5 alone and minimum, maximum and
    // average are all 5. Rows 0 and 200, outside the lap, report the same values.
    collection->SetOpenCourseFinishOffset(6);
    collection->CalculateLaps();
    for (int row : {0, 5, 200})
        EXPECT_DOUBLE_EQ(collection->GetValue(row, average), 5) << row;
    EXPECT_DOUBLE_EQ(collection->GetMaximum(minimum), 5);
    // Start and finish are now equal and the lap has no rows, so its results are NaN.
    collection->SetOpenCourseFinishOffset(5);
    collection->CalculateLaps();
    EXPECT_TRUE(std::isnan(collection->GetRawValue(5, minimum)));
    EXPECT_TRUE(std::isnan(collection->GetRawValue(5, average)));
    // The only lap is NaN, so no number is left and the minimum is NaN too.
    EXPECT_TRUE(std::isnan(collection->GetMinimum(average))) << "NaN laps stay out of the statistics";

    // On a stream it computes nothing.
    auto stream = kztelemetry::makeStream({"t", "value"}, {{0, 1}, {1, 2}});
    Kinetrax::LapSummaryCalculator onStream;
    onStream.SetInputColumnName(0, "value");
    onStream.Initialize(*stream);
    // The smallest value in the stream is 1, so a result of 0 shows that no minimum was taken.
    EXPECT_EQ(onStream.GetValue(*stream, 0, 0), 0);
}

}  // namespace

namespace {

// A track of the database around the data's mean position places the start:
// a closed track is crossed at its start point, an open one opens the course.
TEST(CollectionLapsTrackTest, TracksOfTheDatabase) {
    // The manager keeps its tracks until a database reads: leave it with none.
    struct NoTracksAfter {
        ~NoTracksAfter() {
            kztelemetry::DataFolder empty(kztelemetry::kTestDataTypes, "<TrackDB><Tracks/></TrackDB>");
            Kinetrax::DataProfileManager::GetInstance().Initialize(empty.path());
        }
    } restore;
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed);
        const std::string track = std::string("<TrackDB><Tracks><Track name=\"Loop\" closedCourse=\"") +
                                  (closed ? "True" : "False") +
                                  "\" startLatitude=\"37\" startLongitude=\"-122\" finishLatitude=\"37.05\" "
                                  "finishLongitude=\"-122.05\" topLeftLatitude=\"37.1\" topLeftLongitude=\"-122.1\" "
                                  "bottomRightLatitude=\"36.9\" bottomRightLongitude=\"-121.9\"/></Tracks></TrackDB>";
        kztelemetry::DataFolder folder(kztest::readFile(kztelemetry::shippedDataFolder() + "/Settings/DataTypes.xml"),
                                       track);
        Kinetrax::DataProfileManager::GetInstance().Initialize(folder.path());
        std::shared_ptr<Kinetrax::Point> start, finish;
        bool trackClosed = false;
        // The point has the longitude as x and the latitude as y. start and finish are filled in
        // by this call, in the same feet as the position columns below, which are built from them.
        ASSERT_TRUE(Kinetrax::DataProfileManager::GetInstance().GetRaceTracks().at(0)->ContainsPoint(
            Kinetrax::Point{-122, 37}, start, finish, trackClosed));
        // A 200 ft circle through the start, one lap per 100 rows.
        auto x = [&](int r) { return start->x - 200 + 200 * std::cos(2 * M_PI * r / 100); };
        // The centre is 200 ft to the west of the start, so row 0 lies on the start itself. Row 3
        // is 37.6 ft away from it and row 4 is 50.1 ft, and row 4 is the first one outside the
        // start's circle, hence the offsets 4, 104 and so on.
        auto y = [&](int r) { return start->y + 200 * std::sin(2 * M_PI * r / 100); };
        std::vector<Column> columns = {{"lat", "Latitude", [](int) { return 37.0; }},
                                       {"lon", "Longitude", [](int) { return -122.0; }},
                                       {"x", "GpsXFeet", x},
                                       {"y", "GpsYFeet", y}};
        if (!closed)
            columns.push_back({"lt", "LapRunningTime", [](int r) { return r * 0.1; }});
        // The constant latitude and longitude make the mean position (-122, 37), inside the
        // track's box, so this track is the one chosen.
        auto collection = CollectionLapsTest::track(400, columns);
        if (closed) {
            EXPECT_EQ(collection->GetLapOffsets(), (Offsets{4, 104, 204, 304})) << "the rows leaving the start";
            EXPECT_EQ(collection->GetLapStartPoint()->x, start->x);
            EXPECT_NEAR(collection->GetLapTimeAt(1), 10.0, 0.1);
        } else {
            EXPECT_FALSE(collection->GetClosedCourse());
            // The test never sets this flag: placing the start and finish from an open track turns
            // it on.
            EXPECT_TRUE(collection->GetStartFinishSetInUI());
            EXPECT_EQ(collection->GetLapEndPoint()->y, finish->y);
        }
    }
}

}  // namespace

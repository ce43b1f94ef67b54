/*
 * Checks how a TelemetryStream finds its time column, splits its rows into time ranges, looks rows
 * up by time and adds calculated columns. Most tests build a small table through finishedStream,
 * which takes a stream through its setup steps in order, and then compare ranges or row numbers
 * worked out by hand. Data types come from the DataProfileManager singleton, which SetUp loads
 * again before each test, so a test may replace its contents.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "telemetry/data/calculated_column.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/telemetry_stream.h"
#include "telemetry_fixture.h"

using Kinetrax::ColumnMapping;
using Kinetrax::DataProfileManager;
using Kinetrax::StringMatcher;
using Kinetrax::TelemetryStream;

namespace {

class TelemetryStreamTest : public ::testing::Test {
protected:
    // The folder is a member and so already written when SetUp runs. Loading here also undoes what
    // an earlier test left in the singleton.
    void SetUp() override { DataProfileManager::GetInstance().Initialize(m_folder.path()); }

    static Kinetrax::DataTypePtr special(const char* key) {
        return DataProfileManager::GetInstance().GetSpecialDataType(key);
    }
    // The key has to be registered in the data types loaded at the time of the call, because the
    // type is looked up at once and stored in the mapping.
    static Kinetrax::ColumnMappingPtr exactMapping(const std::string& column, const char* key, int priority = 0) {
        return std::make_shared<ColumnMapping>(std::make_shared<StringMatcher>(1, false, column), special(key),
                                               priority);
    }

    // A stream with columns "Time" and "Value" (= 2 × time), time mapped, finished.
    static std::shared_ptr<TelemetryStream> finishedStream(const std::vector<double>& times) {
        auto stream = std::make_shared<TelemetryStream>();
        stream->AddRawColumn("Time");
        stream->AddRawColumn("Value");
        for (double t : times)
            stream->AddRow({t, 2 * t});
        // The mapping must be in place before MapTimeColumns, which throws when no column has the
        // running time type. Calculated columns are added before that step and computed after it,
        // and the ranges come last because they are built from the mapped time column.
        stream->GetColumnMappings().push_back(exactMapping("Time", "RunningTimeSecs"));
        stream->AddCalculatedColumns();
        stream->MapTimeColumns();
        stream->RunCalculators();
        stream->BuildTimeRanges();
        return stream;
    }

    // Each time is worked out from its index rather than by repeated adding, so rounding does not
    // build up. The end is not included: evenTimes(200, 100) runs from 200 to 299.
    static std::vector<double> evenTimes(int from, int count, double step = 1) {
        std::vector<double> times;
        for (int i = 0; i < count; ++i)
            times.push_back(from + i * step);
        return times;
    }

    kztelemetry::DataFolder m_folder;
};

// A plain copy of the range fields the tests compare, so that expected ranges can be written as
// braces. The end row is the last row inside the range, not one past it.
struct RangeShape {
    int startRow;
    double startTime;
    int endRow;
    double endTime;
};

std::vector<RangeShape> shapesOf(const TelemetryStream& stream) {
    std::vector<RangeShape> out;
    for (const auto& r : stream.GetTimeRanges())
        out.push_back({r->startRow, r->startTime, r->endRow, r->endTime});
    return out;
}

void expectRanges(const TelemetryStream& stream, const std::vector<RangeShape>& expected) {
    const std::vector<RangeShape> got = shapesOf(stream);
    // A size mismatch returns from this helper, which keeps the indexing below within both lists;
    // the calling test itself goes on.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].startRow, expected[i].startRow) << i;
        EXPECT_DOUBLE_EQ(got[i].startTime, expected[i].startTime) << i;
        EXPECT_EQ(got[i].endRow, expected[i].endRow) << i;
        EXPECT_DOUBLE_EQ(got[i].endTime, expected[i].endTime) << i;
    }
}

TEST_F(TelemetryStreamTest, RangesSplitAtPausesFromOneHundredRows) {
    std::vector<double> short99 = evenTimes(0, 99);
    // Row 50 is shifted here and the rows after it in the loop, which leaves a gap of 1001 between
    // rows 49 and 50. With 99 rows the stream still stays one range, ending at 98 + 1000 = 1098.
    short99[50] += 1000;
    for (size_t i = 51; i < short99.size(); ++i)
        short99[i] += 1000;
    expectRanges(*finishedStream(short99), {{0, 0, 98, 1098}});

    // One row more and the pause does split. Row 59 stays at 59, row 60 moves to 560, and the last
    // row ends at 99 + 500 = 599.
    std::vector<double> paused100 = evenTimes(0, 100);
    for (size_t i = 60; i < paused100.size(); ++i)
        paused100[i] += 500;
    expectRanges(*finishedStream(paused100), {{0, 0, 59, 59}, {60, 560, 99, 599}});

    std::vector<double> twoBlocks = evenTimes(0, 100);
    const std::vector<double> later = evenTimes(200, 100);
    twoBlocks.insert(twoBlocks.end(), later.begin(), later.end());
    auto stream = finishedStream(twoBlocks);
    expectRanges(*stream, {{0, 0, 99, 99}, {100, 200, 199, 299}});
    // A range's time per row is its duration over its number of rows, not over the steps between
    // them: 99 / 100 = 0.99.
    for (const auto& range : stream->GetTimeRanges())
        EXPECT_DOUBLE_EQ(range->timePerRow, 0.99);
}

TEST_F(TelemetryStreamTest, RowAtTimeBetweenAndOutsideRanges) {
    std::vector<double> times = evenTimes(0, 100);
    const std::vector<double> later = evenTimes(200, 100);
    times.insert(times.end(), later.begin(), later.end());
    auto stream = finishedStream(times);
    struct Case {
        double time;
        int row;
    };
    // The gap runs from 99 to 200 and is halved at 149.5, where the tie goes to the later range:
    // 120 gives row 99 and 180 gives row 100. Times outside the data give the first or last row.
    // For 250.2 the time per row alone would suggest 50.2 / 0.99 = 50.7 rows into the range, yet
    // the answer is row 150, whose time of 250 is nearest.
    const std::vector<Case> cases = {
        {-5, 0},
        {0, 0},
        {0.4, 0},
        {0.6, 1},
        {99, 99},
        {120, 99},
        {149.5, 100},
        {180, 100},
        {200, 100},
        {250.2, 150},
        {299, 199},
        {1e9, 199},
        {std::numeric_limits<double>::infinity(), 199},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stream->GetRowAtTime(c.time), c.row) << c.time;
}

TEST_F(TelemetryStreamTest, EveryRowIsFoundAtItsOwnTimeOverUnevenSteps) {
    // Pauses and jittered steps, as recordings have them.
    std::vector<double> times;
    double t = 0;
    for (int i = 0; i < 2000; ++i) {
        // Every 37th step is a pause of 30 and the others vary from 0.1 to 0.18, so times always
        // rise and no two rows share one.
        t += (i % 37 == 0) ? 30 : 0.1 + 0.02 * (i % 5);
        times.push_back(t);
    }
    auto stream = finishedStream(times);
    // Makes sure the data really falls into many ranges; otherwise the loop below would prove
    // little about lookups across them.
    EXPECT_GT(stream->GetTimeRanges().size(), 10u);
    for (int i = 0; i < int(times.size()); ++i)
        ASSERT_EQ(stream->GetRowAtTime(times[size_t(i)]), i);
}

TEST_F(TelemetryStreamTest, ConstantTimeGivesUpAtTheHundredthRange) {
    // The capture has to exist before the stream is built, because the message is logged during
    // that call.
    LogCapture log;
    auto stream = finishedStream(std::vector<double>(150, 7.0));
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"We've generated 100 time ranges already, at row 100 of 150. Giving up."});
    // After giving up, the partial ranges are replaced by one that covers the whole stream. Its
    // time per row is (7 - 7) / 150 = 0, so a lookup cannot simply divide by it; time 7 gives the
    // first row.
    expectRanges(*stream, {{0, 7, 149, 7}});
    EXPECT_EQ(stream->GetTimeRanges()[0]->timePerRow, 0);
    EXPECT_EQ(stream->GetRowAtTime(7), 0);
}

TEST_F(TelemetryStreamTest, NotANumberTimeReadsAsZeroAndRangesStayMonotonic) {
    std::vector<double> times = evenTimes(1, 120);
    // Row 60 would have held 61. Read as 0 it makes the time drop and rise again, which must not
    // start a new range: the result is still rows 0 to 119 with times 1 to 120.
    times[60] = std::numeric_limits<double>::quiet_NaN();
    auto stream = finishedStream(times);
    EXPECT_EQ(stream->GetValue(60, 0), 0);
    EXPECT_TRUE(std::isnan(stream->GetRawValue(60, 0)));
    expectRanges(*stream, {{0, 1, 119, 120}});
    // Row 61 holds 62, which is 0.8 away, while row 59 holds 60 and is 1.2 away. Row 60 reads as 0
    // and is no candidate.
    EXPECT_EQ(stream->GetRowAtTime(61.2), 61);
}

TEST_F(TelemetryStreamTest, ValueReadsOutsideTheTable) {
    auto stream = finishedStream({1, 2, 3});
    // Added after the ranges were built, so the table now has four rows while the ranges still
    // describe three.
    stream->AddRow({std::numeric_limits<double>::infinity(), 0});
    // A row past the end reads the last row here, with its infinity intact. GetValue turns the
    // infinity into 0, and GetRawValue does not fall back to the last row: row 4 gives 0 and not
    // infinity.
    EXPECT_EQ(stream->GetInputValueAtRowIndex(10, 0), std::numeric_limits<double>::infinity());
    EXPECT_EQ(stream->GetValue(10, 0), 0);
    EXPECT_EQ(stream->GetValue(10, 1), 0);
    EXPECT_EQ(stream->GetValue(1, 1), 4);
    EXPECT_EQ(stream->GetValue(-1, 0), 0);
    EXPECT_EQ(stream->GetValue(0, -1), 0);
    EXPECT_EQ(stream->GetValue(0, 99), 0);
    EXPECT_EQ(stream->GetRawValue(4, 0), 0);
    EXPECT_EQ(stream->GetStartTime(), 1);
    EXPECT_EQ(stream->GetEndTime(), 0);  // the last row's time is infinite
    TelemetryStream empty;
    EXPECT_EQ(empty.GetInputValueAtRowIndex(0, 0), 0);
    EXPECT_EQ(empty.GetEndTime(), 0);
    EXPECT_THROW(empty.ReserveRows(-1), std::length_error);
}

TEST_F(TelemetryStreamTest, TimeColumnMappingFailuresNameTheType) {
    TelemetryStream unmapped;
    // A column called "Time" is not enough; without a mapping to the running time type it is not
    // taken as the time column.
    unmapped.AddRawColumn("Time");
    unmapped.AddRow({0});
    try {
        unmapped.MapTimeColumns();
        FAIL() << "no exception";
    } catch (const Kinetrax::KTException& e) {
        EXPECT_STREQ(e.what(), "No data column found mapped to the \"Time \\ Running Time\" data type.");
    }

    // Without the type registered at all, the key names it; nothing is dereferenced.
    kztelemetry::DataFolder bare(
        "<DataTypes><Category name=\"Other\"><DataType special=\"Other\">Other</DataType>"
        "</Category></DataTypes>");
    // Replaces the loaded types while the stream stays as it was, so the second message differs
    // because of the registry alone.
    DataProfileManager::GetInstance().Initialize(bare.path());
    LogCapture log;
    try {
        unmapped.MapTimeColumns();
        FAIL() << "no exception";
    } catch (const Kinetrax::KTException& e) {
        EXPECT_STREQ(e.what(), "No data column found mapped to the \"RunningTimeSecs\" data type.");
    }
    EXPECT_EQ(log.messages(), std::vector<std::string>{"ERROR: GetMappedColumn was given a null dataType!"});
}

TEST_F(TelemetryStreamTest, TheHighestPriorityMappingWinsWhateverItsOrder) {
    for (bool sevenFirst : {false, true}) {
        TelemetryStream stream;
        for (const char* name : {"t_low", "t_high", "Date"})
            stream.AddRawColumn(name);
        stream.AddRow({1, 2, 3});
        // The low mapping points at column 0 and the high one at column 1. Both list orders are
        // tried, so neither taking the first match nor taking the last one would pass.
        auto low = exactMapping("t_low", "RunningTimeSecs", 5);
        auto high = exactMapping("t_high", "RunningTimeSecs", 7);
        stream.GetColumnMappings() = sevenFirst ? std::vector<Kinetrax::ColumnMappingPtr>{high, low}
                                                : std::vector<Kinetrax::ColumnMappingPtr>{low, high};
        stream.GetColumnMappings().push_back(exactMapping("Date", "Date"));
        stream.MapTimeColumns();
        EXPECT_EQ(stream.GetTimeColumnIndex(), 1) << sevenFirst;
        EXPECT_EQ(stream.GetDateColumnIndex(), 2);
        // A missing time-of-day mapping gives -1 and no exception, unlike a missing running time.
        EXPECT_EQ(stream.GetTimeOfDayColumnIndex(), -1);

        // A priority passed in must be beaten, and receives the best one seen.
        int priority = 7;
        EXPECT_EQ(stream.GetMappedColumn(special("RunningTimeSecs"), &priority), -1);
        EXPECT_EQ(priority, 7);
        priority = 6;
        EXPECT_EQ(stream.GetMappedColumn(special("RunningTimeSecs"), &priority), 1);
        EXPECT_EQ(priority, 7);
    }
}

TEST_F(TelemetryStreamTest, CalculatedColumnsNeedTheirInputsInListOrder) {
    auto stream = std::make_shared<TelemetryStream>();
    for (const char* name : {"Time", "A", "B"})
        stream->AddRawColumn(name);
    for (int i = 0; i < 4; ++i)
        stream->AddRow({double(i), double(10 * i), 1});
    auto first = std::make_shared<kztelemetry::SumCalculator>();
    // The column is called "A", so input names are matched without regard to case.
    first->SetInputColumnName(0, "a");
    first->SetInputColumnName(1, "B");
    first->SetOutputColumnName(0, "AB");
    auto chained = std::make_shared<kztelemetry::SumCalculator>();
    chained->SetInputColumnName(0, "AB");
    chained->SetInputColumnName(1, "AB");
    chained->SetOutputColumnName(0, "Twice");
    auto usesLater = std::make_shared<kztelemetry::SumCalculator>();
    usesLater->SetInputColumnName(0, "Late");
    usesLater->SetInputColumnName(1, "A");
    usesLater->SetOutputColumnName(0, "Never");
    auto late = std::make_shared<kztelemetry::SumCalculator>();
    late->SetInputColumnName(0, "A");
    late->SetInputColumnName(1, "A");
    late->SetOutputColumnName(0, "Late");
    // The list order matters. "AB" exists by the time chained is looked at, but "Late" does not
    // when usesLater is, so that one gets no column.
    stream->GetCalculators() = {first, usesLater, chained, late};
    stream->GetColumnMappings().push_back(exactMapping("Time", "RunningTimeSecs"));
    stream->AddCalculatedColumns();
    stream->MapTimeColumns();
    stream->RunCalculators();
    stream->BuildTimeRanges();

    // Three raw columns plus "AB", "Twice" and "Late", numbered from 3 in the order they were
    // accepted.
    EXPECT_EQ(stream->GetColumnCount(), 6);
    EXPECT_EQ(stream->GetColumnIndex("Never"), -1);
    const int ab = stream->GetColumnIndex("AB"), twice = stream->GetColumnIndex("Twice");
    ASSERT_EQ(ab, 3);
    ASSERT_EQ(twice, 4);
    // Row 2 holds A = 20 and B = 1, so "AB" is 21. Row 3 gives 30 + 1 = 31, and "Twice" doubles it
    // to 62.
    EXPECT_EQ(stream->GetValue(2, ab), 21);
    EXPECT_EQ(stream->GetValue(3, twice), 62);
    EXPECT_EQ(stream->GetMaximum(twice), 62);
    EXPECT_EQ(stream->GetMinimumRow(ab), 0);
    // Skipped calculators are initialised too, bound to the columns there are by then.
    EXPECT_EQ(usesLater->initializeCount, 1);
    // The columns are added in an earlier step than the calculators run, so "Late" can be found
    // now although it was missing when usesLater was turned down.
    EXPECT_EQ(usesLater->GetInputColumnIndices()[0], stream->GetColumnIndex("Late"));
}

}  // namespace

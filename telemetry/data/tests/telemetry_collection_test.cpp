/*
 * Checks that a TelemetryCollection joins data files, calculators and built-in columns into one
 * table on a shared time axis. Streams are built in memory, put into fake importers and added as
 * data files, and Recalculate then runs before rows, end trim and calculator columns are read. The
 * tests read the table by row, by current time and by column number, where the columns of the
 * first file start at 10000 and those of the second at 20000.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kxmf_fixture.h"
#include "telemetry/data/date_time.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/telemetry_collection.h"

using Kinetrax::TelemetryCollection;
using Kinetrax::TelemetryStream;
using kztelemetry::FakeImporter;
using kztelemetry::makeStream;

namespace {

// GoogleTest builds a new fixture object for every test, so no collection carries over from one
// test to the next.
class TelemetryCollectionTest : public ::testing::Test {
protected:
    // A collection over data files of the given streams, recalculated.
    static std::shared_ptr<TelemetryCollection> collectionOf(
        const std::vector<std::vector<std::shared_ptr<TelemetryStream>>>& files) {
        auto collection = std::make_shared<TelemetryCollection>();
        // The outer list stands for data files and the inner one for the streams of a file, and
        // the order of both decides the column numbers: {{a1, a2}, {b1}} puts a2 after a1 in the
        // 10000 block and b1 in the 20000 block.
        for (const auto& streams : files) {
            auto file = std::make_shared<FakeImporter>();
            for (const auto& s : streams)
                file->AddStream(s);
            collection->AddDataFile(file);
        }
        // Run once after the last file is in, so that the end covers the longest of them; files
        // ending at 1 and 2 give an end trim of 2.
        collection->Recalculate();
        return collection;
    }

    // Columns "t" and the given ones, one row per time.
    static std::shared_ptr<TelemetryStream> series(const std::vector<std::string>& names,
                                                   const std::vector<std::vector<double>>& rows,
                                                   const std::vector<std::pair<std::string, const char*>>& maps = {}) {
        // The time column goes in front, so a row must hold one more value than there are names,
        // and the first name is column 1 of its stream, or 10001 in the first file.
        std::vector<std::string> columns = {"t"};
        columns.insert(columns.end(), names.begin(), names.end());
        return makeStream(columns, rows, maps);
    }

    kztelemetry::CameraDataFolder m_data{{}};
};

TEST_F(TelemetryCollectionTest, AnEmptyCollection) {
    TelemetryCollection collection;
    EXPECT_EQ(collection.GetRowCount(), 0);
    collection.Recalculate();
    EXPECT_EQ(collection.GetEndTrim(), 0);
    // With an end of 0, a time before, at or after the data lands on row 0.
    for (double t : {-1.0, 0.0, 5.0}) {
        collection.SetCurrentTime(t);
        EXPECT_EQ(collection.GetCurrentRow(), 0) << t;
    }
    // The name of the time column must match in case, while "Total Lap Count" is also found in
    // lower case further down.
    EXPECT_EQ(collection.GetColumnIndex("GlobalTime"), 0);
    EXPECT_EQ(collection.GetColumnIndex("globaltime"), -1);
    EXPECT_EQ(collection.GetColumnCount(), 27) << "the lap statistics";
    EXPECT_EQ(collection.GetColumnName(1), "Total Lap Count");
    EXPECT_EQ(collection.GetColumnIndex("total lap count"), 1);
    // A try block is used rather than EXPECT_THROW because the message is compared too, character
    // for character. FAIL covers the case where the call returns normally.
    try {
        collection.GetInputValueAtRowIndex(0, 0);
        FAIL();
    } catch (const Kinetrax::KTException& e) {
        EXPECT_STREQ(e.what(), "Illegal invokation of TelemetryCollection::GetInputValueAtRowIndex().");
    }
    // A position without a file gives null, so callers must test the pointer before using it.
    EXPECT_EQ(collection.GetDataFileAt(0), nullptr);
    // Reading what does not exist never throws.
    for (int column : {-1, 28, 9999, 10000, 20005}) {
        EXPECT_EQ(collection.GetValue(3, column), 0) << column;
        EXPECT_EQ(collection.GetValueAtCurrentTime(column), 0) << column;
        EXPECT_TRUE(std::isnan(collection.GetMinimum(column))) << column;
        EXPECT_EQ(collection.GetMaximumRow(column), -1) << column;
        EXPECT_EQ(collection.GetColumnName(column), "") << column;
    }
}

// Data-file columns are numbered by file, then on through the file's streams.
TEST_F(TelemetryCollectionTest, ColumnIndicesOfDataFiles) {
    // File 0 holds t, a and b as 10000 to 10002, then t and c as 10003 and 10004. File 1 starts
    // afresh at 20000, so d is 20001, g is 20004 and 20005 is past its end.
    auto a1 = series({"a", "b"}, {{0, 1, 2}, {1, 1, 2}});
    auto a2 = series({"c"}, {{0, 5}, {1, 6}});
    auto b1 = series({"d", "e", "f", "g"}, {{0, 7, 8, 9, 10}, {2, 7, 8, 9, 10}});
    auto collection = collectionOf({{a1, a2}, {b1}});
    EXPECT_EQ(collection->GetColumnName(20001), "d");
    EXPECT_EQ(collection->GetColumnName(10003), "t") << "the first column of the second stream";
    EXPECT_EQ(collection->GetColumnIndex("c"), 10004);
    // The column is called "g", so this lookup ignores case.
    EXPECT_EQ(collection->GetColumnIndex("G"), 20004);
    EXPECT_EQ(collection->GetColumnName(20005), "");
    EXPECT_DOUBLE_EQ(collection->GetEndTrim(), 2);
    EXPECT_EQ(collection->GetDataFileCount(), 2);
    EXPECT_DOUBLE_EQ(collection->GetDataFileTime(1), 0);

    // Removing a file moves the later ones down a block at once, with no Recalculate in between: d
    // goes from 20001 to 10001. Column numbers kept from before the removal are stale and read as
    // an empty name or 0.
    collection->RemoveDataFileAt(0);
    EXPECT_EQ(collection->GetColumnName(20000), "");
    EXPECT_EQ(collection->GetValue(0, 20001), 0);
    EXPECT_EQ(collection->GetColumnName(10001), "d");
    EXPECT_EQ(collection->GetDataFileCount(), 1);
}

TEST_F(TelemetryCollectionTest, TimeAxisRowsAndStatistics) {
    auto collection = collectionOf({{series({"v"}, {{0, 3}, {12.34, 9}})}});
    // Rows lie 0.1 apart, so an end of 12.34 gives rows 0 to 123, the last one at 12.3. The
    // average of the time column is still half of 12.34, not the 6.15 that the row times would
    // give.
    EXPECT_EQ(collection->GetRowCount(), 124);
    EXPECT_DOUBLE_EQ(collection->GetValue(7, 0), 0.7);
    EXPECT_EQ(collection->GetMinimumRow(0), 0);
    EXPECT_EQ(collection->GetMaximumRow(0), 123);
    EXPECT_DOUBLE_EQ(collection->GetAverage(0), 6.17);
    EXPECT_EQ(collection->RowAtTime(20), 123);
    EXPECT_DOUBLE_EQ(collection->GetMaximum(10001), 9);
    EXPECT_EQ(collection->GetMaximumRow(10001), 123) << "the stream time of the maximum, as a row";

    auto ten = collectionOf({{series({"v"}, {{0, 0}, {10, 1}})}});
    EXPECT_EQ(ten->RowAtTime(0.25), 3) << "halves round away from zero";
    // The row is rounded but the current time keeps its exact value, which is what lets a read by
    // time interpolate between samples.
    ten->SetCurrentTime(0.25);
    EXPECT_EQ(ten->GetCurrentRow(), 3);
    EXPECT_DOUBLE_EQ(ten->GetCurrentTime(), 0.25);
    // A time past the end is clamped to 10. An end on a whole tenth gets no row of its own: the
    // last row is 99, at 9.9.
    ten->SetCurrentTime(99);
    EXPECT_DOUBLE_EQ(ten->GetCurrentTime(), 10);
    EXPECT_EQ(ten->GetCurrentRow(), 99);
    // The default date: 2000-01-31 plus the current time.
    EXPECT_EQ(ten->GetCurrentDateTime(false)->GetTicks(),
              Kinetrax::DateTime(2000, 1, 31, 0, 0, 10, 0).GetTicks());
}

// Values between samples are interpolated, except for headings and across
// a restart of the running lap time.
TEST_F(TelemetryCollectionTest, InterpolationAndItsExceptions) {
    auto collection = collectionOf({{series({"v", "heading"}, {{0, 0, 0}, {1, 10, 10}, {2, 20, 20}, {3, 30, 30}},
                                            {{"heading", "Heading"}})}});
    // Half way between the samples 10 and 20 the blend is 15. The heading column holds the same
    // numbers but is read from a single sample, because blending 350 and 10 degrees would give
    // 180, the opposite direction.
    collection->SetCurrentTime(1.5);
    EXPECT_DOUBLE_EQ(collection->GetValueAtCurrentTime(10001), 15);
    const auto& stream = collection->GetDataFileAt(0)->GetStreams()[0];
    EXPECT_DOUBLE_EQ(collection->GetValueAtCurrentTime(10002), stream->GetValue(stream->GetRowAtTime(1.5), 2));

    // Only the lap statistics: column 0 reads the row's time, not the current time.
    collection->SetCurrentTime(0.25);
    EXPECT_DOUBLE_EQ(collection->GetValueAtCurrentTime(0), 0.3);

    // A calculated running lap time that restarts between rows is not blended.
    for (bool mapped : {true, false}) {
        SCOPED_TRACE(mapped);
        // The lap column falls from 95.2 to 0.1 between two rows, as a running lap time does when
        // a new lap starts. Adding the zero column makes each calculator output equal to the lap
        // input.
        auto lap = series({"lap", "zero"}, {{0, 95.0, 0}, {0.1, 95.2, 0}, {0.2, 0.1, 0}, {0.3, 0.2, 0}});
        auto c = std::make_shared<TelemetryCollection>();
        auto file = std::make_shared<FakeImporter>();
        file->AddStream(lap);
        c->AddDataFile(file);
        for (const char* output : {"LapTime", "Other"}) {
            auto sum = std::make_shared<kztelemetry::SumCalculator>();
            sum->SetInputColumnName(0, "lap");
            sum->SetInputColumnName(1, "zero");
            sum->SetOutputColumnName(0, output);
            c->AddCalculator(sum);
        }
        // The mapping is what differs between the two passes. It is the data type and not the
        // column name that turns blending off, since "LapTime" without a mapping is still blended.
        if (mapped)
            c->AddColumnMapping(std::make_shared<Kinetrax::ColumnMapping>(
                std::make_shared<Kinetrax::StringMatcher>(1, false, "LapTime"),
                Kinetrax::DataProfileManager::GetInstance().GetSpecialDataType("LapRunningTime"), 5));
        c->Recalculate();
        // Calculator outputs come right after the time column and ahead of the lap statistics, so
        // the first output takes number 1, which is "Total Lap Count" in an empty collection.
        ASSERT_EQ(c->GetColumnIndex("LapTime"), 1);
        c->SetCurrentTime(0.15);  // row 1 (95.2), the next row reads 0.1
        // A blend half way gives (95.2 + 0.1) / 2 = 47.65, a lap time that never occurred; with
        // the mapping the earlier value stands.
        EXPECT_NEAR(c->GetValueAtCurrentTime(1), mapped ? 95.2 : 47.65, 1e-9);
    }
}

TEST_F(TelemetryCollectionTest, CalculatorsSeeOnlyEarlierOutputs) {
    auto collection = std::make_shared<TelemetryCollection>();
    auto file = std::make_shared<FakeImporter>();
    file->AddStream(series({"x"}, {{0, 1}, {1, 2}}));
    collection->AddDataFile(file);
    // This calculator needs the column "Later", whose calculator is added after it, so the input
    // is not found and "Early" gets no column. "Later" then takes number 1, and its value in row 0
    // is 1 + 1 = 2.
    auto early = std::make_shared<kztelemetry::SumCalculator>();
    early->SetInputColumnName(0, "Later");
    early->SetInputColumnName(1, "x");
    early->SetOutputColumnName(0, "Early");
    auto later = std::make_shared<kztelemetry::SumCalculator>();
    later->SetInputColumnName(0, "x");
    later->SetInputColumnName(1, "x");
    later->SetOutputColumnName(0, "Later");
    collection->AddCalculator(early);
    collection->AddCalculator(later);
    collection->Recalculate();
    EXPECT_EQ(collection->GetColumnIndex("Early"), -1);
    EXPECT_EQ(collection->GetColumnIndex("Later"), 1);
    // The 27 columns of an empty collection plus the one accepted output; the data file's own
    // columns are not counted here.
    EXPECT_EQ(collection->GetColumnCount(), 28);
    EXPECT_EQ(early->initializeCount, 1) << "run although it has no column";
    EXPECT_DOUBLE_EQ(collection->GetValue(0, 1), 2);
}

}  // namespace

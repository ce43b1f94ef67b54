/*
 * Checks the parts that telemetry columns are built from, with all data made in memory: running
 * statistics, raw streams, name lookup, text matching and column mappings. The statistics are
 * tested first on their own and then through a stream, which feeds one set per column as rows are
 * added. The matcher is likewise tested alone before a mapping combines it with a data type and a
 * priority. NaN stands for "no value" throughout, so most expectations turn on how it is skipped
 * or answered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "telemetry/data/column_mapping.h"
#include "telemetry/data/running_statistics.h"
#include "telemetry/data/string_matcher.h"
#include "telemetry/data/telemetry_stream.h"

using Kinetrax::ColumnMapping;
using Kinetrax::DataType;
using Kinetrax::RunningStatistics;
using Kinetrax::StringMatcher;
using Kinetrax::TelemetryStream;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Positions count accepted values, not calls. Of 5, NaN, 3, 3, 5 the NaN takes no slot, so the
// first 3 is at position 1 and the second 3 does not replace it. The total is 16 over 4 values,
// hence the average of 4.
TEST(RunningStatisticsTest, SkipsNaNAndKeepsTheEarliestExtreme) {
    RunningStatistics s;
    // NaN never equals itself, so the starting value has to be tested with isnan; signbit also
    // pins its sign.
    EXPECT_TRUE(std::isnan(s.minimum) && std::signbit(s.minimum));
    EXPECT_EQ(s.minimumPosition, 0u);
    for (double v : {5.0, kNaN, 3.0, 3.0, 5.0})
        s.Add(v);
    EXPECT_EQ(s.minimum, 3);
    EXPECT_EQ(s.minimumPosition, 1u);
    EXPECT_EQ(s.maximum, 5);
    EXPECT_EQ(s.maximumPosition, 0u);
    EXPECT_EQ(s.count, 4u);
    EXPECT_EQ(s.total, 16);
    EXPECT_EQ(s.Average(), 4);

    s.Reset();
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.minimumPosition, 0u);
    EXPECT_EQ(s.maximumPosition, 0u);
    // A lone NaN leaves the count at 0, and the average is then 0 instead of the NaN that 0 / 0
    // would give.
    s.Add(kNaN);
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.Average(), 0);
    s.Add(2);
    s.Add(-2);
    EXPECT_EQ(s.Average(), 0);  // a zero total answers 0
    // Infinity is a value like any other; only NaN is skipped.
    s.Add(std::numeric_limits<double>::infinity());
    EXPECT_EQ(s.maximum, std::numeric_limits<double>::infinity());
}

TEST(RawColumnTest, StatisticsCountOnlyStoredNumbers) {
    TelemetryStream stream;
    stream.AddRawColumn("v");
    stream.AddRawColumn("w");
    for (double v : {3.0, kNaN, 1.0, 1.0})
        stream.AddRow({v, -v});
    // Column 0 stores 3, NaN, 1, 1. The first 1 is in stream row 2, but GetMinimumRow answers 1,
    // its position among the numbers counted. The average is 5 / 3, not 5 / 4.
    EXPECT_EQ(stream.GetMinimum(0), 1);
    EXPECT_EQ(stream.GetMinimumRow(0), 1);
    EXPECT_EQ(stream.GetMaximum(0), 3);
    EXPECT_EQ(stream.GetMaximumRow(0), 0);
    EXPECT_DOUBLE_EQ(stream.GetAverage(0), 5.0 / 3);
    EXPECT_EQ(stream.GetMaximum(1), -1);
    // Deleting a row leaves the statistics as they were.
    stream.DeleteRow(0);
    EXPECT_EQ(stream.GetMaximum(0), 3);
    // Four rows were added and one deleted, so the row holding NaN still counts as a row.
    EXPECT_EQ(stream.GetRowCount(), 3);

    TelemetryStream empty;
    empty.AddRawColumn("v");
    EXPECT_TRUE(std::isnan(empty.GetMinimum(0)));
    EXPECT_TRUE(std::isnan(empty.GetMaximum(0)));
    EXPECT_EQ(empty.GetAverage(0), 0);
    // Indices outside the list answer "none" rather than reading past it.
    EXPECT_TRUE(std::isnan(empty.GetMinimum(5)));
    EXPECT_EQ(empty.GetMinimumRow(-1), -1);
}

TEST(ColumnLookupTest, NamesIgnoreCaseButNeverMatchEmpty) {
    TelemetryStream stream;
    for (const char* name : {"", "Speed", "SPEED", "Lat"})
        stream.AddRawColumn(name);
    // Column 0 really has an empty name, yet looking for one finds nothing. "speed" fits columns 1
    // and 2 and gives the lower index; "Lat " fails because the blank is not trimmed.
    EXPECT_EQ(stream.GetColumnIndex(""), -1);
    EXPECT_EQ(stream.GetColumnIndex("speed"), 1);
    EXPECT_EQ(stream.GetColumnIndex("LAT"), 3);
    EXPECT_EQ(stream.GetColumnIndex("Lat "), -1);
}

TEST(StringMatcherTest, ContainsAndExactMatching) {
    struct Case {
        int type;
        bool ignoreCase;
        std::string text, column;
        bool matches;
    };
    // Type 0 looks for the text anywhere in the column name, and an empty text is found in every
    // name. Type 1 needs the whole name. ignoreCase applies to both.
    const std::vector<Case> cases = {
        {0, false, "", "anything", true},
        {0, true, "", "", true},
        {1, true, "Speed", "SPEED", true},
        {1, true, "Speed", "Speed2", false},
        {0, true, "Speed", "SPEED", true},
        {0, true, "Speed", "Speed2", true},
        {0, false, "Speed", "GPS speed", false},
        {0, false, "speed", "GPS speed", true},
        {1, false, "Speed", "speed", false},
        // Match type 2 (a mode name that was not recognised) compares exactly.
        {2, false, "Speed", "Speed", true},
        {2, false, "Speed", "Speed2", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringMatcher(c.type, c.ignoreCase, c.text).Matches(c.column), c.matches)
            << c.type << " " << c.ignoreCase << " '" << c.text << "' '" << c.column << "'";
    // The mode name passed in is kept only for type 2, so that an unknown mode can be written back
    // as it was read. Type 1 answers with its own name.
    EXPECT_EQ(StringMatcher(2, false, "x", "contains").GetMatchModeName(), "contains");
    EXPECT_EQ(StringMatcher(1, false, "x", "ignored").GetMatchModeName(), "ExactMatch");
}

TEST(ColumnMappingTest, CopiesAreDeepAndTypesCompareByText) {
    auto type = std::make_shared<const DataType>("GPS", "Latitude", true);
    ColumnMapping original(std::make_shared<StringMatcher>(0, true, "lat"), type, 4);
    ColumnMapping copy(original);
    // Changing the original's matcher after the copy shows whether the two share it: the copy must
    // still say "lat".
    original.GetMatcher()->SetText("changed");
    EXPECT_EQ(copy.GetMatcher()->GetText(), "lat");
    EXPECT_NE(copy.GetDataType().get(), original.GetDataType().get());
    EXPECT_EQ(copy.GetPriority(), 4);
    EXPECT_TRUE(copy.GetDataType()->IsBuiltIn());

    // The built-in flag takes no part in the comparison, but category and type name must agree in
    // case. A mapping without a data type applies to nothing, and copying one must cope with the
    // null.
    EXPECT_TRUE(copy.AppliesTo(std::make_shared<const DataType>("GPS", "Latitude", false)));
    EXPECT_FALSE(copy.AppliesTo(std::make_shared<const DataType>("GPS", "latitude", true)));
    EXPECT_FALSE(copy.AppliesTo(std::make_shared<const DataType>("Gps", "Latitude", true)));
    EXPECT_FALSE(copy.AppliesTo(nullptr));
    ColumnMapping untyped(std::make_shared<StringMatcher>(0, false, ""), nullptr, 0);
    EXPECT_FALSE(untyped.AppliesTo(type));
    EXPECT_FALSE(ColumnMapping(untyped).AppliesTo(type));

    EXPECT_EQ(type->GetFullName(), "GPS \\ Latitude");
    EXPECT_TRUE(DataType::Equals(type, copy.GetDataType()));
    EXPECT_FALSE(DataType::Equals(type, nullptr));
}

}  // namespace

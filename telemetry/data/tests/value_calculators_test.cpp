/*
 * Checks calculators that turn table columns into one derived value per row: gap filling,
 * arithmetic, averaging, carrying a value forward and row differences. A test builds a TableHolder
 * from its row times, adds named columns, then has configured load a calculator from attribute
 * text and the names of its input columns. Initialize comes before values are read, and one
 * calculator may be initialised again for another table. The value and statistics getters take
 * that table as an argument.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "telemetry/data/averaging_calculator.h"
#include "telemetry/data/delta_value_calculator.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/linear_interpolator.h"
#include "telemetry/data/math_calculator.h"
#include "telemetry/data/use_previous_value_calculator.h"
#include "table_holder.h"

using kztelemetry::configured;
using kztelemetry::kNan;
using kztelemetry::evenTimes;
using kztelemetry::outputOf;
using kztelemetry::TableHolder;
using testing::DoubleNear;
using testing::ElementsAre;
using testing::Pointwise;

namespace {

// Serves both as an invalid reading that is skipped like NaN and as the expected quotient of a
// division by zero.
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(LinearInterpolatorTest, FillsGapsAndKeepsStatisticsOfTheFilledColumn) {
    TableHolder holder(evenTimes(6));
    holder.add("v", {kNan, 2, kNan, kNan, 8, kNan});
    auto interpolator = configured<Kinetrax::LinearInterpolator>("", {"v"});
    interpolator->Initialize(holder);
    // Inner gaps lie on the line between their valid neighbours: 2 to 8 over three steps adds 2
    // per row, giving 4 and 6. The ends copy the nearest valid value.
    EXPECT_THAT(outputOf(*interpolator, holder), ElementsAre(2, 2, 4, 6, 8, 8));
    EXPECT_EQ(interpolator->GetMinimum(holder, 0), 2);
    // Statistics search the filled column, so the minimum is found at row 0, which was missing in
    // the input. The average is 30 / 6 = 5.
    EXPECT_EQ(interpolator->GetMinimumRow(holder, 0), 0);
    EXPECT_EQ(interpolator->GetMaximum(holder, 0), 8);
    EXPECT_EQ(interpolator->GetMaximumRow(holder, 0), 4);
    EXPECT_EQ(interpolator->GetAverage(holder, 0), 5);
}

TEST(LinearInterpolatorTest, OneOrNoValidValueAndEqualTimes) {
    TableHolder one(evenTimes(4));
    one.add("v", {kNan, 7, kInf, kNan});
    auto interpolator = configured<Kinetrax::LinearInterpolator>("", {"v"});
    interpolator->Initialize(one);
    EXPECT_THAT(outputOf(*interpolator, one), ElementsAre(7, 7, 7, 7));
    EXPECT_EQ(interpolator->GetMinimum(one, 0), 7);
    EXPECT_EQ(interpolator->GetAverage(one, 0), 7);
    EXPECT_EQ(interpolator->GetMaximumRow(one, 0), 0);

    TableHolder none(evenTimes(3));
    none.add("v", {kNan, kNan, kInf});
    // The interpolator is reused: the 7 of the previous table must not survive a new Initialize.
    // With no valid reading the output is 0.
    interpolator->Initialize(none);
    EXPECT_THAT(outputOf(*interpolator, none), ElementsAre(0, 0, 0));

    // Valid rows at one time: an infinite slope of either sign counts as 0.
    TableHolder rising({0, 0, 0, 1});
    rising.add("v", {1, kNan, 5, kNan});
    interpolator->Initialize(rising);
    // Row 1 lies between 1 and 5 with no time passing, so it repeats the 1. Row 3 follows the last
    // valid row and takes its 5.
    EXPECT_THAT(outputOf(*interpolator, rising), ElementsAre(1, 1, 5, 5));
    TableHolder falling({0, 0, 0, 1});
    falling.add("v", {5, kNan, 1, kNan});
    interpolator->Initialize(falling);
    EXPECT_THAT(outputOf(*interpolator, falling), ElementsAre(5, 5, 1, 1));
}

TEST(LinearInterpolatorTest, FilterDropsOutliersBeyondTheDeviationCeiling) {
    TableHolder holder(evenTimes(5));
    // The mean is 20.8 and the standard deviation about 40, so 100 is 79.2 away and beyond one
    // deviation, while the 1s are only 19.8 away and stay. The dropped row is then filled like any
    // gap.
    holder.add("v", {1, 1, 1, 100, 1});
    auto interpolator =
        configured<Kinetrax::LinearInterpolator>("filterValues=\"True\" standardDevCeiling=\"1\"", {"v"});
    interpolator->Initialize(holder);
    EXPECT_THAT(outputOf(*interpolator, holder), ElementsAre(1, 1, 1, 1, 1));

    TableHolder equal(evenTimes(3));
    // The deviation is 0 here, and values equal to the mean must still pass the filter; dropping
    // them would leave no valid row and give 0.
    equal.add("v", {3, 3, 3});
    interpolator->Initialize(equal);
    EXPECT_THAT(outputOf(*interpolator, equal), ElementsAre(3, 3, 3));
}

TEST(MathCalculatorTest, OperationsOnAConstantAndOnAColumn) {
    struct Case {
        const char* operation;
        double parameter;
        double x;
        double expected;
    };
    // x is the left operand: Modulus is 10 mod 4 = 2 and Exponent is 2 to the power 3 = 8.
    // Division by 0 gives infinity, but Inverse of 0 and a logarithm to base 1 give 0. Operation
    // names are case-sensitive, and the unknown "add" returns x unchanged.
    const Case cases[] = {
        {"Add", 2, 3, 5},        {"Subtract", 2, 3, 1},       {"Multiply", 2, 3, 6},
        {"Divide", 0, 3, kInf},  {"SquareRoot", 0, 9, 3},     {"Exponent", 3, 2, 8},
        {"Modulus", 4, 10, 2},   {"Log", 10, 1000, 3},        {"Log", 1, 5, 0},
        {"Pythagorean", 4, 3, 5}, {"Sin", 0, 0, 0},           {"Cos", 0, 0, 1},
        {"Tan", 0, 0, 0},        {"ASin", 0, 1, M_PI / 2},    {"ACos", 0, 1, 0},
        {"ATan", 0, 1, M_PI / 4}, {"Inverse", 0, 4, 0.25},    {"Inverse", 0, 0, 0},
        {"add", 9, 3, 3},
    };
    for (const Case& c : cases) {
        TableHolder holder(evenTimes(1));
        holder.add("x", {c.x});
        auto math = configured<Kinetrax::MathCalculator>(
            std::string("mathOperation=\"") + c.operation + "\" parameter=\"" + std::to_string(c.parameter) + "\"",
            {"x"});
        math->Initialize(holder);
        // Infinity minus infinity is NaN, so an infinite result is compared exactly instead of
        // within a tolerance.
        if (std::isinf(c.expected))
            EXPECT_EQ(math->GetValue(holder, 0, 0), c.expected) << c.operation;
        else
            EXPECT_NEAR(math->GetValue(holder, 0, 0), c.expected, 1e-12) << c.operation;
    }

    TableHolder holder(evenTimes(3));
    holder.add("x", {1, 2, 3}).add("p", {10, 20, 30});
    // The parameter comes from the second column row by row, as in 2 * 20 = 40; using the constant
    // 0 would make the whole output 0.
    auto byColumn = configured<Kinetrax::MathCalculator>(
        "mathOperation=\"Multiply\" parameter=\"0\" useConstantParameter=\"False\"", {"x", "p"});
    byColumn->Initialize(holder);
    EXPECT_THAT(outputOf(*byColumn, holder), ElementsAre(10, 40, 90));
    EXPECT_EQ(byColumn->GetMaximum(holder, 0), 90);
    EXPECT_EQ(byColumn->GetMaximumRow(holder, 0), 2);
    EXPECT_EQ(byColumn->GetRequiredInputColumns(), (std::vector<std::string>{"x", "p"}));
    auto constant = configured<Kinetrax::MathCalculator>("mathOperation=\"Add\" parameter=\"1\"", {"x", ""});
    EXPECT_EQ(constant->GetRequiredInputColumns(), std::vector<std::string>{"x"});
}

TEST(MathCalculatorTest, MissingOrMalformedAttributesThrow) {
    // The exception comes from loading the attributes, before any Initialize: no operation, no
    // parameter, then a parameter that is not a number.
    EXPECT_THROW(configured<Kinetrax::MathCalculator>("parameter=\"1\"", {"x"}), Kinetrax::KTException);
    EXPECT_THROW(configured<Kinetrax::MathCalculator>("mathOperation=\"Add\"", {"x"}), Kinetrax::KTException);
    EXPECT_THROW(configured<Kinetrax::MathCalculator>("mathOperation=\"Add\" parameter=\"x\"", {"x"}),
                 Kinetrax::KTException);
}

TEST(AveragingCalculatorTest, WindowsBothWaysOneWayAndAngles) {
    TableHolder ramp(evenTimes(5));
    ramp.add("v", {1, 2, 3, 4, 5});
    struct Case {
        const char* attributes;
        std::vector<double> expected;
    };
    // Looking both ways pools the two one-way windows, so an inner row counts twice: with 1.5, row
    // 1 takes 2 backwards and 2 and 3 forwards, giving 7 / 3. Inner rows never reach the first or
    // last row, which is why even a window of 100 does not give 3 everywhere.
    const Case cases[] = {
        {"parameter=\"100\"", {2.5, 2.75, 3, 3.25, 3.5}},
        {"parameter=\"1.5\"", {1.5, 7.0 / 3, 3, 11.0 / 3, 4.5}},
        {"parameter=\"0\"", {1, 2, 3, 4, 5}},
        // A row exactly the window away is left out; the ends take only themselves.
        {"parameter=\"1.5\" direction=\"Backwards\"", {1, 2, 2.5, 3.5, 4.5}},
        {"parameter=\"1.5\" direction=\"Forwards\"", {1.5, 2.5, 3.5, 4, 5}},
        {"parameter=\"0\" mode=\"Angle\"", {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto averaging = configured<Kinetrax::AveragingCalculator>(c.attributes, {"v"});
        averaging->Initialize(ramp);
        EXPECT_THAT(outputOf(*averaging, ramp), Pointwise(DoubleNear(1e-12), c.expected)) << c.attributes;
    }

    TableHolder compass(evenTimes(4));
    // Row 2 averages 350 and 30. As angles they meet across north at 10 degrees, while the plain
    // mean is 190.
    compass.add("v", {30, 350, 30, 30});
    auto angle =
        configured<Kinetrax::AveragingCalculator>("parameter=\"1.5\" direction=\"Backwards\" mode=\"Angle\"", {"v"});
    angle->Initialize(compass);
    EXPECT_NEAR(angle->GetValue(compass, 2, 0), 10, 1e-9);
    auto simple = configured<Kinetrax::AveragingCalculator>("parameter=\"1.5\" direction=\"Backwards\"", {"v"});
    simple->Initialize(compass);
    EXPECT_NEAR(simple->GetValue(compass, 2, 0), 190, 1e-9);

    EXPECT_THROW(configured<Kinetrax::AveragingCalculator>("mode=\"Simple\"", {"v"}), Kinetrax::KTException);
    // An unknown direction does not fail the load, unlike a missing parameter; it shows up only as
    // index -1.
    auto unknown = configured<Kinetrax::AveragingCalculator>("parameter=\"1\" direction=\"Sideways\"", {"v"});
    EXPECT_EQ(unknown->GetDirectionIndex(), -1);
}

TEST(PreviousAndDeltaCalculatorTest, CarryTheLastValidValueAndDifferenceRows) {
    TableHolder holder(evenTimes(5));
    holder.add("v", {kNan, 4, kNan, kInf, 7});
    auto previous = configured<Kinetrax::UsePreviousValueCalculator>("", {"v"});
    previous->Initialize(holder);
    // Before the first valid reading there is nothing to carry, so row 0 is 0, and that 0 is also
    // the minimum.
    EXPECT_THAT(outputOf(*previous, holder), ElementsAre(0, 4, 4, 4, 7));
    EXPECT_EQ(previous->GetMaximum(holder, 0), 7);
    EXPECT_EQ(previous->GetMinimumRow(holder, 0), 0);

    TableHolder squares(evenTimes(3));
    squares.add("v", {1, 4, 9}).add("gap", {1, kNan, 9});
    auto delta = configured<Kinetrax::DeltaValueCalculator>("", {"v"});
    delta->Initialize(squares);
    EXPECT_THAT(outputOf(*delta, squares), ElementsAre(0, 3, 5));
    auto gap = configured<Kinetrax::DeltaValueCalculator>("", {"gap"});
    gap->Initialize(squares);
    // A missing reading counts as 0 instead of being skipped: 0 - 1 = -1, then 9 - 0 = 9.
    EXPECT_THAT(outputOf(*gap, squares), ElementsAre(0, -1, 9));
}

}  // namespace

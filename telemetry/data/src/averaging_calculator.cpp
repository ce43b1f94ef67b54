/*
 * Smooths one input column over a time window before each row, after it, or on both sides.
 * Initialize does all the work: it copies times and inputs, averages around every row and stores
 * one result per row, which GetValue then looks up. Mode index 0 takes the arithmetic mean; any
 * other index treats the values as angles in degrees and averages their directions. Texts and
 * indices of mode and direction are kept side by side and have to change together, since the
 * calculation uses the indices and Serialize the texts.
 */
#include "telemetry/data/averaging_calculator.h"

#include <cmath>

#include "calculator_detail.h"
#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/data_column_holder.h"

namespace Kinetrax {

namespace {
constexpr char kAveragingType[] = "AveragingCalculator";
constexpr int kForwardsOnly = 2;
constexpr int kBackwardsOnly = 1;
}  // namespace

AveragingCalculator::AveragingCalculator()
    : m_mode(Names::kAveragingModes[0]), m_direction(Names::kAveragingDirections[0]) {
    inputLabels = {"Input Value"};
    inputKeys = {"InputValueColumnName"};
    outputLabels = {"Output Value"};
    outputKeys = {"OutputValueColumnName"};
    InitializeColumnLists();
}

std::string AveragingCalculator::GetDisplayName() const { return detail::CalculatorTextOf(kAveragingType).displayName; }
std::string AveragingCalculator::GetTypeName() const { return kAveragingType; }
std::string AveragingCalculator::GetDescription() const {
    return detail::CalculatorTextOf(kAveragingType).description;
}

void AveragingCalculator::CopyFrom(const Calculator& other) {
    Calculator::CopyFrom(other);
    // Requires other to be an AveragingCalculator, as the cast is unchecked. The output values are
    // not copied.
    const auto& source = static_cast<const AveragingCalculator&>(other);
    m_parameter = source.m_parameter;
    m_mode = source.m_mode;
    modeIndex = source.modeIndex;
    m_direction = source.m_direction;
    directionIndex = source.directionIndex;
}

void AveragingCalculator::DeSerialize(const pugi::xpath_node& element) {
    Calculator::DeSerialize(element);
    m_parameter = GetRequiredDoubleAttribute(element, Names::kParameter);
    m_mode = GetOptionalStringAttribute(element, Names::kMode, Names::kAveragingModes[0]);
    // A text outside the list gives a negative index and does not throw. Serialize still writes
    // that text back unchanged.
    modeIndex = Names::PositionOf(Names::kAveragingModes, m_mode);
    m_direction = GetOptionalStringAttribute(element, Names::kDirection, Names::kAveragingDirections[0]);
    directionIndex = Names::PositionOf(Names::kAveragingDirections, m_direction);
}

void AveragingCalculator::Serialize(pugi::xml_document& document, pugi::xml_node element) {
    Calculator::Serialize(document, element);
    SetDoubleAttribute(document, element, Names::kParameter, m_parameter);
    SetStringAttribute(document, element, Names::kMode, m_mode);
    SetStringAttribute(document, element, Names::kDirection, m_direction);
}

void AveragingCalculator::Initialize(DataColumnHolder& holder) {
    // Has to come first: it looks up the input column's index, which is negative when there is no
    // such column.
    Calculator::Initialize(holder);
    const int input = inputColumnIndices[0];
    if (input < 0)
        return;
    m_statistics.Reset();
    const int n = holder.GetRowCount();
    if (n <= 0) {
        outputValues.clear();
        return;
    }
    outputValues.assign(size_t(n), 0);
    const int timeColumn = holder.GetTimeColumnIndex();
    // Each cell is fetched from the holder once here, although overlapping windows use it many
    // times.
    std::vector<double> t(static_cast<size_t>(n)), v(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        t[size_t(r)] = holder.GetValue(r, timeColumn);
        v[size_t(r)] = holder.GetValue(r, input);
    }
    const double first = t.front(), last = t.back();
    const bool simple = modeIndex == 0;
    for (int i = 0; i < n; ++i) {
        double sum = 0, sinSum = 0, cosSum = 0;
        int count = 0;
        auto take = [&](int k) {
            if (simple) {
                sum += v[size_t(k)];
                ++count;
            } else {
                // Angles are summed as unit vectors, because a plain mean fails at the wrap: 350
                // and 20 degrees would give 185, while their vectors point to 5.
                const double a = v[size_t(k)] * detail::kRadiansPerDegree;
                cosSum += std::cos(a);
                sinSum += std::sin(a);
            }
        };
        // A window never reaches past the first or last row, and a row at
        // exactly the window's distance is left out.
        if (directionIndex != kForwardsOnly) {
            // The time since the first row caps the window. With rows at 0, 1, 2, 3 seconds and
            // m_parameter 2, row 3 takes itself and row 2; at row 1 the span reaches 2, which is
            // no longer below the window.
            double window = t[size_t(i)] - first;
            if (window > m_parameter)
                window = m_parameter;
            if (window > 0) {
                double span = 0;
                for (int k = i;;) {
                    take(k);
                    // Stops before k - 1 would index below row 0, should rounding in the summed
                    // span leave it just under the window.
                    if (k == 0)
                        break;
                    span += t[size_t(k)] - t[size_t(k) - 1];
                    --k;
                    if (!(window > span))
                        break;
                }
            }
        }
        if (directionIndex != kBackwardsOnly) {
            // Mirror of the backward pass, capped by the time left to the last row. On the last
            // row this is 0, so nothing is taken forwards.
            double window = last - t[size_t(i)];
            if (window > m_parameter)
                window = m_parameter;
            if (window > 0) {
                double span = 0;
                for (int k = i;;) {
                    take(k);
                    if (k >= n - 2)
                        break;
                    span += t[size_t(k) + 1] - t[size_t(k)];
                    ++k;
                    if (!(window > span))
                        break;
                }
            }
        }
        double result;
        if (simple) {
            // Nothing is taken when the window is empty, as on row 0 looking backwards or with
            // m_parameter 0; the row then keeps its own value.
            result = count > 0 ? sum / count : v[size_t(i)];
        } else {
            // No division by a count is needed, as atan2 depends on the direction of the summed
            // vector and not on its length. Its negative half is moved up a full turn: -90 becomes
            // 270.
            result = std::atan2(sinSum, cosSum) * detail::kDegreesPerRadian;
            if (result < 0)
                result += 360;
        }
        outputValues[size_t(i)] = result;
        m_statistics.Add(result);
    }
}

double AveragingCalculator::GetValue(DataColumnHolder&, int row, int) {
    return row >= 0 && row < int(outputValues.size()) ? outputValues[size_t(row)] : 0;
}

}  // namespace Kinetrax

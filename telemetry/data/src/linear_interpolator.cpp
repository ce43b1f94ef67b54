/*
 * Fills the gaps in an input column by drawing straight lines over time between neighbouring
 * usable values. Initialize runs Compute, which may first blank outliers through FilterValues,
 * then walks from one usable row to the next and stores a result for each row. With fewer than two
 * usable values there is no line to draw: outputValues stays empty and constantValue stands for
 * the whole column. The getters test for that empty vector first, so it works as the switch
 * between the two modes.
 */
#include "telemetry/data/linear_interpolator.h"

#include <cmath>
#include <exception>

#include "calculator_detail.h"
#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/data_column_holder.h"
#include "telemetry/data/log_message.h"

namespace Kinetrax {

namespace {
constexpr char kInterpolatorType[] = "LinearInterpolator";
}

LinearInterpolator::LinearInterpolator() {
    inputLabels = {"Input Value"};
    inputKeys = {"InputValueColumnName"};
    outputLabels = {"Output Value"};
    outputKeys = {"OutputValueColumnName"};
    InitializeColumnLists();
}

std::string LinearInterpolator::GetDisplayName() const { return detail::CalculatorTextOf(kInterpolatorType).displayName; }
std::string LinearInterpolator::GetTypeName() const { return kInterpolatorType; }
std::string LinearInterpolator::GetDescription() const {
    return detail::CalculatorTextOf(kInterpolatorType).description;
}

void LinearInterpolator::CopyFrom(const Calculator& other) {
    Calculator::CopyFrom(other);
    const auto& source = static_cast<const LinearInterpolator&>(other);
    // Only the settings are copied here; the results belong to a data set and come from running
    // Initialize on the copy.
    m_filterValues = source.m_filterValues;
    m_standardDevCeiling = source.m_standardDevCeiling;
}

void LinearInterpolator::DeSerialize(const pugi::xpath_node& element) {
    Calculator::DeSerialize(element);
    m_filterValues = GetOptionalBoolAttribute(element, Names::kFilterValues, false);
    m_standardDevCeiling = GetOptionalDoubleAttribute(element, Names::kStandardDevCeiling, 5.0);
}

void LinearInterpolator::Serialize(pugi::xml_document& document, pugi::xml_node element) {
    Calculator::Serialize(document, element);
    SetBoolAttribute(document, element, Names::kFilterValues, m_filterValues);
    SetDoubleAttribute(document, element, Names::kStandardDevCeiling, m_standardDevCeiling);
}

void LinearInterpolator::Initialize(DataColumnHolder& holder) {
    try {
        Compute(holder);
    } catch (const std::exception& e) {
        LogMessage(std::string("Exception: ") + e.what());
        // Rethrows the same exception after logging, so the caller still learns that the
        // computation failed.
        throw;
    }
}

void LinearInterpolator::Compute(DataColumnHolder& holder) {
    Calculator::Initialize(holder);
    m_statistics.Reset();
    const int input = inputColumnIndices[0];
    const int time = holder.GetTimeColumnIndex();
    const int n = holder.GetRowCount();
    // Has to run before the first call of value below, which reads filteredValues when filtering
    // is on.
    if (m_filterValues)
        FilterValues(holder, input, n);
    outputValues.clear();
    constantValue = 0;

    auto value = [&](int r) { return m_filterValues ? filteredValues[size_t(r)] : holder.GetRawValue(r, input); };
    // Returns the first usable row after the given one, or -1 when none is left; passing -1 starts
    // the search at row 0.
    auto nextValid = [&](int after) {
        for (int r = after + 1; r < n; ++r)
            if (detail::IsUsableValue(value(r)))
                return r;
        return -1;
    };
    const int first = nextValid(-1);
    if (first < 0)
        return;
    int b = nextValid(first);
    if (b < 0) {
        constantValue = value(first);
        return;
    }
    outputValues.assign(size_t(n), 0);
    // Add receives no row number, yet its positions are returned as rows by GetMinimumRow and
    // GetMaximumRow. Rows must therefore be stored once each, in ascending order and without gaps.
    auto store = [&](int r, double v) {
        outputValues[size_t(r)] = v;
        m_statistics.Add(v);
    };
    // Rows before the first usable one have no left neighbour and take its value.
    for (int r = 0; r <= first; ++r)
        store(r, value(first));
    int a = first;
    // Rows up to a are already stored on entry; each pass stores a + 1 to b, so neighbouring
    // usable rows simply skip the gap step.
    while (b >= 0) {
        const double va = value(a), vb = value(b);
        if (b > a + 1) {
            const double ta = holder.GetValue(a, time);
            double slope = (vb - va) / (holder.GetValue(b, time) - ta);
            // Equal times (or infinite values) make no slope: the gap keeps the
            // earlier value. Of either sign: a negative infinite slope would
            // fill the gap with not-a-number (0 times infinity at equal times)
            // or infinities, which this calculator is there to remove.
            if (!std::isfinite(slope))
                slope = 0;
            // Weights by time, not by row count: with 10 at time 1 and 20 at time 3 the slope is
            // 5, and a row at time 1.5 gets 12.5.
            for (int r = a + 1; r < b; ++r)
                store(r, (holder.GetValue(r, time) - ta) * slope + va);
        }
        store(b, vb);
        a = b;
        b = nextValid(b);
    }
    // After the last usable row its value is held to the end, with no extrapolation.
    for (int r = a + 1; r < n; ++r)
        store(r, value(a));
}

// Works on a copy, so the holder's column keeps its outliers. With a ceiling of 1, the values 0,
// 0, 0, 8 have mean 2 and deviation about 3.46: 8 lies 6 away and becomes NaN, while the zeros
// stay. Compute then bridges the blanked row like any other gap.
void LinearInterpolator::FilterValues(DataColumnHolder& holder, int input, int rows) {
    filteredValues.assign(size_t(rows), 0);
    double sum = 0;
    int count = 0;
    for (int r = 0; r < rows; ++r) {
        const double v = holder.GetRawValue(r, input);
        filteredValues[size_t(r)] = v;
        if (!std::isnan(v)) {
            sum += v;
            ++count;
        }
    }
    const double mean = count > 0 ? sum / count : 0;
    double squares = 0;
    for (double v : filteredValues)
        if (!std::isnan(v))
            squares += (v - mean) * (v - mean);
    // If all rows are NaN this is 0/0, which is harmless because the loop below then has no value
    // to compare.
    const double limit = std::sqrt(squares / count) * m_standardDevCeiling;
    for (double& v : filteredValues)
        if (!std::isnan(v) && std::fabs(v - mean) > limit)
            v = detail::kNaN;
}

double LinearInterpolator::GetValue(DataColumnHolder&, int row, int) {
    // In constant mode the row is not checked at all; otherwise a row outside the column gives 0.
    if (outputValues.empty())
        return constantValue;
    return row >= 0 && row < int(outputValues.size()) ? outputValues[size_t(row)] : 0;
}

double LinearInterpolator::GetMinimum(DataColumnHolder&, int) {
    return outputValues.empty() ? constantValue : m_statistics.minimum;
}
double LinearInterpolator::GetMaximum(DataColumnHolder&, int) {
    return outputValues.empty() ? constantValue : m_statistics.maximum;
}
int LinearInterpolator::GetMinimumRow(DataColumnHolder&, int) {
    return outputValues.empty() ? 0 : int(m_statistics.minimumPosition);
}
int LinearInterpolator::GetMaximumRow(DataColumnHolder&, int) {
    return outputValues.empty() ? 0 : int(m_statistics.maximumPosition);
}
double LinearInterpolator::GetAverage(DataColumnHolder&, int) {
    return outputValues.empty() ? constantValue : m_statistics.Average();
}

}  // namespace Kinetrax

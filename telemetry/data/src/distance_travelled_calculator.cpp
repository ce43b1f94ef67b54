/*
 * Turns a track of positions into the running distance from the first row, in feet or metres.
 * Initialize does the work: it walks the rows in order, measures the step from each row to the one
 * before and keeps the running total in m_cache and m_statistics. The getters read those results
 * and pass distances through ToOutputUnit, so Initialize has to run before them and again after a
 * change of data or input unit. A change of output unit needs no new run, since it is applied only
 * on reading.
 */
#include "telemetry/data/distance_travelled_calculator.h"

#include <cmath>

#include "calculator_detail.h"
#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/data_column_holder.h"

namespace Kinetrax {

namespace {
constexpr char kDistanceTravelledType[] = "DistanceTravelledCalculator";
// The unit members hold these numbers, and Serialize writes them as names through
// Names::kDistanceTravelledUnits, so that table has to keep the same order.
constexpr int kFeet = 0, kMeters = 1, kDegrees = 2;
// The engine's sphere and its degree, kept as they have always been so that
// distances stay what users saw before.
constexpr double kSphereRadiusFeet = 3963.0 * 5280.0;
// Both the haversine and its cosines use this rounded value; a more exact one would shift
// distances already shown to users.
constexpr double kEngineDegreesPerRadian = 57.2958;
}  // namespace

DistanceTravelledCalculator::DistanceTravelledCalculator() {
    inputLabels = {"Input GPS Longitude / X", "Input GPS Latitude / Y"};
    inputKeys = {"InputGPSXColumnName", "InputGPSYColumnName"};
    outputLabels = {"Output Distance"};
    outputKeys = {"OutputDistanceColumnName"};
    InitializeColumnLists();
}

std::string DistanceTravelledCalculator::GetDisplayName() const {
    return detail::CalculatorTextOf(kDistanceTravelledType).displayName;
}
std::string DistanceTravelledCalculator::GetTypeName() const { return kDistanceTravelledType; }
std::string DistanceTravelledCalculator::GetDescription() const {
    return detail::CalculatorTextOf(kDistanceTravelledType).description;
}

// The cast is unchecked, so other must be a DistanceTravelledCalculator. Only the units are copied
// here, not the cached distances, so the copy needs its own Initialize.
void DistanceTravelledCalculator::CopyFrom(const Calculator& other) {
    Calculator::CopyFrom(other);
    const auto& source = static_cast<const DistanceTravelledCalculator&>(other);
    m_inputUnit = source.m_inputUnit;
    m_outputUnit = source.m_outputUnit;
}

void DistanceTravelledCalculator::DeSerialize(const pugi::xpath_node& element) {
    Calculator::DeSerialize(element);
    m_inputUnit = detail::RequiredChoice(element, Names::kInputUnit, Names::kDistanceTravelledUnits,
                                         "Invalid input unit string ");
    m_outputUnit = detail::RequiredChoice(element, Names::kOutputUnit, Names::kDistanceTravelledUnits,
                                          "Invalid output unit string ");
}

void DistanceTravelledCalculator::Serialize(pugi::xml_document& document, pugi::xml_node element) {
    Calculator::Serialize(document, element);
    SetStringAttribute(document, element, Names::kInputUnit,
                       detail::ChoiceName(Names::kDistanceTravelledUnits, m_inputUnit));
    SetStringAttribute(document, element, Names::kOutputUnit,
                       detail::ChoiceName(Names::kDistanceTravelledUnits, m_outputUnit));
}

// The law of cosines loses all precision at the decimetre steps of fast GPS
// fixes (its cosine differs from 1 by less than a double resolves); the
// haversine keeps it, and agrees with it on long steps.
double DistanceTravelledCalculator::DegreesStepFeet(double x0, double y0, double x1, double y1) {
    const double lat0 = y0 / kEngineDegreesPerRadian, lat1 = y1 / kEngineDegreesPerRadian;
    const double sinHalfLat = std::sin((lat1 - lat0) / 2);
    const double sinHalfLon = std::sin((x1 / kEngineDegreesPerRadian - x0 / kEngineDegreesPerRadian) / 2);
    // One degree of latitude on a meridian makes the second term 0, and the result is 20,924,640 /
    // 57.2958, about 365,204 feet.
    const double h = sinHalfLat * sinHalfLat + std::cos(lat0) * std::cos(lat1) * sinHalfLon * sinHalfLon;
    // Rounding can lift h just above 1 for points on opposite sides of the sphere, where asin
    // would give NaN; fmin caps it.
    return 2 * std::asin(std::sqrt(std::fmin(1.0, h))) * kSphereRadiusFeet;
}

void DistanceTravelledCalculator::Initialize(DataColumnHolder& holder) {
    Calculator::Initialize(holder);
    m_statistics.Reset();
    m_cache.clear();
    const int xColumn = inputColumnIndices[0], yColumn = inputColumnIndices[1];
    const int n = holder.GetRowCount();
    if (xColumn < 0 || yColumn < 0 || n <= 0)
        return;
    m_cache.resize(size_t(n));
    // Row 0 is the start, at distance 0. Every row is added once and in order, which keeps the
    // positions in m_statistics equal to row numbers.
    m_statistics.Add(0);
    m_cache[0] = {holder.GetValue(0, xColumn), holder.GetValue(0, yColumn), 0};
    for (int i = 1; i < n; ++i) {
        CacheEntry& entry = m_cache[size_t(i)];
        const CacheEntry& previous = m_cache[size_t(i) - 1];
        entry.x = holder.GetValue(i, xColumn);
        entry.y = holder.GetValue(i, yColumn);
        double step;
        if (m_inputUnit == kDegrees) {
            step = DegreesStepFeet(previous.x, previous.y, entry.x, entry.y);
            if (std::isnan(step))
                step = 0;
        } else {
            // Plane coordinates: the step stays in the input unit, so moves of 3 and 4 metres add
            // 5 metres.
            const double dx = entry.x - previous.x, dy = entry.y - previous.y;
            step = std::sqrt(dy * dy + dx * dx);
        }
        entry.distance = previous.distance + step;
        m_statistics.Add(entry.distance);
    }
}

// Converts from the unit the cache holds: metres for metre input, feet otherwise. 100 metres read
// as feet give 328.08399, and 1000 feet read as metres give 304.8. A length cannot be expressed in
// degrees, so that output unit throws, at reading time and not in Initialize.
double DistanceTravelledCalculator::ToOutputUnit(double distance) const {
    if (m_outputUnit == kDegrees || m_outputUnit < 0 || m_outputUnit > kDegrees)
        throw KTException("Invalid output Unit ");
    if (m_inputUnit == kMeters)
        return m_outputUnit == kFeet ? distance * 3.2808399 : distance;
    // Feet, and degrees (whose steps were measured in feet).
    return m_outputUnit == kMeters ? distance * 0.3048 : distance;
}

double DistanceTravelledCalculator::GetValue(DataColumnHolder&, int row, int) {
    // With no cached rows or a row out of range the answer is 0, before the output unit is even
    // checked.
    if (m_cache.empty() || row < 0 || row >= int(m_cache.size()))
        return 0;
    return ToOutputUnit(m_cache[size_t(row)].distance);
}

// The extremes are kept in the cached unit and converted here. Conversion multiplies by a positive
// factor, so the rows that hold them are the same in either output unit.
double DistanceTravelledCalculator::GetMinimum(DataColumnHolder&, int) { return ToOutputUnit(m_statistics.minimum); }
double DistanceTravelledCalculator::GetMaximum(DataColumnHolder&, int) { return ToOutputUnit(m_statistics.maximum); }
int DistanceTravelledCalculator::GetMinimumRow(DataColumnHolder&, int) { return int(m_statistics.minimumPosition); }
int DistanceTravelledCalculator::GetMaximumRow(DataColumnHolder&, int) { return int(m_statistics.maximumPosition); }
double DistanceTravelledCalculator::GetAverage(DataColumnHolder&, int) { return ToOutputUnit(m_statistics.Average()); }

}  // namespace Kinetrax

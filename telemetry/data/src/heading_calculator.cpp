/*
 * Turns two position columns into a heading in degrees clockwise from the positive Y axis for each
 * row. Initialize reads both columns, derives a heading for each inner row from the steps into and
 * out of it, then fills the rows that have none. GetValue only looks up that stored list, so
 * Initialize has to run first.
 */
#include "telemetry/data/heading_calculator.h"

#include <cmath>

#include "calculator_detail.h"
#include "telemetry/data/data_column_holder.h"

namespace Kinetrax {

namespace {
constexpr char kHeadingType[] = "HeadingCalculator";
}

HeadingCalculator::HeadingCalculator() {
    inputLabels = {"Input GPS Longitude / X", "Input GPS Latitude / Y"};
    inputKeys = {"InputGPSLongitudeColumnName", "InputGPSLatitudeColumnName"};
    outputLabels = {"Output Heading"};
    outputKeys = {"OutputHeadingColumnName"};
    InitializeColumnLists();
}

std::string HeadingCalculator::GetDisplayName() const { return detail::CalculatorTextOf(kHeadingType).displayName; }
std::string HeadingCalculator::GetTypeName() const { return kHeadingType; }
std::string HeadingCalculator::GetDescription() const { return detail::CalculatorTextOf(kHeadingType).description; }

// atan2 keeps due north, south, east and west; only a step that does not move
// has no direction. Giving no heading to every step with a zero longitude or
// latitude difference would show a track due east as the heading before it,
// or as north (0) throughout.
double HeadingCalculator::SegmentHeading(double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1;
    if (dx == 0 && dy == 0)
        return detail::kNaN;
    // atan2 counts counterclockwise from the X axis, while a heading counts clockwise from the Y
    // axis. Due west is dx = -1, dy = 0: 90 - 180 = -90, then 270 after the wrap.
    double heading = 90 - std::atan2(dy, dx) * detail::kDegreesPerRadian;
    if (heading < 0)
        heading += 360;
    // A tiny negative heading plus 360 can round to exactly 360, which is folded back so that the
    // result stays below 360.
    return heading >= 360 ? heading - 360 : heading;
}

void HeadingCalculator::Initialize(DataColumnHolder& holder) {
    Calculator::Initialize(holder);
    const int xColumn = inputColumnIndices[0], yColumn = inputColumnIndices[1];
    if (xColumn < 0)
        return;
    m_statistics.Reset();
    m_headings.clear();
    const int n = holder.GetRowCount();
    if (n <= 0)
        return;
    std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        x[size_t(r)] = holder.GetValue(r, xColumn);
        y[size_t(r)] = holder.GetValue(r, yColumn);
    }
    m_headings.assign(size_t(n), 0);
    m_headings.front() = detail::kNaN;
    m_headings.back() = detail::kNaN;
    for (int r = 1; r + 1 < n; ++r) {
        const size_t i = size_t(r);
        const double before = SegmentHeading(x[i - 1], y[i - 1], x[i], y[i]);
        const double after = SegmentHeading(x[i], y[i], x[i + 1], y[i + 1]);
        double heading;
        if (std::isnan(before))
            heading = after;
        else if (std::isnan(after))
            heading = before;
        else {
            // Headings wrap at 360, so the plain mean of two far apart points the opposite way.
            // For 350 and 10 the mean is 180; the difference of 340 adds a half turn, and
            // fmod(360, 360) gives 0.
            const double mean = (before + after) * 0.5;
            heading = std::fabs(after - before) <= 180 ? mean : std::fmod(mean + 180, 360);
        }
        m_headings[i] = heading;
        m_statistics.Add(heading);
    }
    detail::FillLeadingRows(m_headings);
    // Rows without a usable heading, such as the last one, repeat the heading before them.
    double last = 0;
    for (double& heading : m_headings) {
        if (detail::IsUsableValue(heading))
            last = heading;
        else
            heading = last;
    }
}

double HeadingCalculator::GetValue(DataColumnHolder&, int row, int) {
    return row >= 0 && row < int(m_headings.size()) ? m_headings[size_t(row)] : 0;
}

}  // namespace Kinetrax

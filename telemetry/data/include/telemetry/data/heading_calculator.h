#pragma once
// Direction of travel in degrees (0 north, 90 east) from successive longitude
// and latitude values taken as planar coordinates: each interior row averages
// the headings of the segments before and after it (across north where they
// lie more than 180 apart). A standing vehicle keeps its last heading; rows
// before the first heading take it. Computes in Initialize; one thread at a
// time.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/statistics_calculator.h"

namespace Kinetrax {

class HeadingCalculator : public StatisticsCalculator {
public:
    HeadingCalculator();

    std::string GetDisplayName() const override;
    void Initialize(DataColumnHolder& holder) override;
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<HeadingCalculator>(); }
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

    // Heading of the segment from (x1, y1) to (x2, y2) in [0, 360); NaN only
    // when the points coincide.
    static double SegmentHeading(double x1, double y1, double x2, double y2);

private:
    const RunningStatistics& StatisticsOf(int) const override { return m_statistics; }

    std::vector<double> m_headings;
    RunningStatistics m_statistics;
};

}  // namespace Kinetrax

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

#include "telemetry/data/calculator.h"
#include "telemetry/data/running_statistics.h"

namespace Kinetrax {

class HeadingCalculator : public Calculator {
public:
    HeadingCalculator();

    std::string GetDisplayName() const override;
    void Initialize(DataColumnHolder& holder) override;
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    // From the record, whatever the output and the holder; rows are positions in the record.
    double GetMinimum(DataColumnHolder&, int) override { return m_statistics.minimum; }
    double GetMaximum(DataColumnHolder&, int) override { return m_statistics.maximum; }
    int GetMinimumRow(DataColumnHolder&, int) override { return int(m_statistics.minimumPosition); }
    int GetMaximumRow(DataColumnHolder&, int) override { return int(m_statistics.maximumPosition); }
    double GetAverage(DataColumnHolder&, int) override { return m_statistics.Average(); }
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<HeadingCalculator>(); }
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

    // Heading of the segment from (x1, y1) to (x2, y2) in [0, 360); NaN only
    // when the points coincide.
    static double SegmentHeading(double x1, double y1, double x2, double y2);

private:
    std::vector<double> m_headings;
    RunningStatistics m_statistics;
};

}  // namespace Kinetrax

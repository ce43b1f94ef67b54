#pragma once
// Smooths a column over a time window of "parameter" seconds, looking
// backwards, forwards or both ("direction"), as a plain mean ("Simple") or as
// the mean direction of angles in degrees ("Angle", giving 0 to 360). Windows
// stop short of the first and last rows. Computes every row in Initialize;
// one thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/calculator.h"
#include "telemetry/data/running_statistics.h"

namespace Kinetrax {

class AveragingCalculator : public Calculator {
public:
    AveragingCalculator();

    std::string GetDisplayName() const override;
    void CopyFrom(const Calculator& other) override;
    // "parameter" is required; a mode or direction outside its list is kept
    // as read with index -1 (angles are averaged, both directions walked).
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    void Initialize(DataColumnHolder& holder) override;
    // The stored row, 0 when nothing is stored.
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    // From the record, whatever the output and the holder; rows are positions in the record.
    double GetMinimum(DataColumnHolder&, int) override { return m_statistics.minimum; }
    double GetMaximum(DataColumnHolder&, int) override { return m_statistics.maximum; }
    int GetMinimumRow(DataColumnHolder&, int) override { return int(m_statistics.minimumPosition); }
    int GetMaximumRow(DataColumnHolder&, int) override { return int(m_statistics.maximumPosition); }
    double GetAverage(DataColumnHolder&, int) override { return m_statistics.Average(); }
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<AveragingCalculator>(); }
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

    double GetParameter() const { return m_parameter; }
    int GetModeIndex() const { return modeIndex; }
    int GetDirectionIndex() const { return directionIndex; }

private:
    std::vector<double> outputValues;
    double m_parameter = 0.5;
    std::string m_mode;
    int modeIndex = 0;
    std::string m_direction;
    int directionIndex = 0;
    RunningStatistics m_statistics;
};

}  // namespace Kinetrax

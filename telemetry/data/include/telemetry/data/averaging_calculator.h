#pragma once
// Smooths a column over a time window of "parameter" seconds, looking
// backwards, forwards or both ("direction"), as a plain mean ("Simple") or as
// the mean direction of angles in degrees ("Angle", giving 0 to 360). Windows
// stop short of the first and last rows. Computes every row in Initialize;
// one thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/statistics_calculator.h"

namespace Kinetrax {

class AveragingCalculator : public StatisticsCalculator {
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
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<AveragingCalculator>(); }
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

    double GetParameter() const { return m_parameter; }
    int GetModeIndex() const { return modeIndex; }
    int GetDirectionIndex() const { return directionIndex; }

private:
    const RunningStatistics& StatisticsOf(int) const override { return m_statistics; }

    std::vector<double> outputValues;
    double m_parameter = 0.5;
    std::string m_mode;
    int modeIndex = 0;
    std::string m_direction;
    int directionIndex = 0;
    RunningStatistics m_statistics;
};

}  // namespace Kinetrax

#pragma once
// Fills gaps in a column (not-a-number or positive infinity) by linear
// interpolation over time between the valid values around each gap; rows
// before the first and after the last valid value take that value. With
// "filterValues" set, values further than "standardDevCeiling" population
// deviations from the mean count as gaps first. Computes every row in
// Initialize; one thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/calculator.h"

namespace Kinetrax {

class LinearInterpolator : public Calculator {
public:
    LinearInterpolator();

    std::string GetDisplayName() const override;
    void CopyFrom(const Calculator& other) override;
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    void Initialize(DataColumnHolder& holder) override;
    // The stored row; the single valid value (or 0) when no row is stored.
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<LinearInterpolator>(); }
    double GetMinimum(DataColumnHolder& holder, int outputIndex) override;
    double GetMaximum(DataColumnHolder& holder, int outputIndex) override;
    int GetMinimumRow(DataColumnHolder& holder, int outputIndex) override;
    int GetMaximumRow(DataColumnHolder& holder, int outputIndex) override;
    double GetAverage(DataColumnHolder& holder, int outputIndex) override;
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

    bool GetFilterValues() const { return m_filterValues; }
    void SetFilterValues(bool filter) { m_filterValues = filter; }
    double GetStandardDevCeiling() const { return m_standardDevCeiling; }
    void SetStandardDevCeiling(double ceiling) { m_standardDevCeiling = ceiling; }

private:
    void Compute(DataColumnHolder& holder);
    void FilterValues(DataColumnHolder& holder, int input, int rows);

    std::vector<double> outputValues;
    std::vector<double> filteredValues;
    double constantValue = 0;
    bool m_filterValues = false;
    double m_standardDevCeiling = 5.0;
    RunningStatistics m_statistics;
};

}  // namespace Kinetrax

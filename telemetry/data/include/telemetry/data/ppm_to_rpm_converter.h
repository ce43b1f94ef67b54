#pragma once
// Engine speed from an ignition pulse rate: RPM = pulses per minute * 2 /
// cylinder count, value by value on request; minimum, maximum and average are
// the input column's, converted, and its rows of the extremes. A count of 0 is
// accepted and gives infinity (not-a-number for no pulses).
#include <memory>
#include <string>

#include "telemetry/data/calculator.h"

namespace Kinetrax {

class PpmToRpmConverter : public Calculator {
public:
    PpmToRpmConverter();

    std::string GetDisplayName() const override;
    void CopyFrom(const Calculator& other) override;
    // "cylinderCount" and "promptForCylinderCount" are required.
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<PpmToRpmConverter>(); }
    double GetMinimum(DataColumnHolder& holder, int outputIndex) override;
    double GetMaximum(DataColumnHolder& holder, int outputIndex) override;
    int GetMinimumRow(DataColumnHolder& holder, int outputIndex) override;
    int GetMaximumRow(DataColumnHolder& holder, int outputIndex) override;
    double GetAverage(DataColumnHolder& holder, int outputIndex) override;
    std::string GetTypeName() const override;
    std::string GetDescription() const override;
    bool ShouldPromptForParameters() const override { return m_promptForCylinderCount; }
    // A pulse rate of the input column as RPM (the input is the one input).
    double Convert(int input, double value) const;

    int GetCylinderCount() const { return m_cylinderCount; }
    void SetCylinderCount(int count) { m_cylinderCount = count; }

private:
    int m_cylinderCount = 4;
    bool m_promptForCylinderCount = true;
};

}  // namespace Kinetrax

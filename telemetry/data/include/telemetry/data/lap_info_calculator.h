#pragma once
// Shows a telemetry collection's 27 lap statistics as columns: output k is
// the statistic of code k at the collection's current position (the row does
// not matter), lap and segment numbers counted from 1. Every collection makes
// its own; it is not registered and never stands in a data profile. On any
// other holder its values are 0.
#include <memory>
#include <string>

#include "telemetry/data/calculator.h"

namespace Kinetrax {

class LapInfoCalculator : public Calculator {
public:
    LapInfoCalculator();

    std::string GetDisplayName() const override { return std::string(); }
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    void Initialize(DataColumnHolder&) override {}
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<LapInfoCalculator>(); }
    double GetMinimum(DataColumnHolder&, int) override { return 0; }
    double GetMaximum(DataColumnHolder&, int) override { return 0; }
    int GetMinimumRow(DataColumnHolder&, int) override { return 0; }
    int GetMaximumRow(DataColumnHolder&, int) override { return 0; }
    double GetAverage(DataColumnHolder&, int) override { return 0; }
    std::string GetTypeName() const override { return std::string(); }
    std::string GetDescription() const override { return std::string(); }
};

}  // namespace Kinetrax

#pragma once
// Applies one of sixteen arithmetic or trigonometric operations ("Add" ...
// "Inverse") to a column and either the constant "parameter" or a second
// column; any other operation passes the input through. Values are computed
// on request; Initialize gathers only the statistics. One thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/statistics_calculator.h"

namespace Kinetrax {

class MathCalculator : public StatisticsCalculator {
public:
    MathCalculator();

    std::string GetDisplayName() const override;
    void CopyFrom(const Calculator& other) override;
    // "mathOperation" and "parameter" are required; an operation key outside
    // the list is kept (and written back) and passes values through.
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    void Initialize(DataColumnHolder& holder) override;
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<MathCalculator>(); }
    std::string GetTypeName() const override;
    std::string GetDescription() const override;
    // The second input only while the parameter comes from a column.
    std::vector<std::string> GetRequiredInputColumns() const override;

    // The operation on x and p (IEEE results for division by zero and the like).
    static double Apply(int operation, double x, double p);

    int GetOperationIndex() const { return operationIndex; }
    const std::string& GetOperationText() const { return operationText; }
    double GetParameter() const { return m_parameter; }
    bool GetUseConstantParameter() const { return m_useConstantParameter; }

private:
    const RunningStatistics& StatisticsOf(int) const override { return m_statistics; }

    std::string operationText;
    int operationIndex = 0;
    double m_parameter = 0;
    bool m_useConstantParameter = true;
    RunningStatistics m_statistics;
};

}  // namespace Kinetrax

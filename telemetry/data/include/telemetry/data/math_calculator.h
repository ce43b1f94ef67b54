#pragma once
// Applies one of sixteen arithmetic or trigonometric operations ("Add" ...
// "Inverse") to a column and either the constant "parameter" or a second
// column; any other operation passes the input through. Values are computed
// on request; Initialize gathers only the statistics. One thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/calculator.h"
#include "telemetry/data/running_statistics.h"

namespace Kinetrax {

class MathCalculator : public Calculator {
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
    // From the record, whatever the output and the holder; rows are positions in the record.
    double GetMinimum(DataColumnHolder&, int) override { return m_statistics.minimum; }
    double GetMaximum(DataColumnHolder&, int) override { return m_statistics.maximum; }
    int GetMinimumRow(DataColumnHolder&, int) override { return int(m_statistics.minimumPosition); }
    int GetMaximumRow(DataColumnHolder&, int) override { return int(m_statistics.maximumPosition); }
    double GetAverage(DataColumnHolder&, int) override { return m_statistics.Average(); }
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
    std::string operationText;
    int operationIndex = 0;
    double m_parameter = 0;
    bool m_useConstantParameter = true;
    RunningStatistics m_statistics;
};

}  // namespace Kinetrax

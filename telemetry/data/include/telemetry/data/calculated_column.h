#pragma once
#include <memory>

#include "telemetry/data/data_column.h"

namespace Kinetrax {

class Calculator;

// One output of a calculator shown as a column: values and statistics come
// from the calculator (which answers for the holder it was last initialised
// with). Several columns share one calculator, one per output.
class CalculatedColumn : public DataColumn {
public:
    CalculatedColumn(std::string name, std::shared_ptr<Calculator> calculator, int outputIndex)
        : DataColumn(std::move(name)), m_calculator(std::move(calculator)), m_outputIndex(outputIndex) {}

    double GetValue(DataColumnHolder& holder, int row) override;
    double GetMinimum(DataColumnHolder& holder) override;
    double GetMaximum(DataColumnHolder& holder) override;
    int GetMinimumRow(DataColumnHolder& holder) override;
    int GetMaximumRow(DataColumnHolder& holder) override;
    double GetAverage(DataColumnHolder& holder) override;

    const std::shared_ptr<Calculator>& GetCalculator() const { return m_calculator; }
    int GetOutputIndex() const { return m_outputIndex; }

private:
    const std::shared_ptr<Calculator> m_calculator;
    const int m_outputIndex;
};

}  // namespace Kinetrax

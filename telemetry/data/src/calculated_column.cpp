/*
 * Presents a single output of a calculator as a column by passing each query on with
 * m_outputIndex. Nothing is stored here, so the answers follow the calculator's present state.
 * m_calculator is used without a null test and has to be set before any query.
 */
#include "telemetry/data/calculated_column.h"

#include "telemetry/data/calculator.h"

namespace Kinetrax {

double CalculatedColumn::GetValue(DataColumnHolder& holder, int row) {
    return m_calculator->GetValue(holder, row, m_outputIndex);
}

double CalculatedColumn::GetMinimum(DataColumnHolder& holder) {
    return m_calculator->GetMinimum(holder, m_outputIndex);
}

double CalculatedColumn::GetMaximum(DataColumnHolder& holder) {
    return m_calculator->GetMaximum(holder, m_outputIndex);
}

int CalculatedColumn::GetMinimumRow(DataColumnHolder& holder) {
    return m_calculator->GetMinimumRow(holder, m_outputIndex);
}

int CalculatedColumn::GetMaximumRow(DataColumnHolder& holder) {
    return m_calculator->GetMaximumRow(holder, m_outputIndex);
}

double CalculatedColumn::GetAverage(DataColumnHolder& holder) {
    return m_calculator->GetAverage(holder, m_outputIndex);
}

}  // namespace Kinetrax

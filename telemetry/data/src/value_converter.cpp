#include "telemetry/data/value_converter.h"

#include "telemetry/data/data_column_holder.h"

namespace Kinetrax {

int ValueConverter::InputOf(int outputIndex) const {
    const int inputs = int(inputColumnIndices.size());
    return outputIndex < 0 ? 0 : outputIndex < inputs ? outputIndex : inputs - 1;
}

int ValueConverter::ColumnOf(int outputIndex) const { return inputColumnIndices[size_t(InputOf(outputIndex))]; }

double ValueConverter::GetValue(DataColumnHolder& holder, int row, int outputIndex) {
    return Convert(InputOf(outputIndex), holder.GetValue(row, ColumnOf(outputIndex)));
}

double ValueConverter::GetMinimum(DataColumnHolder& holder, int outputIndex) {
    return Convert(InputOf(outputIndex), holder.GetMinimum(ColumnOf(outputIndex)));
}

double ValueConverter::GetMaximum(DataColumnHolder& holder, int outputIndex) {
    return Convert(InputOf(outputIndex), holder.GetMaximum(ColumnOf(outputIndex)));
}

int ValueConverter::GetMinimumRow(DataColumnHolder& holder, int outputIndex) {
    return holder.GetMinimumRow(ColumnOf(outputIndex));
}

int ValueConverter::GetMaximumRow(DataColumnHolder& holder, int outputIndex) {
    return holder.GetMaximumRow(ColumnOf(outputIndex));
}

double ValueConverter::GetAverage(DataColumnHolder& holder, int outputIndex) {
    return Convert(InputOf(outputIndex), holder.GetAverage(ColumnOf(outputIndex)));
}

}  // namespace Kinetrax

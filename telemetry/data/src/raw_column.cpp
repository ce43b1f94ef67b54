/*
 * Reads a column's value by passing the row and the stored column index to the holder.
 */
#include "telemetry/data/raw_column.h"

#include "telemetry/data/data_column_holder.h"

namespace Kinetrax {

double RawColumn::GetValue(DataColumnHolder& holder, int row) {
    return holder.GetInputValueAtRowIndex(row, m_columnIndex);
}

}  // namespace Kinetrax

/*
 * Copies a mapping so that it owns its own matcher and data type, sharing neither with the source;
 * a null one stays null.
 */
#include "telemetry/data/column_mapping.h"

namespace Kinetrax {

ColumnMapping::ColumnMapping(const ColumnMapping& other)
    : m_matcher(other.m_matcher ? std::make_shared<StringMatcher>(*other.m_matcher) : nullptr),
      m_dataType(other.m_dataType ? std::make_shared<const DataType>(*other.m_dataType) : nullptr),
      m_priority(other.m_priority) {}

bool ColumnMapping::AppliesTo(const DataTypePtr& dataType) const { return DataType::Equals(m_dataType, dataType); }

}  // namespace Kinetrax

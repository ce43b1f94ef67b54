#pragma once
#include <memory>

#include "telemetry/data/data_type.h"
#include "telemetry/data/string_matcher.h"

namespace Kinetrax {

// Points the source columns a matcher accepts at one data type; of several
// mappings for one data type the highest priority wins. Copies are deep: a new
// matcher and a new data type of the same values, so a copy never reaches the
// mapping it came from.
class ColumnMapping {
public:
    ColumnMapping(std::shared_ptr<StringMatcher> matcher, DataTypePtr dataType, int priority)
        : m_matcher(std::move(matcher)), m_dataType(std::move(dataType)), m_priority(priority) {}
    ColumnMapping(const ColumnMapping& other);
    ColumnMapping& operator=(const ColumnMapping&) = delete;

    // True when the mapping's data type has the wanted one's category and name;
    // false for an empty wanted type and for a mapping without a data type.
    bool AppliesTo(const DataTypePtr& dataType) const;

    const std::shared_ptr<StringMatcher>& GetMatcher() const { return m_matcher; }
    const DataTypePtr& GetDataType() const { return m_dataType; }
    int GetPriority() const { return m_priority; }

private:
    std::shared_ptr<StringMatcher> m_matcher;
    DataTypePtr m_dataType;
    int m_priority;
};

using ColumnMappingPtr = std::shared_ptr<ColumnMapping>;

}  // namespace Kinetrax

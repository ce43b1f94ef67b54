#pragma once
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/data_type.h"

namespace Kinetrax {

// A named group of data types, in the order the data-types file lists them.
class DataCategory {
public:
    DataCategory(std::string name, bool builtIn) : m_name(std::move(name)), m_builtIn(builtIn) {}

    const std::string& GetName() const { return m_name; }
    bool IsBuiltIn() const { return m_builtIn; }
    const std::vector<DataTypePtr>& GetDataTypes() const { return dataTypes; }
    void AddDataType(DataTypePtr type) { dataTypes.push_back(std::move(type)); }

private:
    const std::string m_name;
    const bool m_builtIn;
    std::vector<DataTypePtr> dataTypes;
};

}  // namespace Kinetrax

#pragma once
// How to read one kind of recording: which source columns carry which data
// types (column mappings), which columns are derived (calculators, templates
// that streams clone), and how it is synchronised. Filled only by loading and
// read-only afterwards; copies are deep.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/column_mapping.h"

namespace pugi {
class xml_document;
class xml_node;
class xpath_node;
}  // namespace pugi

namespace Kinetrax {

class Calculator;

class DataProfile {
public:
    virtual ~DataProfile() = default;
    DataProfile& operator=(const DataProfile&) = delete;

    // Reads the profile element's settings, calculators (registered type names
    // only) and column mappings; throws KTException from the XML readers.
    virtual void Load(const pugi::xpath_node& element);
    virtual std::shared_ptr<DataProfile> Clone() const = 0;
    // Writes settings, calculators and mappings (each with its priority) into
    // the element.
    virtual void Save(pugi::xml_document& document, pugi::xml_node element) const;

    const std::string& GetName() const { return m_name; }
    int GetVersion() const { return m_version; }
    bool GetReadOnly() const { return m_readOnly; }
    bool GetSortByTime() const { return m_sortByTime; }
    bool GetAutoSync() const { return m_autoSync; }
    double GetAutoSyncOffset() const { return m_autoSyncOffset; }
    const std::vector<std::shared_ptr<Calculator>>& GetCalculators() const { return calculators; }
    const std::vector<ColumnMappingPtr>& GetColumnMappings() const { return columnMappings; }

protected:
    DataProfile() = default;
    // Deep: calculators cloned, mappings copied.
    DataProfile(const DataProfile& other);

    friend std::shared_ptr<DataProfile> LoadDataProfile(const std::string& path);

    std::string m_name;
    int m_version = 3;
    bool m_readOnly = false;
    bool m_sortByTime = false;
    bool m_autoSync = false;
    double m_autoSyncOffset = 0;
    std::vector<std::shared_ptr<Calculator>> calculators;
    std::vector<ColumnMappingPtr> columnMappings;
};

using DataProfilePtr = std::shared_ptr<DataProfile>;

// Reads a profile file; its name is the file name without extension. Throws
// KTException: "Error opening data profile file '<path>': <reason>" (also
// logged) for a file that does not load, "Unhandled data profile type '<type>'"
// for a type other than "kxmf" (any case), or the XML readers' messages.
DataProfilePtr LoadDataProfile(const std::string& path);

}  // namespace Kinetrax

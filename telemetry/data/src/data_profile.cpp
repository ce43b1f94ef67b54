/*
 * Reads, copies and writes a data profile with its calculators and column mappings.
 * LoadDataProfile opens the XML file, checks the profile type and sets the name and version, then
 * Load fills in the rest from the same element. Calculators are stored under elements named after
 * their type, and Load uses that element name to ask the manager for a prototype, so the type name
 * Save writes must be one the manager knows.
 */
#include "telemetry/data/data_profile.h"

#include <pugixml.hpp>

#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/calculator.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/kxmf_data_profile.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/path.h"
#include "telemetry/data/string_helper.h"
#include "telemetry/data/vocabulary.h"
#include "telemetry/data/xml_helpers.h"

namespace Kinetrax {

DataProfile::DataProfile(const DataProfile& other)
    : m_name(other.m_name),
      m_version(other.m_version),
      m_readOnly(other.m_readOnly),
      m_sortByTime(other.m_sortByTime),
      m_autoSync(other.m_autoSync),
      m_autoSyncOffset(other.m_autoSyncOffset) {
    // Calculators and mappings are duplicated rather than shared, so changing the copy's settings
    // leaves the source profile alone. Both lists must hold no null entries.
    for (const std::shared_ptr<Calculator>& calculator : other.calculators)
        calculators.push_back(calculator->Clone());
    for (const ColumnMappingPtr& mapping : other.columnMappings)
        columnMappings.push_back(std::make_shared<ColumnMapping>(*mapping));
}

// Replaces the calculators and mappings already held. An exception part way leaves the profile
// partly loaded, with the settings and entries read up to that point.
void DataProfile::Load(const pugi::xpath_node& element) {
    m_readOnly = GetRequiredBoolAttribute(element, Names::kReadOnlyAttribute);
    m_sortByTime = GetOptionalBoolAttribute(element, Names::kSortByTimeAttribute, false);
    m_autoSync = GetOptionalBoolAttribute(element, Names::kAutoSyncAttribute, false);
    m_autoSyncOffset = GetOptionalDoubleAttribute(element, Names::kAutoSyncOffsetAttribute, 0);

    DataProfileManager& manager = DataProfileManager::GetInstance();
    calculators.clear();
    const std::string calculatorsPath = std::string(Names::kCalculatorsElement) + "/*";
    // The path selects every child element whatever its name, and the calculators keep the order
    // of the file.
    for (const pugi::xpath_node& child : element.node().select_nodes(calculatorsPath.c_str())) {
        std::shared_ptr<Calculator> prototype;
        try {
            prototype = manager.GetCalculator(child.node().name());
        } catch (const std::exception& e) {
            LogMessage(std::string("Exception: ") + e.what());
            throw;
        }
        // A name without a prototype is skipped and the load goes on, whereas an exception from
        // the lookup is logged and ends it.
        if (!prototype)
            continue;
        // The settings are read into a new instance, so the manager's prototype is not the object
        // being filled.
        std::shared_ptr<Calculator> calculator = prototype->CreateInstance();
        calculator->DeSerialize(child);
        calculators.push_back(calculator);
    }

    columnMappings.clear();
    for (const pugi::xpath_node& group : element.node().select_nodes(Names::kColumnMappingsElement)) {
        // The group's default serves entries without a priority of their own: with a default of 5,
        // an entry that states 2 gets 2 and one that states nothing gets 5. If the group has none
        // either, the priority is 0.
        const int defaultPriority = GetOptionalIntAttribute(group, Names::kDefaultPriorityAttribute, 0);
        for (const pugi::xpath_node& entry : group.node().select_nodes(Names::kColumnMappingElement)) {
            const std::string text = GetRequiredStringAttribute(entry, Names::kInputColumnTextAttribute);
            const std::string mode = GetRequiredStringAttribute(entry, Names::kInputColumnMatchModeAttribute);
            const bool ignoreCase = GetRequiredBoolAttribute(entry, Names::kInputColumnIgnoreCaseAttribute);
            const std::string category = GetRequiredStringAttribute(entry, Names::kDataCategoryAttribute);
            const std::string typeName = GetRequiredStringAttribute(entry, Names::kDataTypeAttribute);
            const int priority = GetOptionalIntAttribute(entry, Names::kPriorityAttribute, defaultPriority);
            const DataTypePtr found = manager.GetDataType(category, typeName);
            // The mapping gets its own copy of the type. An unknown category and name pair leaves
            // it null, and the mapping is still added.
            DataTypePtr own = found ? std::make_shared<const DataType>(*found) : nullptr;
            auto matcher =
                std::make_shared<StringMatcher>(StringMatcher::MatchTypeFromName(mode), ignoreCase, text, mode);
            columnMappings.push_back(std::make_shared<ColumnMapping>(matcher, own, priority));
        }
    }
}

// The profile's name is not written, because LoadDataProfile takes it from the file name.
void DataProfile::Save(pugi::xml_document& document, pugi::xml_node element) const {
    SetIntAttribute(document, element, Names::kVersionAttribute, m_version);
    SetBoolAttribute(document, element, Names::kReadOnlyAttribute, m_readOnly);
    SetBoolAttribute(document, element, Names::kSortByTimeAttribute, m_sortByTime);
    SetBoolAttribute(document, element, Names::kAutoSyncAttribute, m_autoSync);
    SetDoubleAttribute(document, element, Names::kAutoSyncOffsetAttribute, m_autoSyncOffset);

    pugi::xml_node calculatorsNode = *AppendChildNode(document, element, Names::kCalculatorsElement);
    for (const std::shared_ptr<Calculator>& calculator : calculators)
        calculator->Serialize(document, *AppendChildNode(document, calculatorsNode, calculator->GetTypeName()));

    // Priorities are written as well: without them a saved profile would read
    // back with every priority 0 and map other columns than the profile it was
    // saved from.
    pugi::xml_node mappings = *AppendChildNode(document, element, Names::kColumnMappingsElement);
    for (const ColumnMappingPtr& mapping : columnMappings) {
        pugi::xml_node entry = *AppendChildNode(document, mappings, Names::kColumnMappingElement);
        // Relies on the mapping having a matcher, as those made by Load do. The matcher keeps the
        // mode's name as it was read, so the same text is written back.
        const StringMatcher& matcher = *mapping->GetMatcher();
        const DataTypePtr& type = mapping->GetDataType();
        SetStringAttribute(document, entry, Names::kInputColumnTextAttribute, matcher.GetText());
        SetStringAttribute(document, entry, Names::kInputColumnMatchModeAttribute, matcher.GetMatchModeName());
        SetBoolAttribute(document, entry, Names::kInputColumnIgnoreCaseAttribute, matcher.GetIgnoreCase());
        // The data type may be null here, unlike the matcher, and is then written as an empty
        // category and name.
        SetStringAttribute(document, entry, Names::kDataCategoryAttribute, type ? type->GetCategory() : std::string());
        SetStringAttribute(document, entry, Names::kDataTypeAttribute, type ? type->GetName() : std::string());
        SetIntAttribute(document, entry, Names::kPriorityAttribute, mapping->GetPriority());
    }
}

// A file that can't be opened or parsed is logged and reported as a KTException with its path.
// Errors in the elements and attributes read afterwards pass to the caller unchanged.
DataProfilePtr LoadDataProfile(const std::string& path) {
    const std::string name = Path::GetFileNameWithoutExtension(path);
    std::shared_ptr<pugi::xml_document> document;
    try {
        document = LoadXmlDocument(path);
    } catch (const std::exception& e) {
        const std::string message = "Error opening data profile file '" + path + "': " + e.what();
        LogMessage(message);
        throw KTException(message);
    }
    const XPathNodePtr element = GetRequiredChildNode(pugi::xpath_node(*document), Names::kDataProfileElement);
    const int version = GetRequiredIntAttribute(*element, Names::kVersionAttribute);
    // A file without a type attribute counts as the one supported type; any other type is refused
    // before a profile is created.
    const std::string type = GetOptionalStringAttribute(*element, Names::kTypeAttribute, Names::kKxmfProfileType);
    if (!StringHelper::IgnoreCaseEquals(type, Names::kKxmfProfileType))
        throw KTException("Unhandled data profile type '" + type + "'");

    auto profile = std::make_shared<KXMFDataProfile>();
    DataProfile& base = *profile;
    // DataProfile::Load doesn't set the name or version, so both are filled in here.
    base.m_name = name;
    base.m_version = version;
    profile->Load(*element);
    return profile;
}

}  // namespace Kinetrax

/*
 * Connects a gauge's named inputs to columns of the loaded telemetry collections. An Input must be
 * bound first: Bind finds the gauge input of the same name and works out a file index and column,
 * which GetValue and GetCollection then use. An unbound or failed input reads as 0 instead of
 * raising an error. GaugeSettings holds the placement of a gauge and its input mappings, keyed by
 * input name.
 */
#include "telemetry/gauges/components/input.h"

#include <pugixml.hpp>

#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/data/xml_helpers.h"

namespace Kinetrax {

Input::Input(std::string inputName, DataTypePtr type, bool fastestLapSamePos)
    : name(std::move(inputName)), dataType(std::move(type)), fromFastestLapSamePos(fastestLapSamePos) {
    // A null type is replaced by the running time type, so an input made without one still has
    // something to map to a column.
    if (!dataType) dataType = DataProfileManager::GetInstance().GetSpecialDataType("RunningTimeSecs");
}

// The file index and column are not passed on, so the clone has to be bound itself. The data type
// object is shared, which works because Bind replaces the pointer and does not alter the object.
std::shared_ptr<Input> Input::Clone() const { return std::make_shared<Input>(name, dataType, fromFastestLapSamePos); }

void Input::Bind(const InputList& gaugeInputs, const CollectionList& collections) {
    // Cleared first, so an input whose name no longer matches doesn't go on reading its former
    // column.
    dataFileIndex = -1;
    column = -1;
    // The loop does not stop at a match: if two gauge inputs share the name, the last one decides.
    for (const std::shared_ptr<Input>& gaugeInput : gaugeInputs) {
        if (!gaugeInput || gaugeInput->name != name) continue;
        if (gaugeInput->dataType)
            dataType = std::make_shared<DataType>(gaugeInput->dataType->GetCategory(), gaugeInput->dataType->GetName(),
                                                  gaugeInput->dataType->IsBuiltIn());
        dataFileIndex = gaugeInput->dataFileIndex;
        column = -1;
        // With a missing file or an index out of range the column stays -1, and the input then
        // reads as 0.
        if (dataFileIndex >= 0 && size_t(dataFileIndex) < collections.size() && collections[size_t(dataFileIndex)])
            column = collections[size_t(dataFileIndex)]->GetMappedColumn(dataType, true);
        fromFastestLapSamePos = gaugeInput->fromFastestLapSamePos;
    }
}

std::shared_ptr<TelemetryCollection> Input::GetCollection(const CollectionList& collections) const {
    // An input whose type has no column counts as having no collection, even if its file index is
    // valid.
    if (column == -1 || dataFileIndex < 0 || size_t(dataFileIndex) >= collections.size()) return nullptr;
    return collections[size_t(dataFileIndex)];
}

double Input::GetValue(const CollectionList& collections) const {
    if (dataFileIndex < 0 || column < 0 || size_t(dataFileIndex) >= collections.size()) return 0;
    try {
        const std::shared_ptr<TelemetryCollection>& collection = collections[size_t(dataFileIndex)];
        if (!collection) return 0;
        double value = collection->GetValueAtCurrentTime(column);
        // Time is reported relative to the trimmed start: at 12.5 with a start trim of 10 the
        // result is 2.5. Other columns are returned unchanged.
        if (column == collection->GetTimeColumnIndex()) value -= collection->GetStartTrim();
        return value;
    } catch (const std::exception&) {
        return 0;
    }
}

GaugeSettings::GaugeSettings(const pugi::xml_node& element, bool templateMode) { Load(element, templateMode); }

GaugeSettings::GaugeSettings(const GaugeSettings& other)
    : name(other.name),
      transparency(other.transparency),
      x(other.x),
      y(other.y),
      scale(other.scale),
      visible(other.visible) {
    for (const auto& [key, mapping] : other.inputMappings)
        if (mapping) inputMappings.emplace(key, std::make_shared<InputMapping>(*mapping));
}

void GaugeSettings::Load(const pugi::xml_node& element, bool templateMode) {
    const pugi::xpath_node context(element);
    name = GetRequiredStringAttribute(context, "name");
    transparency = GetRequiredFloatAttribute(context, "transparency");
    x = GetRequiredFloatAttribute(context, "x");
    y = GetRequiredFloatAttribute(context, "y");
    for (const pugi::xml_node& child : element.children("InputMapping")) {
        const pugi::xpath_node c(child);
        auto mapping = std::make_shared<InputMapping>();
        mapping->gaugeInput = GetRequiredStringAttribute(c, "gaugeInput");
        mapping->fromFastestLapSamePos = GetOptionalBoolAttribute(c, "fromFastestLapSamePos", false);
        // A template describes inputs without tying them to data, so the file index and column are
        // not asked for.
        if (!templateMode) {
            mapping->dataFileIndex = GetRequiredIntAttribute(c, "dataFileIndex");
            mapping->dataColumn = GetRequiredStringAttribute(c, "dataColumn");
        }
        AddInputMapping(mapping);
    }
}

void GaugeSettings::AddInputMapping(const std::shared_ptr<InputMapping>& mapping) {
    // The first mapping for a name is kept and later ones are ignored, also when Load runs again
    // on an object that already has mappings.
    if (mapping) inputMappings.emplace(mapping->gaugeInput, mapping);
}

std::shared_ptr<InputMapping> GaugeSettings::GetInputMapping(const std::string& inputName) const {
    auto it = inputMappings.find(inputName);
    if (it != inputMappings.end()) return it->second;
    LogMessage("Project has a gauge looking for an input named '" + inputName + "', which does not exist.\n");
    // The miss is only logged, so callers must check for null.
    return nullptr;
}

}  // namespace Kinetrax

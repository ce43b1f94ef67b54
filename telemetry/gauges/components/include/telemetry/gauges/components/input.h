#pragma once
// The named telemetry inputs of gauges and components, and the records of a
// template's gauge placement that feed them: which data file and column serve
// each gauge input. Owned by one overlay entry; no locks.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "telemetry/data/data_type.h"

namespace pugi {
class xml_node;
}  // namespace pugi

namespace Kinetrax {

class TelemetryCollection;
class Input;
using InputList = std::vector<std::shared_ptr<Input>>;
using CollectionList = std::vector<std::shared_ptr<TelemetryCollection>>;

class Input {
public:
    // A null data type takes the catalogue's "RunningTimeSecs" type.
    Input(std::string inputName, DataTypePtr type, bool fastestLapSamePos);
    // Same name, the same data type object and flag; the binding reset.
    std::shared_ptr<Input> Clone() const;
    // Binds from the gauge's inputs (a later match of the name wins) and the
    // entry's data files; without a match the input stays unbound.
    void Bind(const InputList& gaugeInputs, const CollectionList& collections);
    // The bound data file, or empty.
    std::shared_ptr<TelemetryCollection> GetCollection(const CollectionList& collections) const;
    // The current value of the bound column (a time column reads seconds from
    // the data's start); 0 unbound or on any error.
    double GetValue(const CollectionList& collections) const;

    std::string name;
    DataTypePtr dataType;
    bool fromFastestLapSamePos = false;
    int dataFileIndex = -1;
    int column = -1;
    std::string dataColumn;
};

class InputMapping {
public:
    InputMapping() = default;
    InputMapping(std::string input, int fileIndex, std::string columnName, bool fastestLapSamePos)
        : gaugeInput(std::move(input)),
          dataFileIndex(fileIndex),
          dataColumn(std::move(columnName)),
          fromFastestLapSamePos(fastestLapSamePos) {}

    std::string gaugeInput;
    int dataFileIndex = -1;
    std::string dataColumn;
    bool fromFastestLapSamePos = false;
};

// One gauge of a template: its folder name, placement and input mappings.
class GaugeSettings {
public:
    GaugeSettings() = default;
    // Reads a template's "Gauge" element; throws KTException (missing or bad
    // attributes). Template mode skips "dataFileIndex" and "dataColumn".
    GaugeSettings(const pugi::xml_node& element, bool templateMode);
    // Mappings copied into new objects; the rotation is not copied.
    GaugeSettings(const GaugeSettings& other);
    GaugeSettings& operator=(const GaugeSettings&) = delete;

    void Load(const pugi::xml_node& element, bool templateMode);
    // Empty, with a log line, when no mapping serves the input.
    std::shared_ptr<InputMapping> GetInputMapping(const std::string& inputName) const;
    // The first mapping of a name stays.
    void AddInputMapping(const std::shared_ptr<InputMapping>& mapping);

    std::string name;
    float transparency = 1;
    float x = 0;
    float y = 0;
    float scale = 1;
    float rotation = 0;
    bool visible = true;
    std::unordered_map<std::string, std::shared_ptr<InputMapping>> inputMappings;
};

}  // namespace Kinetrax

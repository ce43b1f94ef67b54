#pragma once
// Components that show telemetry: one input record per input name of the
// class, each naming the gauge input it reads (its source), bound to the
// entry's data files when the gauge is configured. Not thread-safe.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/gauges/components/analog_settings.h"
#include "telemetry/gauges/components/component.h"
#include "telemetry/gauges/components/input.h"

namespace Kinetrax {

class ComponentWithInputs : public Component {
public:
    // Reads "Inputs/Input[@name=...]" for every input name; missing ones stay
    // unassigned (empty source).
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    void CopyFrom(const Component& source) override;
    void Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                   const std::string& language) override;
    void SetDefaults() override;
    void ClearInputReferences(const std::string& inputName, std::vector<std::vector<int>>& treeIndexes,
                              std::vector<int>& inputPositions) override;
    // Positions outside the list are ignored.
    void SetInputSource(const std::string& inputName, int inputPosition) override;
    void RenameInputReferences(const std::string& oldName, const std::string& newName) override;
    bool IsComplete() const override { return HasAllInputSources(); }
    virtual const std::vector<std::string>& GetInputNames() const = 0;

    void BindInputs(const InputList& gaugeInputs, const CollectionList& collections);
    std::shared_ptr<TelemetryCollection> GetFirstInputCollection(const CollectionList& collections) const;
    InputList GetInputs() const { return inputs; }
    bool HasAllInputSources() const;
    bool HasAllInputsBound() const;
    // The same test over the first `count` inputs only (false when there are fewer).
    bool HasAllInputsBound(size_t count) const;

protected:
    // The value of input i, 0 when it cannot be read.
    double InputValue(size_t i, const CollectionList& collections) const;

    // Each record's `name` is its source: the gauge input it reads.
    InputList inputs;
};

// The one-input list {"Value"} of the components that show one value.
const std::vector<std::string>& ValueInputNames();

// The analog components' common base: the value and angle range.
class AnalogRangeComponentWithInputs : public ComponentWithInputs {
public:
    void LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) override;
    void SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document, pugi::xml_node& element) override;
    void CopyFrom(const Component& source) override;
    // Binds, computes the range (the parent's first), then the children.
    void Configure(float opacity, const InputList& inputs, const CollectionList& collections,
                   const std::string& language) override;
    void SetDefaults() override;
    virtual std::shared_ptr<AnalogRangeSettings> GetAnalogRangeSettings() const { return rangeSettings; }
    virtual std::shared_ptr<AnalogRangeSettings> GetRangeSettings() const { return rangeSettings; }

protected:
    // The range only (inputs already bound), for subclasses that lay
    // themselves out before the children are configured.
    void ConfigureRange(const CollectionList& collections);

    std::shared_ptr<AnalogRangeSettings> rangeSettings;
};

}  // namespace Kinetrax

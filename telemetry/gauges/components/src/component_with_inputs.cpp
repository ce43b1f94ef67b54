/*
 * Adds named data inputs to components, and for one derived type an analog range as well. Inputs
 * are kept by position in the order of GetInputNames, and that position is what callers use to
 * read, set or report them. Loading or SetDefaults fills the list with source names, Configure
 * then binds those names to the data collections, and InputValue reads through the bound inputs.
 * The range is updated after binding, because it uses the first input's column and collection.
 */
#include "telemetry/gauges/components/component_with_inputs.h"

#include <pugixml.hpp>

#include "telemetry/data/xml_helpers.h"

namespace Kinetrax {

void ComponentWithInputs::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) {
    Component::LoadFromXml(gaugeFolder, element);
    const XPathNodePtr list = GetOptionalChildNode(pugi::xpath_node(element), "Inputs");
    inputs.clear();
    // Creates one input for every declared name, even when the file has no entry for it, so index
    // i matches name i. A missing entry gets an empty source name, which counts as unassigned.
    for (const std::string& inputName : GetInputNames()) {
        std::string source;
        // The expression is built from the class's own input names, never
        // from the file's text.
        if (list)
            source = GetOptionalNodeText(*list, std::string("Input") + "[@" + "name" + "='" + inputName + "']", "");
        inputs.push_back(std::make_shared<Input>(source, nullptr, false));
    }
}

void ComponentWithInputs::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document,
                                    pugi::xml_node& element) {
    Component::SaveToXml(gaugeFolder, document, element);
    pugi::xml_node list = *AppendChildNode(document, element, "Inputs");
    const std::vector<std::string>& names = GetInputNames();
    // Stops at the shorter of the two lists, so neither is read past its end.
    for (size_t i = 0; i < inputs.size() && i < names.size(); ++i) {
        pugi::xml_node input = *AppendChildNode(document, list, "Input");
        SetStringAttribute(document, input, "name", names[i]);
        // A null input still leaves its named element in the file, without text, and so loads back
        // with an empty source.
        if (inputs[i]) input.text().set(inputs[i]->name.c_str());
    }
}

void ComponentWithInputs::CopyFrom(const Component& source) {
    // The cast is unchecked: source must be a ComponentWithInputs, as it is when Clone makes the
    // call.
    const auto& s = static_cast<const ComponentWithInputs&>(source);
    inputs.clear();
    // Inputs are cloned so that renaming or binding one component does not touch the other. Nulls
    // are kept to hold the positions.
    for (const std::shared_ptr<Input>& input : s.inputs) inputs.push_back(input ? input->Clone() : nullptr);
    Component::CopyFrom(source);
}

void ComponentWithInputs::Configure(float opacity, const InputList& gaugeInputs, const CollectionList& collections,
                                    const std::string& language) {
    // This component's inputs are bound before the children are configured.
    BindInputs(gaugeInputs, collections);
    Component::Configure(opacity, gaugeInputs, collections, language);
}

void ComponentWithInputs::SetDefaults() {
    Component::SetDefaults();
    inputs.clear();
    for (size_t i = 0; i < GetInputNames().size(); ++i) inputs.push_back(std::make_shared<Input>("", nullptr, false));
}

// Clears the matching source names and records where they were. The two output lists grow in step:
// if inputs 0 and 2 match, the same tree index is added twice, with positions 0 and 2 beside it.
// Existing entries are kept, so one pair of lists can collect the whole tree.
void ComponentWithInputs::ClearInputReferences(const std::string& inputName,
                                               std::vector<std::vector<int>>& treeIndexes,
                                               std::vector<int>& inputPositions) {
    std::vector<int> treeIndex;
    bool haveIndex = false;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::shared_ptr<Input>& input = inputs[i];
        // Unassigned inputs are skipped, so an empty inputName matches nothing.
        if (!input || input->name.empty() || input->name != inputName) continue;
        // The tree index is the same for all inputs of this component, so it is built once, and
        // only when there is a match, since building it climbs the tree and can throw.
        if (!haveIndex) {
            treeIndex = GetTreeIndex();
            haveIndex = true;
        }
        treeIndexes.push_back(treeIndex);
        inputPositions.push_back(int(i));
        input->name.clear();
    }
    Component::ClearInputReferences(inputName, treeIndexes, inputPositions);
}

void ComponentWithInputs::SetInputSource(const std::string& inputName, int inputPosition) {
    // A position past the inputs is ignored rather than written out of bounds.
    if (inputPosition >= 0 && size_t(inputPosition) < inputs.size() && inputs[size_t(inputPosition)])
        inputs[size_t(inputPosition)]->name = inputName;
}

void ComponentWithInputs::RenameInputReferences(const std::string& oldName, const std::string& newName) {
    for (const std::shared_ptr<Input>& input : inputs)
        if (input && !input->name.empty() && input->name == oldName) input->name = newName;
    Component::RenameInputReferences(oldName, newName);
}

void ComponentWithInputs::BindInputs(const InputList& gaugeInputs, const CollectionList& collections) {
    for (const std::shared_ptr<Input>& input : inputs)
        if (input) input->Bind(gaugeInputs, collections);
}

// Returns null when there are no collections or no usable first input, so callers must check the
// result.
std::shared_ptr<TelemetryCollection> ComponentWithInputs::GetFirstInputCollection(
    const CollectionList& collections) const {
    if (collections.empty() || inputs.empty() || !inputs[0]) return nullptr;
    return inputs[0]->GetCollection(collections);
}

bool ComponentWithInputs::HasAllInputSources() const {
    // A component without inputs reports false, not true for an empty set.
    if (inputs.empty()) return false;
    for (const std::shared_ptr<Input>& input : inputs)
        if (!input || input->name.empty()) return false;
    return true;
}

bool ComponentWithInputs::HasAllInputsBound() const { return HasAllInputsBound(inputs.size()); }

// Checks the first count inputs only, which lets a caller ignore optional ones at the end. A count
// of 0, or one larger than the list, gives false.
bool ComponentWithInputs::HasAllInputsBound(size_t count) const {
    if (count == 0 || inputs.size() < count) return false;
    for (size_t i = 0; i < count; ++i) {
        const std::shared_ptr<Input>& input = inputs[i];
        // The column may be known by number or by name: column -1 with a dataColumn of "Speed"
        // passes, while -1 with an empty dataColumn fails.
        if (!input || input->name.empty() || input->dataFileIndex == -1 ||
            (input->column == -1 && input->dataColumn.empty()))
            return false;
    }
    return true;
}

// A position outside the list or a null input reads as 0.
double ComponentWithInputs::InputValue(size_t i, const CollectionList& collections) const {
    return i < inputs.size() && inputs[i] ? inputs[i]->GetValue(collections) : 0;
}

const std::vector<std::string>& ValueInputNames() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::string> names = {"Value"};
    return names;
}

void AnalogRangeComponentWithInputs::LoadFromXml(const std::string& gaugeFolder, const pugi::xml_node& element) {
    ComponentWithInputs::LoadFromXml(gaugeFolder, element);
    rangeSettings = AnalogRangeSettings::Create(element);
}

void AnalogRangeComponentWithInputs::SaveToXml(const std::string& gaugeFolder, pugi::xml_document& document,
                                               pugi::xml_node& element) {
    ComponentWithInputs::SaveToXml(gaugeFolder, document, element);
    if (rangeSettings) rangeSettings->Write(document, element);
}

void AnalogRangeComponentWithInputs::CopyFrom(const Component& source) {
    const auto& s = static_cast<const AnalogRangeComponentWithInputs&>(source);
    // The range is cloned because UpdateRange works on the settings object itself; sharing it
    // would let one component's data affect another.
    rangeSettings = s.rangeSettings ? s.rangeSettings->Clone() : nullptr;
    ComponentWithInputs::CopyFrom(source);
}

void AnalogRangeComponentWithInputs::ConfigureRange(const CollectionList& collections) {
    if (!rangeSettings) return;
    // Column -1 tells the range that no data column is available. The first test mirrors
    // GetFirstInputCollection, so a missing collection comes with -1.
    const int column = collections.empty() || inputs.empty() || !inputs[0] ? -1 : inputs[0]->column;
    rangeSettings->UpdateRange(GetParent(), GetFirstInputCollection(collections), column);
}

void AnalogRangeComponentWithInputs::Configure(float opacity, const InputList& gaugeInputs,
                                               const CollectionList& collections, const std::string& language) {
    // Binding must come before ConfigureRange, which reads the first input's column and
    // collection.
    BindInputs(gaugeInputs, collections);
    ConfigureRange(collections);
    // Goes straight to the base class, because ComponentWithInputs::Configure would bind the
    // inputs a second time.
    Component::Configure(opacity, gaugeInputs, collections, language);
}

void AnalogRangeComponentWithInputs::SetDefaults() {
    ComponentWithInputs::SetDefaults();
    rangeSettings = std::make_shared<AnalogRangeSettings>();
}

}  // namespace Kinetrax

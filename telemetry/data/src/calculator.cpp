/*
 * Holds what the calculators have in common: the names of their input and output columns, the
 * lookup of input columns, copying, and reading and writing the names as XML. A subclass
 * constructor sets its labels and keys and then calls InitializeColumnLists, which fixes the
 * number of columns. Names are matched to columns by position throughout. Initialize turns input
 * names into indices, so it has to run again after a name changes.
 */
#include "telemetry/data/calculator.h"

#include <pugixml.hpp>

#include "telemetry/data/catalogue.h"
#include "telemetry/data/data_column_holder.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/xml_helpers.h"

namespace Kinetrax {

namespace {

// Gives the texts of the selected elements to the names in order; the log
// lines say when the counts differ. Names not given keep their values.
void readColumnNames(const pugi::xpath_node& element, const std::string& path, std::vector<std::string>& names,
                     const char* tooMany, const char* tooFew) {
    const pugi::xpath_node_set selected = element.node().select_nodes(path.c_str());
    size_t given = 0;
    for (const pugi::xpath_node& node : selected) {
        // Tested before the write, so a surplus element never lands outside the list. The names
        // filled so far are kept.
        if (given == names.size()) {
            LogMessage(tooMany);
            return;
        }
        // An element without text overwrites the name with an empty one; only missing elements
        // leave a name as it was.
        names[given++] = node.node().first_child().value();
    }
    if (given < names.size())
        LogMessage(tooFew);
}

void writeColumnNames(pugi::xml_document& document, pugi::xml_node element, const char* listName, const char* itemName,
                      const std::vector<std::string>& names) {
    pugi::xml_node list = *AppendChildNode(document, element, listName);
    // Empty names are written too, since reading goes by position and a skipped one would shift
    // the names after it.
    for (const std::string& name : names)
        AppendChildNode(document, list, itemName)->text().set(name.c_str());
}

}  // namespace

std::string Calculator::GetDisplayName() const { return kCalculatorBaseDisplayName; }

void Calculator::CopyFrom(const Calculator& other) {
    // Copies as many names as both lists have, so neither list changes its size. Column indices
    // are not copied.
    for (size_t i = 0; i < inputColumnNames.size() && i < other.inputColumnNames.size(); ++i)
        inputColumnNames[i] = other.inputColumnNames[i];
    for (size_t i = 0; i < outputColumnNames.size() && i < other.outputColumnNames.size(); ++i)
        outputColumnNames[i] = other.outputColumnNames[i];
}

void Calculator::DeSerialize(const pugi::xpath_node& element) {
    readColumnNames(element, std::string(kInputListElement) + "/" + kInputElement, inputColumnNames,
                    "Calculator.DeSerialize: Got more input columns than expected.",
                    "Calculator.DeSerialize: Got fewer input columns than expected.");
    readColumnNames(element, std::string(kOutputListElement) + "/" + kOutputElement, outputColumnNames,
                    "Calculator.DeSerialize: Got more output columns than expected.",
                    "Calculator.DeSerialize: Got fewer output columns than expected.");
}

void Calculator::Serialize(pugi::xml_document& document, pugi::xml_node element) {
    writeColumnNames(document, element, kInputListElement, kInputElement, inputColumnNames);
    writeColumnNames(document, element, kOutputListElement, kOutputElement, outputColumnNames);
}

void Calculator::Initialize(DataColumnHolder& holder) {
    for (size_t i = 0; i < inputColumnNames.size() && i < inputColumnIndices.size(); ++i)
        inputColumnIndices[i] = holder.GetColumnIndex(inputColumnNames[i]);
}

std::shared_ptr<Calculator> Calculator::Clone() const {
    // CreateInstance has to return the class of this object, because subclasses cast the argument
    // of CopyFrom without a check.
    std::shared_ptr<Calculator> copy = CreateInstance();
    copy->CopyFrom(*this);
    return copy;
}

void Calculator::SetInputColumnName(int input, const std::string& name) {
    // A position outside the list is ignored silently. The stored column index keeps its old value
    // until the next Initialize.
    if (input >= 0 && input < int(inputColumnNames.size()))
        inputColumnNames[size_t(input)] = name;
}

void Calculator::SetOutputColumnName(int output, const std::string& name) {
    if (output >= 0 && output < int(outputColumnNames.size()))
        outputColumnNames[size_t(output)] = name;
}

void Calculator::InitializeColumnLists() {
    // Discards names set earlier. An index of -1 stands for a column not looked up yet.
    inputColumnNames.assign(inputLabels.size(), std::string());
    inputColumnIndices.assign(inputLabels.size(), -1);
    outputColumnNames.assign(outputLabels.size(), std::string());
}

}  // namespace Kinetrax

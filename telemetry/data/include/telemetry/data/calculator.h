#pragma once
// The base of every calculator: derives output columns from input columns of
// a holder (a stream or a collection). Inputs are bound by column name when
// the holder calls Initialize; each output appears in the holder as a
// calculated column. A calculator's results belong to the holder it was last
// initialised with. Configured from XML (DeSerialize) or by cloning; one
// thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/running_statistics.h"

namespace pugi {
class xml_document;
class xml_node;
class xpath_node;
}  // namespace pugi

namespace Kinetrax {

class DataColumnHolder;

class Calculator {
public:
    static constexpr char kInputListElement[] = "InputColumns";
    static constexpr char kInputElement[] = "InputColumn";
    static constexpr char kOutputListElement[] = "OutputColumns";
    static constexpr char kOutputElement[] = "OutputColumn";

    Calculator() = default;
    Calculator(const Calculator&) = delete;
    Calculator& operator=(const Calculator&) = delete;

    virtual std::string GetDisplayName() const;
    // Copies the column names of a calculator of the same class; derived
    // classes then copy their parameters. Results are not copied.
    virtual void CopyFrom(const Calculator& other);
    // Reads the column names below the element ("InputColumns/InputColumn",
    // "OutputColumns/OutputColumn"); too many or too few are logged and names
    // not given keep their values. Derived classes then read their parameters.
    virtual void DeSerialize(const pugi::xpath_node& element);
    // Appends "InputColumns" and "OutputColumns" with one child per name.
    virtual void Serialize(pugi::xml_document& document, pugi::xml_node element);
    // Binds each input to the holder's column of that name (-1 when absent);
    // derived classes then compute and keep their results.
    virtual void Initialize(DataColumnHolder& holder);
    virtual double GetValue(DataColumnHolder& holder, int row, int outputIndex) = 0;
    // A new default instance of the same class.
    virtual std::shared_ptr<Calculator> CreateInstance() const = 0;
    virtual double GetMinimum(DataColumnHolder& holder, int outputIndex) = 0;
    virtual double GetMaximum(DataColumnHolder& holder, int outputIndex) = 0;
    virtual int GetMinimumRow(DataColumnHolder& holder, int outputIndex) = 0;
    virtual int GetMaximumRow(DataColumnHolder& holder, int outputIndex) = 0;
    virtual double GetAverage(DataColumnHolder& holder, int outputIndex) = 0;
    // The registry key and the element name in a profile.
    virtual std::string GetTypeName() const = 0;
    virtual std::string GetDescription() const = 0;
    // The input names the holder must have for the outputs to appear.
    virtual std::vector<std::string> GetRequiredInputColumns() const { return inputColumnNames; }
    virtual bool ShouldPromptForParameters() const { return false; }

    // CreateInstance, then CopyFrom this.
    std::shared_ptr<Calculator> Clone() const;

    const std::vector<std::string>& GetInputLabels() const { return inputLabels; }
    const std::vector<std::string>& GetInputKeys() const { return inputKeys; }
    const std::vector<std::string>& GetOutputLabels() const { return outputLabels; }
    const std::vector<std::string>& GetOutputKeys() const { return outputKeys; }
    const std::vector<std::string>& GetInputColumnNames() const { return inputColumnNames; }
    const std::vector<int>& GetInputColumnIndices() const { return inputColumnIndices; }
    const std::vector<std::string>& GetOutputColumnNames() const { return outputColumnNames; }
    // Names are set by position; positions outside the lists are ignored.
    void SetInputColumnName(int input, const std::string& name);
    void SetOutputColumnName(int output, const std::string& name);

protected:
    // Not virtual: every calculator is made with make_shared of its own class,
    // whose control block destroys it; nothing deletes one through this base.
    ~Calculator() = default;

    // Sizes the name and index lists after the labels (names empty, indices -1).
    void InitializeColumnLists();

    std::vector<std::string> inputLabels;
    std::vector<std::string> inputKeys;
    std::vector<std::string> inputColumnNames;
    std::vector<int> inputColumnIndices;
    std::vector<std::string> outputLabels;
    std::vector<std::string> outputKeys;
    std::vector<std::string> outputColumnNames;
};

using CalculatorPtr = std::shared_ptr<Calculator>;

}  // namespace Kinetrax

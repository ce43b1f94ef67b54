/*
 * Computes one output column by applying a chosen arithmetic or trigonometric operation to an
 * input value and a parameter. The parameter is either a stored constant or a second input column
 * read at the same row. The operation is kept as an index into a name table together with a text,
 * and both travel through copying, loading and saving. Initialize walks the rows through GetValue
 * and Apply to refill the statistics.
 */
#include "telemetry/data/math_calculator.h"

#include <cmath>

#include "calculator_detail.h"
#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/data_column_holder.h"

namespace Kinetrax {

namespace {
constexpr char kMathType[] = "MathCalculator";
constexpr int kMathOperationCount = int(Names::kMathOperations.size());

int mathOperationIndex(const std::string& key) {
    for (int i = 0; i < kMathOperationCount; ++i)
        if (key == Names::kMathOperations[size_t(i)].key)
            return i;
    // A key missing from the table yields the table size, one past the last valid index, which
    // DeSerialize and Serialize test for.
    return kMathOperationCount;
}
}  // namespace

MathCalculator::MathCalculator() : operationText(Names::kMathOperations[0].displayText) {
    inputLabels = {"Input Value", "Input Parameter Column"};
    inputKeys = {"InputValueColumnName", "InputParameterColumnName"};
    outputLabels = {"Output Value"};
    outputKeys = {"OutputValueColumnName"};
    InitializeColumnLists();
}

std::string MathCalculator::GetDisplayName() const { return detail::CalculatorTextOf(kMathType).displayName; }
std::string MathCalculator::GetTypeName() const { return kMathType; }
std::string MathCalculator::GetDescription() const { return detail::CalculatorTextOf(kMathType).description; }

void MathCalculator::CopyFrom(const Calculator& other) {
    Calculator::CopyFrom(other);
    // The cast is unchecked, so other must really be a MathCalculator.
    const auto& source = static_cast<const MathCalculator&>(other);
    operationText = source.operationText;
    operationIndex = source.operationIndex;
    m_parameter = source.m_parameter;
    m_useConstantParameter = source.m_useConstantParameter;
}

void MathCalculator::DeSerialize(const pugi::xpath_node& element) {
    Calculator::DeSerialize(element);
    const std::string key = GetRequiredStringAttribute(element, Names::kMathOperation);
    operationIndex = mathOperationIndex(key);
    // An unknown key is remembered as read, so saving keeps it.
    operationText =
        operationIndex < kMathOperationCount ? Names::kMathOperations[size_t(operationIndex)].displayText : key;
    m_parameter = GetRequiredDoubleAttribute(element, Names::kParameter);
    m_useConstantParameter = GetOptionalBoolAttribute(element, Names::kUseConstantParameter, true);
}

void MathCalculator::Serialize(pugi::xml_document& document, pugi::xml_node element) {
    Calculator::Serialize(document, element);
    const bool known = operationIndex >= 0 && operationIndex < kMathOperationCount;
    SetStringAttribute(document, element, Names::kMathOperation,
                       known ? Names::kMathOperations[size_t(operationIndex)].key : operationText);
    SetDoubleAttribute(document, element, Names::kParameter, m_parameter);
    SetBoolAttribute(document, element, Names::kUseConstantParameter, m_useConstantParameter);
}

std::vector<std::string> MathCalculator::GetRequiredInputColumns() const {
    // With a constant parameter GetValue does not read the second column, so it is not asked for.
    if (m_useConstantParameter)
        return {inputColumnNames[0]};
    return inputColumnNames;
}

// Codes 0 to 15 select the operation; any other code passes x through. Operations with one operand
// ignore p. Apart from the two guarded cases, results stay as floating point gives them, such as
// infinity for 3 / 0 or NaN for the square root of -1.
double MathCalculator::Apply(int operation, double x, double p) {
    switch (operation) {
    case 0: return x + p;
    case 1: return x - p;
    case 2: return x * p;
    case 3: return x / p;
    case 4: return std::sqrt(x);
    case 5: return std::pow(x, p);
    case 6: return std::fmod(x, p);
    case 7: {
        // Logarithm of x to base p by change of base: x = 100 and p = 10 give 4.605 / 2.303 = 2.
        // For p = 1 the divisor would be 0, so the result is set to 0.
        const double base = std::log(p);
        return base == 0 ? 0 : std::log(x) / base;
    }
    case 8: return std::sqrt(x * x + p * p);
    case 9: return std::sin(x);
    case 10: return std::cos(x);
    case 11: return std::tan(x);
    case 12: return std::asin(x);
    case 13: return std::acos(x);
    case 14: return std::atan(x);
    case 15: return x == 0 ? 0 : 1 / x;
    default: return x;
    }
}

double MathCalculator::GetValue(DataColumnHolder& holder, int row, int) {
    const double x = holder.GetValue(row, inputColumnIndices[0]);
    const double p = m_useConstantParameter ? m_parameter : holder.GetValue(row, inputColumnIndices[1]);
    return Apply(operationIndex, x, p);
}

void MathCalculator::Initialize(DataColumnHolder& holder) {
    Calculator::Initialize(holder);
    // Without the reset a second Initialize would count the rows again on top of the first run.
    m_statistics.Reset();
    const int n = holder.GetRowCount();
    for (int r = 0; r < n; ++r)
        m_statistics.Add(GetValue(holder, r, 0));
}

}  // namespace Kinetrax

#pragma once
// The unit converters: one input column converted value by value, on request,
// from an input unit to an output unit of the converter's list (speed,
// temperature, pressure, distance, angle); minimum, maximum and average are
// the input column's, converted, and its rows of the extremes. Units are held
// by name and by position in the list; a name outside the list is kept (and
// written back) and converts nothing. The pressure converter can also subtract
// one standard atmosphere ("makeRelativeToAtmosphere"). Configure, then read;
// one thread at a time.
#include <memory>
#include <string>

#include "telemetry/data/calculator.h"

namespace Kinetrax {

// "MPH", "KPH", "Knots", "m/s", "FPM"; MPH to KPH by default.
class SpeedConverter : public Calculator {
public:
    SpeedConverter();

    std::string GetDisplayName() const override;
    void CopyFrom(const Calculator& other) override;
    // "inputUnit" and "outputUnit" are required.
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    // The output index has no effect: there is one output.
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<SpeedConverter>(); }
    double GetMinimum(DataColumnHolder& holder, int outputIndex) override;
    double GetMaximum(DataColumnHolder& holder, int outputIndex) override;
    int GetMinimumRow(DataColumnHolder& holder, int outputIndex) override;
    int GetMaximumRow(DataColumnHolder& holder, int outputIndex) override;
    double GetAverage(DataColumnHolder& holder, int outputIndex) override;
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

    // A value of the input column in the output unit (the input is the one input).
    double Convert(int input, double value) const;
    const std::string& GetInputUnit() const { return m_inputUnit; }
    const std::string& GetOutputUnit() const { return m_outputUnit; }
    int GetInputUnitCode() const { return m_inputUnitCode; }
    int GetOutputUnitCode() const { return m_outputUnitCode; }
    // Looks each name up in the list (-1 when absent).
    void SetUnits(const std::string& input, const std::string& output);

private:
    std::string m_inputUnit;
    int m_inputUnitCode;
    std::string m_outputUnit;
    int m_outputUnitCode;
};

// "Fahrenheit", "Celsius", "Kelvin"; Fahrenheit to Celsius by default.
class TemperatureConverter : public Calculator {
public:
    TemperatureConverter();

    std::string GetDisplayName() const override;
    void CopyFrom(const Calculator& other) override;
    // "inputUnit" and "outputUnit" are required.
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    // The output index has no effect: there is one output.
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<TemperatureConverter>(); }
    double GetMinimum(DataColumnHolder& holder, int outputIndex) override;
    double GetMaximum(DataColumnHolder& holder, int outputIndex) override;
    int GetMinimumRow(DataColumnHolder& holder, int outputIndex) override;
    int GetMaximumRow(DataColumnHolder& holder, int outputIndex) override;
    double GetAverage(DataColumnHolder& holder, int outputIndex) override;
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

    // A value of the input column in the output unit (the input is the one input).
    double Convert(int input, double value) const;
    const std::string& GetInputUnit() const { return m_inputUnit; }
    const std::string& GetOutputUnit() const { return m_outputUnit; }
    int GetInputUnitCode() const { return m_inputUnitCode; }
    int GetOutputUnitCode() const { return m_outputUnitCode; }
    // Looks each name up in the list (-1 when absent).
    void SetUnits(const std::string& input, const std::string& output);

private:
    std::string m_inputUnit;
    int m_inputUnitCode;
    std::string m_outputUnit;
    int m_outputUnitCode;
};

// "psi", "kPa", "bar"; psi to kPa by default. The atmosphere is subtracted
// in the output unit, also when both units are the same; not for an output
// unit outside the list.
class PressureConverter : public Calculator {
public:
    PressureConverter();

    std::string GetDisplayName() const override;
    void CopyFrom(const Calculator& other) override;
    // "inputUnit" and "outputUnit" are required, "makeRelativeToAtmosphere"
    // is optional (false).
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    // The output index has no effect: there is one output.
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<PressureConverter>(); }
    double GetMinimum(DataColumnHolder& holder, int outputIndex) override;
    double GetMaximum(DataColumnHolder& holder, int outputIndex) override;
    int GetMinimumRow(DataColumnHolder& holder, int outputIndex) override;
    int GetMaximumRow(DataColumnHolder& holder, int outputIndex) override;
    double GetAverage(DataColumnHolder& holder, int outputIndex) override;
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

    // A value of the input column in the output unit (the input is the one input).
    double Convert(int input, double value) const;
    const std::string& GetInputUnit() const { return m_inputUnit; }
    const std::string& GetOutputUnit() const { return m_outputUnit; }
    int GetInputUnitCode() const { return m_inputUnitCode; }
    int GetOutputUnitCode() const { return m_outputUnitCode; }
    // Looks each name up in the list (-1 when absent).
    void SetUnits(const std::string& input, const std::string& output);
    bool GetMakeRelativeToAtmosphere() const { return m_makeRelativeToAtmosphere; }
    void SetMakeRelativeToAtmosphere(bool relative) { m_makeRelativeToAtmosphere = relative; }

private:
    std::string m_inputUnit;
    int m_inputUnitCode;
    std::string m_outputUnit;
    int m_outputUnitCode;
    bool m_makeRelativeToAtmosphere = false;
};

// "Miles", "Kilometers", "Feet", "Meters"; Miles to Kilometers by default.
class DistanceConverter : public Calculator {
public:
    DistanceConverter();

    std::string GetDisplayName() const override;
    void CopyFrom(const Calculator& other) override;
    // "inputUnit" and "outputUnit" are required.
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    // The output index has no effect: there is one output.
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<DistanceConverter>(); }
    double GetMinimum(DataColumnHolder& holder, int outputIndex) override;
    double GetMaximum(DataColumnHolder& holder, int outputIndex) override;
    int GetMinimumRow(DataColumnHolder& holder, int outputIndex) override;
    int GetMaximumRow(DataColumnHolder& holder, int outputIndex) override;
    double GetAverage(DataColumnHolder& holder, int outputIndex) override;
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

    // A value of the input column in the output unit (the input is the one input).
    double Convert(int input, double value) const;
    const std::string& GetInputUnit() const { return m_inputUnit; }
    const std::string& GetOutputUnit() const { return m_outputUnit; }
    int GetInputUnitCode() const { return m_inputUnitCode; }
    int GetOutputUnitCode() const { return m_outputUnitCode; }
    // Looks each name up in the list (-1 when absent).
    void SetUnits(const std::string& input, const std::string& output);

private:
    std::string m_inputUnit;
    int m_inputUnitCode;
    std::string m_outputUnit;
    int m_outputUnitCode;
};

// "Degrees", "Radians", "Grade Percentage"; Radians to Degrees by default.
class AngleConverter : public Calculator {
public:
    AngleConverter();

    std::string GetDisplayName() const override;
    void CopyFrom(const Calculator& other) override;
    // "inputUnit" and "outputUnit" are required.
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    // The output index has no effect: there is one output.
    double GetValue(DataColumnHolder& holder, int row, int outputIndex) override;
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<AngleConverter>(); }
    double GetMinimum(DataColumnHolder& holder, int outputIndex) override;
    double GetMaximum(DataColumnHolder& holder, int outputIndex) override;
    int GetMinimumRow(DataColumnHolder& holder, int outputIndex) override;
    int GetMaximumRow(DataColumnHolder& holder, int outputIndex) override;
    double GetAverage(DataColumnHolder& holder, int outputIndex) override;
    std::string GetTypeName() const override;
    std::string GetDescription() const override;

    // A value of the input column in the output unit (the input is the one input).
    double Convert(int input, double value) const;
    const std::string& GetInputUnit() const { return m_inputUnit; }
    const std::string& GetOutputUnit() const { return m_outputUnit; }
    int GetInputUnitCode() const { return m_inputUnitCode; }
    int GetOutputUnitCode() const { return m_outputUnitCode; }
    // Looks each name up in the list (-1 when absent).
    void SetUnits(const std::string& input, const std::string& output);

private:
    std::string m_inputUnit;
    int m_inputUnitCode;
    std::string m_outputUnit;
    int m_outputUnitCode;
};

}  // namespace Kinetrax

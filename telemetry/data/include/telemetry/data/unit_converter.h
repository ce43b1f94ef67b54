#pragma once
// The unit converters: one input column converted value by value from an
// input unit to an output unit of the converter's list (speed, temperature,
// pressure, distance, angle). Units are held by name and by position in the
// list; a name outside the list is kept (and written back) and converts
// nothing. The pressure converter can also subtract one standard atmosphere
// ("makeRelativeToAtmosphere"). Configure, then read; one thread at a time.
#include <memory>
#include <string>

#include "telemetry/data/value_converter.h"

namespace Kinetrax {

struct UnitConverterKind;

class UnitConverter : public ValueConverter {
public:
    std::string GetDisplayName() const override;
    void CopyFrom(const Calculator& other) override;
    // "inputUnit" and "outputUnit" are required; pressure also reads the
    // optional "makeRelativeToAtmosphere" (false).
    void DeSerialize(const pugi::xpath_node& element) override;
    void Serialize(pugi::xml_document& document, pugi::xml_node element) override;
    std::string GetTypeName() const override;
    std::string GetDescription() const override;
    double Convert(int input, double value) const override;

    const std::string& GetInputUnit() const { return m_inputUnit; }
    const std::string& GetOutputUnit() const { return m_outputUnit; }
    int GetInputUnitCode() const { return m_inputUnitCode; }
    int GetOutputUnitCode() const { return m_outputUnitCode; }
    // Looks each name up in the list (-1 when absent).
    void SetUnits(const std::string& input, const std::string& output);

protected:
    explicit UnitConverter(const UnitConverterKind& kind);

    const UnitConverterKind& m_kind;
    std::string m_inputUnit;
    int m_inputUnitCode;
    std::string m_outputUnit;
    int m_outputUnitCode;
    bool m_makeRelativeToAtmosphere = false;
};

// "MPH", "KPH", "Knots", "m/s", "FPM"; MPH to KPH by default.
class SpeedConverter : public UnitConverter {
public:
    SpeedConverter();
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<SpeedConverter>(); }
};

// "Fahrenheit", "Celsius", "Kelvin"; Fahrenheit to Celsius by default.
class TemperatureConverter : public UnitConverter {
public:
    TemperatureConverter();
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<TemperatureConverter>(); }
};

// "psi", "kPa", "bar"; psi to kPa by default. The atmosphere is subtracted
// in the output unit, also when both units are the same; not for an output
// unit outside the list.
class PressureConverter : public UnitConverter {
public:
    PressureConverter();
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<PressureConverter>(); }
    bool GetMakeRelativeToAtmosphere() const { return m_makeRelativeToAtmosphere; }
    void SetMakeRelativeToAtmosphere(bool relative) { m_makeRelativeToAtmosphere = relative; }
};

// "Miles", "Kilometers", "Feet", "Meters"; Miles to Kilometers by default.
class DistanceConverter : public UnitConverter {
public:
    DistanceConverter();
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<DistanceConverter>(); }
};

// "Degrees", "Radians", "Grade Percentage"; Radians to Degrees by default.
class AngleConverter : public UnitConverter {
public:
    AngleConverter();
    std::shared_ptr<Calculator> CreateInstance() const override { return std::make_shared<AngleConverter>(); }
};

}  // namespace Kinetrax

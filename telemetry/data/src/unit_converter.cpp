#include "telemetry/data/unit_converter.h"

#include <cmath>

#include "calculator_detail.h"
#include "converted_column.h"
#include "telemetry/data/attribute_writers.h"

namespace Kinetrax {

namespace {

// What tells one unit converter from another: its texts, columns, unit list,
// defaults and conversion.
struct UnitConverterKind {
    const char* typeName;
    const char* inputLabel;
    const char* inputKey;
    const char* outputLabel;
    const char* outputKey;
    const char* const* units;
    int unitCount;
    int defaultInput;
    int defaultOutput;
    // Both codes lie in the list and differ.
    double (*convert)(double value, int input, int output);
};

// Factors by [input][output], as the engine has always used them (not exact
// reciprocals of each other).
constexpr double kSpeedFactors[5][5] = {
    {1, 1.609344, 0.868976242, 0.44704, 88},
    {0.621371192, 1, 0.539956803, 0.277777778, 54.6806649},
    {1.15077945, 1.852, 1, 1.852 / 3.6, 101.268591},
    {2.23693629, 3.6, 3.6 / 1.852, 1, 196.850394},
    {0.0113636364, 0.018288, 0.00987473002, 0.00508, 1},
};
constexpr double kPressureFactors[3][3] = {
    {1, 6.89475, 0.06894},
    {0.14503, 1, 0.01},
    {14.50377, 100, 1},
};
constexpr double kDistanceFactors[4][4] = {
    {1, 1.609344, 5280, 1609.344},
    {0.621371192, 1, 3280.8399, 1000},
    {0.000189393939, 0.0003048, 1, 0.3048},
    {0.000621371192, 0.001, 3.2808399, 1},
};

double convertSpeed(double x, int in, int out) { return x * kSpeedFactors[in][out]; }
double convertPressure(double x, int in, int out) { return x * kPressureFactors[in][out]; }
double convertDistance(double x, int in, int out) { return x * kDistanceFactors[in][out]; }

double convertTemperature(double x, int in, int out) {
    constexpr double kFiveNinths = 0.5555555555555556;
    switch (in * 3 + out) {
    case 0 * 3 + 1: return (x - 32) * kFiveNinths;
    case 0 * 3 + 2: return (x - 32) * kFiveNinths + 273.15;
    case 1 * 3 + 0: return x * 1.8 + 32;
    case 1 * 3 + 2: return x + 273.15;
    case 2 * 3 + 0: return x * 1.8 - 459.67;
    case 2 * 3 + 1: return x - 273.15;
    default: return x;
    }
}

double convertAngle(double x, int in, int out) {
    switch (in * 3 + out) {
    case 0 * 3 + 1: return x * detail::kRadiansPerDegree;
    case 0 * 3 + 2: return std::tan(x * detail::kRadiansPerDegree) * 100;
    case 1 * 3 + 0: return x * detail::kDegreesPerRadian;
    case 1 * 3 + 2: return std::tan(x) * 100;
    case 2 * 3 + 0: return std::atan(x / 100) * detail::kDegreesPerRadian;
    case 2 * 3 + 1: return std::atan(x / 100);
    default: return x;
    }
}

const UnitConverterKind kSpeedKind = {
    "SpeedConverter", "Input Speed", "InputSpeedColumnName", "Output Speed", "OutputSpeedColumnName",
    Names::kSpeedUnits.data(), int(Names::kSpeedUnits.size()), 0, 1, convertSpeed};
const UnitConverterKind kTemperatureKind = {
    "TemperatureConverter", "Input Temperature", "InputTemperatureColumnName", "Output Temperature",
    "OutputTemperatureColumnName", Names::kTemperatureUnits.data(), int(Names::kTemperatureUnits.size()), 0, 1,
    convertTemperature};
const UnitConverterKind kPressureKind = {
    "PressureConverter", "Input Pressure", "InputPressureColumnName", "Output Pressure", "OutputPressureColumnName",
    Names::kPressureUnits.data(), int(Names::kPressureUnits.size()), 0, 1, convertPressure};
const UnitConverterKind kDistanceKind = {
    "DistanceConverter", "Input Distance", "InputDistanceColumnName", "Output Distance", "OutputDistanceColumnName",
    Names::kDistanceUnits.data(), int(Names::kDistanceUnits.size()), 0, 1, convertDistance};
// The one converter whose default input is not the first unit of its list.
const UnitConverterKind kAngleKind = {
    "AngleConverter", "Input Angle", "InputAngleColumnName", "Output Angle", "OutputAngleColumnName",
    Names::kAngleUnits.data(), int(Names::kAngleUnits.size()), 1, 0, convertAngle};

int unitCode(const UnitConverterKind& kind, const std::string& name) {
    for (int i = 0; i < kind.unitCount; ++i)
        if (name == kind.units[i])
            return i;
    return -1;
}

// Unchanged when the codes are equal or either lies outside the list.
double convertUnits(const UnitConverterKind& kind, int in, int out, double value) {
    const bool known = in >= 0 && in < kind.unitCount && out >= 0 && out < kind.unitCount;
    return known && in != out ? kind.convert(value, in, out) : value;
}

}  // namespace

// What the five unit converters do alike, each over its own unit fields and
// its kind; CopyFrom, DeSerialize, Serialize and Convert follow per class.
#define KZ_UNIT_CONVERTER_OPERATIONS(Class, kind)                                                              \
    Class::Class()                                                                                             \
        : m_inputUnit(kind.units[kind.defaultInput]),                                                          \
          m_inputUnitCode(kind.defaultInput),                                                                  \
          m_outputUnit(kind.units[kind.defaultOutput]),                                                        \
          m_outputUnitCode(kind.defaultOutput) {                                                               \
        inputLabels = {kind.inputLabel};                                                                       \
        inputKeys = {kind.inputKey};                                                                           \
        outputLabels = {kind.outputLabel};                                                                     \
        outputKeys = {kind.outputKey};                                                                         \
        InitializeColumnLists();                                                                               \
    }                                                                                                          \
    std::string Class::GetDisplayName() const { return detail::CalculatorTextOf(kind.typeName).displayName; }  \
    std::string Class::GetTypeName() const { return kind.typeName; }                                           \
    std::string Class::GetDescription() const { return detail::CalculatorTextOf(kind.typeName).description; }  \
    void Class::SetUnits(const std::string& input, const std::string& output) {                                \
        m_inputUnit = input;                                                                                   \
        m_inputUnitCode = unitCode(kind, input);                                                               \
        m_outputUnit = output;                                                                                 \
        m_outputUnitCode = unitCode(kind, output);                                                             \
    }                                                                                                          \
    KZ_CONVERTED_COLUMN_OPERATIONS(Class)

// The converters without a step of their own after the units.
#define KZ_PLAIN_UNIT_CONVERTER(Class, kind)                                                                   \
    KZ_UNIT_CONVERTER_OPERATIONS(Class, kind)                                                                  \
    void Class::CopyFrom(const Calculator& other) {                                                            \
        Calculator::CopyFrom(other);                                                                           \
        const auto& source = static_cast<const Class&>(other);                                                 \
        m_inputUnit = source.m_inputUnit;                                                                      \
        m_inputUnitCode = source.m_inputUnitCode;                                                              \
        m_outputUnit = source.m_outputUnit;                                                                    \
        m_outputUnitCode = source.m_outputUnitCode;                                                            \
    }                                                                                                          \
    void Class::DeSerialize(const pugi::xpath_node& element) {                                                 \
        Calculator::DeSerialize(element);                                                                      \
        const std::string input = GetRequiredStringAttribute(element, Names::kInputUnit);                      \
        const std::string output = GetRequiredStringAttribute(element, Names::kOutputUnit);                    \
        SetUnits(input, output);                                                                               \
    }                                                                                                          \
    void Class::Serialize(pugi::xml_document& document, pugi::xml_node element) {                              \
        Calculator::Serialize(document, element);                                                              \
        SetStringAttribute(document, element, Names::kInputUnit, m_inputUnit);                                 \
        SetStringAttribute(document, element, Names::kOutputUnit, m_outputUnit);                               \
    }                                                                                                          \
    double Class::Convert(int, double value) const {                                                           \
        return convertUnits(kind, m_inputUnitCode, m_outputUnitCode, value);                                   \
    }

KZ_PLAIN_UNIT_CONVERTER(SpeedConverter, kSpeedKind)
KZ_PLAIN_UNIT_CONVERTER(TemperatureConverter, kTemperatureKind)
KZ_PLAIN_UNIT_CONVERTER(DistanceConverter, kDistanceKind)
KZ_PLAIN_UNIT_CONVERTER(AngleConverter, kAngleKind)

KZ_UNIT_CONVERTER_OPERATIONS(PressureConverter, kPressureKind)

void PressureConverter::CopyFrom(const Calculator& other) {
    Calculator::CopyFrom(other);
    const auto& source = static_cast<const PressureConverter&>(other);
    m_inputUnit = source.m_inputUnit;
    m_inputUnitCode = source.m_inputUnitCode;
    m_outputUnit = source.m_outputUnit;
    m_outputUnitCode = source.m_outputUnitCode;
    m_makeRelativeToAtmosphere = source.m_makeRelativeToAtmosphere;
}

void PressureConverter::DeSerialize(const pugi::xpath_node& element) {
    Calculator::DeSerialize(element);
    const std::string input = GetRequiredStringAttribute(element, Names::kInputUnit);
    const std::string output = GetRequiredStringAttribute(element, Names::kOutputUnit);
    SetUnits(input, output);
    m_makeRelativeToAtmosphere = GetOptionalBoolAttribute(element, Names::kMakeRelativeToAtmosphere, false);
}

void PressureConverter::Serialize(pugi::xml_document& document, pugi::xml_node element) {
    Calculator::Serialize(document, element);
    SetStringAttribute(document, element, Names::kInputUnit, m_inputUnit);
    SetStringAttribute(document, element, Names::kOutputUnit, m_outputUnit);
    SetBoolAttribute(document, element, Names::kMakeRelativeToAtmosphere, m_makeRelativeToAtmosphere);
}

double PressureConverter::Convert(int, double value) const {
    const int out = m_outputUnitCode;
    double result = convertUnits(kPressureKind, m_inputUnitCode, out, value);
    // The reference pressures exist only for the units of the list.
    if (m_makeRelativeToAtmosphere && out >= 0 && out < int(Names::kReferencePressures.size()))
        result -= Names::kReferencePressures[size_t(out)];
    return result;
}

#undef KZ_PLAIN_UNIT_CONVERTER
#undef KZ_UNIT_CONVERTER_OPERATIONS

}  // namespace Kinetrax

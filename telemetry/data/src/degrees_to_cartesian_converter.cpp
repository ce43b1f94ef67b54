/*
 * Turns GPS longitude and latitude in degrees into flat X and Y columns in a chosen output unit.
 * Settings are read from and written to XML by name but held as positions in the Names lists, and
 * Convert chooses its formula and unit factor by those positions. Reordering a list would
 * therefore change the meaning of the stored codes.
 */
#include "telemetry/data/degrees_to_cartesian_converter.h"

#include "calculator_detail.h"
#include "converted_column.h"
#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/race_track_profile.h"

namespace Kinetrax {

namespace {
constexpr char kCartesianType[] = "DegreesToCartesianConverter";
constexpr int kOldAlgorithm = 0;
}  // namespace

// The order is fixed: position 0 is longitude and position 1 latitude, which Convert relies on to
// tell the axes apart.
DegreesToCartesianConverter::DegreesToCartesianConverter() {
    inputLabels = {"Input GPS Longitude / X", "Input GPS Latitude / Y"};
    inputKeys = {"InputGPSLongitudeColumnName", "InputGPSLatitudeColumnName"};
    outputLabels = {"Output GPS Longitude / X", "Output GPS Latitude / Y"};
    outputKeys = {"OutputGPSXColumnName", "OutputGPSYColumnName"};
    InitializeColumnLists();
}

std::string DegreesToCartesianConverter::GetDisplayName() const {
    return detail::CalculatorTextOf(kCartesianType).displayName;
}
std::string DegreesToCartesianConverter::GetTypeName() const { return kCartesianType; }
std::string DegreesToCartesianConverter::GetDescription() const {
    return detail::CalculatorTextOf(kCartesianType).description;
}

void DegreesToCartesianConverter::CopyFrom(const Calculator& other) {
    Calculator::CopyFrom(other);
    // The cast is not checked at run time, so other must be a DegreesToCartesianConverter.
    const auto& source = static_cast<const DegreesToCartesianConverter&>(other);
    m_inputUnit = source.m_inputUnit;
    m_outputUnit = source.m_outputUnit;
    m_algorithm = source.m_algorithm;
}

void DegreesToCartesianConverter::DeSerialize(const pugi::xpath_node& element) {
    Calculator::DeSerialize(element);
    m_inputUnit = detail::RequiredChoice(element, Names::kInputUnit, Names::kCartesianInputUnits,
                                         "Invalid input unit string ");
    m_outputUnit = detail::RequiredChoice(element, Names::kOutputUnit, Names::kCartesianOutputUnits,
                                          "Invalid output unit string ");
    // Unlike the two units, the algorithm may be absent and then means the old one. An unknown
    // name throws before m_algorithm is touched.
    const std::string algorithm =
        GetOptionalStringAttribute(element, Names::kAlgorithm, Names::kCartesianAlgorithms[kOldAlgorithm]);
    const int code = Names::PositionOf(Names::kCartesianAlgorithms, algorithm);
    if (code < 0)
        throw KTException("Invalid algorithm string '" + algorithm + "'");
    m_algorithm = code;
}

void DegreesToCartesianConverter::Serialize(pugi::xml_document& document, pugi::xml_node element) {
    Calculator::Serialize(document, element);
    SetStringAttribute(document, element, Names::kInputUnit, detail::ChoiceName(Names::kCartesianInputUnits, m_inputUnit));
    SetStringAttribute(document, element, Names::kOutputUnit,
                       detail::ChoiceName(Names::kCartesianOutputUnits, m_outputUnit));
    SetStringAttribute(document, element, Names::kAlgorithm, detail::ChoiceName(Names::kCartesianAlgorithms, m_algorithm));
}

double DegreesToCartesianConverter::Convert(int input, double degrees) const {
    const bool latitude = input == 1;
    double metres;
    if (m_algorithm == kOldAlgorithm)
        metres = degrees * (latitude ? m_yScale : m_xScale);
    else
        metres = latitude ? RaceTrackProfile::MercatorY(degrees) : RaceTrackProfile::MercatorX(degrees);
    switch (m_outputUnit) {
    case 0: return metres * 3.2808399;
    case 2: return metres * 0.000621371192;
    case 3: return metres / 1000;
    // Code 1 has no case of its own and comes here, so the metres pass through unchanged.
    default: return metres;
    }
}

KZ_CONVERTED_COLUMN_OPERATIONS(DegreesToCartesianConverter)

}  // namespace Kinetrax

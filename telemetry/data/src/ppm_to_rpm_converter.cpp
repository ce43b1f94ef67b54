/*
 * Scales an input column by two over a stored cylinder count to give engine speed. The cylinder
 * count and a prompt flag are copied, loaded and saved along with the base calculator's settings.
 */
#include "telemetry/data/ppm_to_rpm_converter.h"

#include "calculator_detail.h"
#include "converted_column.h"
#include "telemetry/data/attribute_writers.h"

namespace Kinetrax {

namespace {
constexpr char kPpmType[] = "PpmToRpmConverter";
}

PpmToRpmConverter::PpmToRpmConverter() {
    inputLabels = {"PPM"};
    inputKeys = {"PPMColumnName"};
    outputLabels = {"RPM"};
    outputKeys = {"RPMColumnName"};
    InitializeColumnLists();
}

std::string PpmToRpmConverter::GetDisplayName() const { return detail::CalculatorTextOf(kPpmType).displayName; }
std::string PpmToRpmConverter::GetTypeName() const { return kPpmType; }
std::string PpmToRpmConverter::GetDescription() const { return detail::CalculatorTextOf(kPpmType).description; }

void PpmToRpmConverter::CopyFrom(const Calculator& other) {
    Calculator::CopyFrom(other);
    // The cast is unchecked, so other must really be a PpmToRpmConverter.
    const auto& source = static_cast<const PpmToRpmConverter&>(other);
    m_cylinderCount = source.m_cylinderCount;
    m_promptForCylinderCount = source.m_promptForCylinderCount;
}

void PpmToRpmConverter::DeSerialize(const pugi::xpath_node& element) {
    Calculator::DeSerialize(element);
    m_cylinderCount = GetRequiredIntAttribute(element, Names::kCylinderCount);
    m_promptForCylinderCount = GetRequiredBoolAttribute(element, Names::kPromptForCylinderCount);
}

void PpmToRpmConverter::Serialize(pugi::xml_document& document, pugi::xml_node element) {
    Calculator::Serialize(document, element);
    SetIntAttribute(document, element, Names::kCylinderCount, m_cylinderCount);
    SetBoolAttribute(document, element, Names::kPromptForCylinderCount, m_promptForCylinderCount);
}

// Fits an engine in which each cylinder gives one pulse per two revolutions: 6000 pulses per
// minute from 4 cylinders are 6000 * 2 / 4 = 3000 RPM. The cylinder count must not be 0.
double PpmToRpmConverter::Convert(int, double value) const { return value * 2 / double(m_cylinderCount); }

KZ_CONVERTED_COLUMN_OPERATIONS(PpmToRpmConverter)

}  // namespace Kinetrax

#pragma once
// Shared pieces of the calculator classes: their catalogue texts, the reading
// of a choice attribute, the validity test of gap-filling calculators and the
// neighbour-row searches of the ones that difference over time.
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "telemetry/data/catalogue.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/vocabulary.h"
#include "telemetry/data/xml_helpers.h"

namespace Kinetrax {
namespace detail {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kDegreesPerRadian = 57.29577951308232;
inline constexpr double kRadiansPerDegree = 0.017453292519943295;
inline constexpr double kStandardGravity = 9.80665;

// Every registered class has a catalogue row.
inline const CalculatorText& CalculatorTextOf(const char* typeName) { return *FindCalculatorText(typeName); }

// A value that fills gaps: neither not-a-number nor positive infinity.
inline bool IsUsableValue(double v) { return !std::isnan(v) && v != std::numeric_limits<double>::infinity(); }

// A required text attribute that must name an entry of the list; otherwise
// "<prefix>'<text>'" is thrown.
template <std::size_t N>
int RequiredChoice(const pugi::xpath_node& element, const char* key, const std::array<const char*, N>& list,
                   const char* invalidPrefix) {
    const std::string text = GetRequiredStringAttribute(element, key);
    const int code = Names::PositionOf(list, text);
    if (code < 0)
        throw KTException(std::string(invalidPrefix) + "'" + text + "'");
    return code;
}

// "Standard" 0, "Metric" 1, any other text 2.
inline int UnitSystemCode(const std::string& text) {
    const int code = Names::PositionOf(Names::kUnitSystems, text);
    return code < 0 ? 2 : code;
}

// The name at a code, or the empty text outside the list.
template <std::size_t N>
const char* ChoiceName(const std::array<const char*, N>& list, int code) {
    return code >= 0 && code < int(N) ? list[std::size_t(code)] : "";
}

// Rows before the first usable value (neither NaN nor positive infinity)
// take it; without one, every row becomes 0. Later gaps stay.
void FillLeadingRows(std::vector<double>& values);

// For every row c, the nearest row before it whose time lies more than `gap`
// earlier, or -1. Linear for times that never fall; a plain search otherwise.
std::vector<int> EarlierRows(const std::vector<double>& times, double gap);
// For every row c, the nearest row after it whose time lies more than `gap`
// later, or -1.
std::vector<int> LaterRows(const std::vector<double>& times, double gap);

}  // namespace detail
}  // namespace Kinetrax

#pragma once
// The fixed texts under which calculator and gauge-component classes present
// themselves: the name stored in XML, a display name and a description. Rows
// live for the whole process; classes answer their own row's texts.
#include <string>
#include <vector>

namespace Kinetrax {

struct CalculatorText {
    std::string className;
    std::string typeName;
    std::string displayName;
    std::string description;
};

struct ComponentText {
    std::string className;
    std::string elementName;
    std::string displayName;
    std::string description;
};

// What the bases answer as display name.
inline constexpr char kCalculatorBaseDisplayName[] = "Calculator";
inline constexpr char kComponentBaseDisplayName[] = "Component";

// The 21 registered calculator classes (the lap-information calculator, which
// answers empty texts, is not among them).
const std::vector<CalculatorText>& CalculatorCatalogue();
// The row of a type name (exact), or null.
const CalculatorText* FindCalculatorText(const std::string& typeName);

// The 29 gauge-component classes.
const std::vector<ComponentText>& ComponentCatalogue();
// The row of an element name (exact), or null.
const ComponentText* FindComponentText(const std::string& elementName);

}  // namespace Kinetrax

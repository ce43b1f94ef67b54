#pragma once
// The engine's fixed text forms for numbers and booleans in XML attributes,
// appended through SetStringAttribute (an existing attribute of the same name
// is not replaced).
#include <memory>
#include <string>

namespace pugi {
class xml_attribute;
class xml_document;
class xml_node;
}  // namespace pugi

namespace Kinetrax {

// "True" or "False".
std::shared_ptr<pugi::xml_attribute> SetBoolAttribute(pugi::xml_document& document, pugi::xml_node node,
                                                      const std::string& name, bool value);
// "%d" form.
std::shared_ptr<pugi::xml_attribute> SetIntAttribute(pugi::xml_document& document, pugi::xml_node node,
                                                     const std::string& name, int value);
// Fixed notation, six decimals, "." whatever the process locale (2 -> 2.000000).
std::shared_ptr<pugi::xml_attribute> SetDoubleAttribute(pugi::xml_document& document, pugi::xml_node node,
                                                        const std::string& name, double value);

}  // namespace Kinetrax

/*
 * Turns truth values, integers and doubles into text and passes them to SetStringAttribute. Since
 * that call appends and does not replace, writing one name twice to a node leaves two attributes.
 * The node is a handle passed by value, yet the change reaches the caller's tree.
 */
#include "telemetry/data/attribute_writers.h"

#include <pugixml.hpp>

#include "sdk-core/platform/text_utils.h"
#include "telemetry/data/xml_helpers.h"

namespace Kinetrax {

std::shared_ptr<pugi::xml_attribute> SetBoolAttribute(pugi::xml_document& document, pugi::xml_node node,
                                                      const std::string& name, bool value) {
    return SetStringAttribute(document, node, name, value ? "True" : "False");
}

std::shared_ptr<pugi::xml_attribute> SetIntAttribute(pugi::xml_document& document, pugi::xml_node node,
                                                     const std::string& name, int value) {
    return SetStringAttribute(document, node, name, intToString(value));
}

std::shared_ptr<pugi::xml_attribute> SetDoubleAttribute(pugi::xml_document& document, pugi::xml_node node,
                                                        const std::string& name, double value) {
    return SetStringAttribute(document, node, name, doubleToString(value));
}

}  // namespace Kinetrax

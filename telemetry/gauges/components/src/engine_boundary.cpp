/*
 * Logs an exception under the caller's name, and writes a float attribute through the double
 * writer, so both types share one writer.
 */
#include "telemetry/gauges/components/engine_boundary.h"

#include <pugixml.hpp>

#include "telemetry/data/attribute_writers.h"
#include "telemetry/data/log_message.h"

namespace Kinetrax {

void LogCaughtException(const char* where, const std::exception& error) {
    LogMessage(std::string(where) + "() caught exception: " + error.what());
}

std::shared_ptr<pugi::xml_attribute> SetFloatAttribute(pugi::xml_document& document, pugi::xml_node node,
                                                       const std::string& name, float value) {
    // Widening a float to double is exact.
    return SetDoubleAttribute(document, node, name, double(value));
}

}  // namespace Kinetrax

#pragma once
// The engine's failure rule at every operation the rest of the system calls:
// a standard exception becomes one log line "<Class::Op>() caught exception: "
// + what() and the operation's failure value; nothing else is caught.
#include <exception>
#include <memory>
#include <string>

namespace pugi {
class xml_attribute;
class xml_document;
class xml_node;
}  // namespace pugi

namespace Kinetrax {

void LogCaughtException(const char* where, const std::exception& error);

template <typename Result, typename Body>
Result CallGuarded(const char* where, Result failure, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        LogCaughtException(where, e);
        return failure;
    }
}

// Widened to double and written as SetDoubleAttribute writes it (1 -> 1.000000).
std::shared_ptr<pugi::xml_attribute> SetFloatAttribute(pugi::xml_document& document, pugi::xml_node node,
                                                       const std::string& name, float value);

}  // namespace Kinetrax

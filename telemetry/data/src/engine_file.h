#pragma once
#include <pugixml.hpp>

#include <memory>
#include <string>

namespace Kinetrax {
namespace detail {

// Loads one of the engine's XML files. On failure logs "<what> '<path>': <reason>"
// and throws KTException "<what> '<path>':" + separator + reason.
std::shared_ptr<pugi::xml_document> LoadEngineFile(const char* what, const std::string& path,
                                                   const char* separator = " ");

}  // namespace detail
}  // namespace Kinetrax

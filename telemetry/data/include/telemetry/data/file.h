#pragma once
#include <string>

namespace Kinetrax {

class File {
public:
    // True for an existing entry of any kind, a folder included. Errors other
    // than "does not exist" are logged and thrown on as std::runtime_error.
    static bool Exists(const std::string& path);
};

}  // namespace Kinetrax

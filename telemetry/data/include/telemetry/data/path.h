#pragma once
#include <string>

namespace Kinetrax {

// Path texts (UTF-8). Failures are logged ("Exception: ... at <operation>:<line>")
// and thrown on as std::runtime_error with the same message.
class Path {
public:
    // "a" and "b" give "a/b"; an empty part adds nothing.
    static std::string Combine(const std::string& a, const std::string& b);
    // The last element without its extension.
    static std::string GetFileNameWithoutExtension(const std::string& path);
};

}  // namespace Kinetrax

#pragma once
#include <string>
#include <vector>

namespace Kinetrax {

// Folder listings in the order the file system yields them (not sorted). A path
// that does not name a folder gives an empty list. Errors of the walk are
// logged and thrown on.
class Directory {
public:
    // Entries that are folders after following links.
    static std::vector<std::string> GetDirectories(const std::string& folder);
    // Regular files; with an extension ("." included) only those whose extension
    // equals it exactly and case-sensitively.
    static std::vector<std::string> GetFiles(const std::string& folder, const std::string& extension);
};

}  // namespace Kinetrax

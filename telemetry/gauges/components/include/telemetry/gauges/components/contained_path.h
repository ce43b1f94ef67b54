#pragma once
// Names that gauge and template files give for files of their own (a gauge's
// folder, a picture) are outside input: one path component that must resolve
// inside the folder that holds it.
#include <string>

namespace Kinetrax {

enum class ContainedKind { RegularFile, Folder };

// One path component: not empty, ".", ".." and without a separator or NUL.
bool IsSingleComponentName(const std::string& name);

// The folder joined with the name when the name is one path component and,
// links followed, names an entry of that kind inside the folder; otherwise
// empty. Never throws.
std::string ResolveContainedPath(const std::string& folder, const std::string& name, ContainedKind kind);

}  // namespace Kinetrax

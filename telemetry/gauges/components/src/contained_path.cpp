/*
 * Turns a folder and a bare name into a path, or an empty string when the name, location or kind
 * of entry does not fit.
 */
#include "telemetry/gauges/components/contained_path.h"

#include <filesystem>

namespace Kinetrax {

bool IsSingleComponentName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string ResolveContainedPath(const std::string& folder, const std::string& name, ContainedKind kind) {
    if (!IsSingleComponentName(name)) return {};
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path joined = fs::path(folder) / name;
    const fs::path real = fs::canonical(joined, ec);
    if (ec) return {};
    // An empty folder means the current directory.
    const fs::path base = fs::canonical(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    // Both sides are canonical, so a link leading out of the folder has another parent and gives
    // an empty result.
    if (ec || real.parent_path() != base) return {};
    const fs::file_status status = fs::status(real, ec);
    if (ec) return {};
    const bool right = kind == ContainedKind::Folder ? fs::is_directory(status) : fs::is_regular_file(status);
    return right ? joined.string() : std::string();
}

}  // namespace Kinetrax

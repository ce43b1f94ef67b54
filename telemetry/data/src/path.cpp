/*
 * Joins paths and extracts file names with Boost.Filesystem, running each operation inside
 * detail::RethrowPlain.
 */
#include "telemetry/data/path.h"

#include "engine_detail.h"
#include "fs_detail.h"

namespace Kinetrax {

std::string Path::Combine(const std::string& a, const std::string& b) {
    return detail::RethrowPlain("Kinetrax::Path::Combine", __LINE__,
                                [&] { return (boost::filesystem::path(a) / boost::filesystem::path(b)).string(); });
}

// Only the last extension is dropped: "logs/run.1.csv" gives "run.1".
std::string Path::GetFileNameWithoutExtension(const std::string& path) {
    return detail::RethrowPlain("Kinetrax::Path::GetFileNameWithoutExtension", __LINE__,
                                [&] { return boost::filesystem::path(path).stem().string(); });
}

}  // namespace Kinetrax

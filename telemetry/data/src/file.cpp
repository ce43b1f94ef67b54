/*
 * Tells whether a path exists, directories included; a Boost error is logged and rethrown as
 * std::runtime_error.
 */
#include "telemetry/data/file.h"

#include "engine_detail.h"
#include "fs_detail.h"

namespace Kinetrax {

bool File::Exists(const std::string& path) {
    return detail::RethrowPlain("Kinetrax::File::Exists", __LINE__,
                                [&] { return boost::filesystem::exists(boost::filesystem::path(path)); });
}

}  // namespace Kinetrax

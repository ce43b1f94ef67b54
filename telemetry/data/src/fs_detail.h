#pragma once
#include <boost/filesystem.hpp>

#include <string>

namespace Kinetrax {
namespace detail {

// Absolute against the current directory now; not normalised. Paths are UTF-8
// and narrow on Linux, so no conversion happens.
inline boost::filesystem::path AbsolutePath(const std::string& text) {
    return boost::filesystem::absolute(boost::filesystem::path(text));
}

}  // namespace detail
}  // namespace Kinetrax

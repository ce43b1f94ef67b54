/*
 * Makes the path absolute once, on construction, and takes both names from that stored text.
 */
#include "telemetry/data/directory_info.h"

#include "fs_detail.h"

namespace Kinetrax {

DirectoryInfoImpl::DirectoryInfoImpl(const std::string& path) : m_path(detail::AbsolutePath(path).string()) {}

std::string DirectoryInfoImpl::getFullName() const { return m_path; }

std::string DirectoryInfoImpl::getName() const { return boost::filesystem::path(m_path).filename().string(); }

}  // namespace Kinetrax

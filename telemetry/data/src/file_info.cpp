/*
 * Holds one path, made absolute at construction, and derives its name and extension from that text
 * alone without looking at the disk.
 */
#include "telemetry/data/file_info.h"

#include "engine_detail.h"
#include "fs_detail.h"

namespace Kinetrax {

// Resolved here once, so a later change of the current directory does not alter the path.
FileInfoImpl::FileInfoImpl(const std::string& path) : m_path(detail::AbsolutePath(path).string()) {}

// The dot is included: "run.csv" gives ".csv".
std::string FileInfoImpl::getExtension() const {
    return detail::RethrowLogged("Kinetrax::FileInfoImpl::getExtension", __LINE__,
                                 [&] { return boost::filesystem::path(m_path).extension().string(); });
}

std::string FileInfoImpl::getFullName() const {
    return detail::RethrowLogged("Kinetrax::FileInfoImpl::getFullName", __LINE__, [&] { return m_path; });
}

std::string FileInfoImpl::getName() const {
    return detail::RethrowLogged("Kinetrax::FileInfoImpl::getName", __LINE__,
                                 [&] { return boost::filesystem::path(m_path).filename().string(); });
}

}  // namespace Kinetrax

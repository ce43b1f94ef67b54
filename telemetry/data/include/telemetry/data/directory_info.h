#pragma once
// A folder by its path, made absolute against the current directory when it is
// created; it need not exist. A value handle like FileInfo.
#include <memory>
#include <string>

namespace Kinetrax {

class DirectoryInfoImpl {
public:
    explicit DirectoryInfoImpl(const std::string& path);

    std::string getFullName() const;
    std::string getName() const;

private:
    std::string m_path;
};

class DirectoryInfo {
public:
    explicit DirectoryInfo(const std::string& path) : m_impl(std::make_shared<const DirectoryInfoImpl>(path)) {}

    std::string getFullName() const { return m_impl->getFullName(); }
    std::string getName() const { return m_impl->getName(); }

private:
    std::shared_ptr<const DirectoryInfoImpl> m_impl;
};

}  // namespace Kinetrax

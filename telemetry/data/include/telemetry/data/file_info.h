#pragma once
// A file by its path, made absolute against the current directory when it is
// created (the empty path stands for the current directory). Paths are UTF-8.
// A value handle: copies share one immutable implementation.
#include <memory>
#include <string>

namespace Kinetrax {

class FileInfoImpl {
public:
    explicit FileInfoImpl(const std::string& path);

    // From the name's last dot, dot included; empty when there is none ("."
    // and ".." have none). File-system errors are logged and thrown on.
    std::string getExtension() const;
    std::string getFullName() const;
    std::string getName() const;

private:
    std::string m_path;
};

class FileInfo {
public:
    explicit FileInfo(const std::string& path) : m_impl(std::make_shared<const FileInfoImpl>(path)) {}

    std::string getExtension() const { return m_impl->getExtension(); }
    std::string getFullName() const { return m_impl->getFullName(); }
    std::string getName() const { return m_impl->getName(); }

private:
    std::shared_ptr<const FileInfoImpl> m_impl;
};

}  // namespace Kinetrax

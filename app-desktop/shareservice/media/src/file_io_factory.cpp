/*
 * Hands out FileIO objects opened by an exact, case-sensitive mode string, and deletes or renames
 * files through the C library with 0 or 3 as the result. A mode that matches no branch gives back
 * an object on which no open was tried, not null.
 */
#include "app-desktop/shareservice/media/file_io_factory.h"

#include <cstdio>

namespace kxshare {

using TessarinQuickTime64Atom::FileIO;

std::unique_ptr<FileIO> FileIOFactory::Create() { return std::make_unique<FileIO>(); }

std::unique_ptr<FileIO> FileIOFactory::Open(const std::string& path, const std::string& mode) {
    std::unique_ptr<FileIO> file = Create();
    // The open's own result is not passed on: callers look at the object.
    if (mode == "r")
        file->Open(path);
    else if (mode == "w")
        file->OpenWithMode(path, 1);
    else if (mode == "a")
        file->OpenWithMode(path, 0);
    else if (mode == "rw")
        file->OpenReadWrite(path);
    return file;
}

int FileIOFactory::DeleteFile(const std::string& path) {
    if (path.empty()) return 3;
    return std::remove(path.c_str()) == 0 ? 0 : 3;
}

int FileIOFactory::RenameFile(const std::string& oldPath, const std::string& newPath) {
    if (oldPath.empty() || newPath.empty()) return 3;
    return std::rename(oldPath.c_str(), newPath.c_str()) == 0 ? 0 : 3;
}

// The local static is built on the first call, once even when threads race to it, and each caller
// shares that factory.
std::shared_ptr<FileIOFactory> defaultFileIOFactory() {
    static const std::shared_ptr<FileIOFactory> factory = std::make_shared<FileIOFactory>();
    return factory;
}

}  // namespace kxshare

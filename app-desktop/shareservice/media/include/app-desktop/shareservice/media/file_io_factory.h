#pragma once
// Makes the FileIO objects the share service hands to its readers, and deletes
// and renames files for it.
#include <memory>
#include <string>

#include "quicktime/file_io.h"

namespace kxshare {

class FileIOFactory {
public:
    virtual ~FileIOFactory() = default;
    // Mode "r" reads, "w" creates or truncates, "a" opens or creates for
    // writing; any other mode (compared exactly) gives a closed FileIO. The
    // FileIO is returned opened or not: callers check isOpen().
    virtual std::unique_ptr<TessarinQuickTime64Atom::FileIO> Open(const std::string& path, const std::string& mode);
    virtual std::unique_ptr<TessarinQuickTime64Atom::FileIO> Create();
    // 0, or 3 on failure or an empty path.
    virtual int DeleteFile(const std::string& path);
    // Replaces newPath when it exists (the re-mux moves its finished output over
    // one an earlier attempt of the upload left); 0, or 3 on failure.
    virtual int RenameFile(const std::string& oldPath, const std::string& newPath);
};

// The process-wide factory, used wherever no other is set. One serves all the
// share service's users: it holds no state, so nobody could tell several apart.
std::shared_ptr<FileIOFactory> defaultFileIOFactory();

}  // namespace kxshare

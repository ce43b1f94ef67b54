#pragma once
// File-system work behind KavexFileManager, one concern per source file.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/no_replace_writer.h"

namespace kzplatform {

// folder_listing.cpp
// recursive false lists the folder's own entries only.
std::vector<KavexFileURI> listTree(const std::string& folder, const std::atomic<bool>* cancel, bool recursive);

// file_ops.cpp
enum class MakeFolders { Created, AlreadyThere, Failed };
MakeFolders makeFolders(const std::string& path, unsigned mode);
// Copies through a temporary file in the destination's folder, then renames it into place.
bool copyRegularFile(const std::string& from, const std::string& to, bool replace);
// Renames without replacing; across volumes a regular file is copied, then removed.
bool movePath(const std::string& from, const std::string& to);
// freedesktop Trash through GIO.
bool trashPath(const std::string& path);

// no_replace_writer.cpp
// The no-replace writer's work; replace publishes with rename() instead, and an
// exactMode >= 0 is set with fchmod (no umask).
WriteFileResult writeThroughTemporary(const std::string& path, const ChunkReader& source,
                                      const NoReplaceWriteOptions& options, bool replace, int exactMode);

// volumes.cpp
struct VolumeSpace {
    uint64_t available = 0;
    uint64_t total = 0;
};
std::vector<std::string> volumeRoots();
// Mount point holding the path (judged by its nearest existing parent); empty on failure.
std::string volumeRootOf(const std::string& path);
VolumeSpace volumeSpace(const std::string& path);
std::string volumeKindOf(const std::string& path);

// zip_extract.cpp
std::vector<std::string> listZipEntries(const std::string& archive);
bool extractZip(const std::string& archive, const std::string& destination, const UnzipLimits& limits);

}  // namespace kzplatform

#pragma once
// The data files loaded so far, shared between collections: each is imported
// once and counted per load. Keys are one absolute form of the path, with
// forward slashes, so every spelling of a file (backslashes, relative parts)
// meets the same entry. One mutex, not recursive, guards the table for a
// whole load or unload, import included: nothing called under it may load,
// unload or release.
#include <mutex>
#include <string>
#include <unordered_map>

#include "telemetry/data/importer.h"

namespace Kinetrax {

class TelemetryCollection;

class DataFileCache {
public:
    // Each '|' part with backslashes turned to slashes, then made absolute.
    static std::string KeyOf(const std::string& path);

    // A cached file goes to the collection at once (progress hears 1.0);
    // otherwise a new importer is added and imported. A failed first import
    // leaves neither an entry nor the importer in the collection.
    void Load(const std::string& path, TelemetryCollection& collection, const ProgressCallback& progress);
    // Throws KTException for a path that is not cached.
    void Unload(const std::string& path);
    // Unloads the importer's path only when the cache holds this very importer.
    void Release(const ImporterPtr& importer);
    // 0 when not cached.
    int RefCount(const std::string& path);
    size_t Size();

private:
    struct DataFileCacheEntry {
        ImporterPtr importer;
        int refCount = 1;
    };
    std::mutex cacheMutex;
    std::unordered_map<std::string, DataFileCacheEntry> m_entries;
};

}  // namespace Kinetrax

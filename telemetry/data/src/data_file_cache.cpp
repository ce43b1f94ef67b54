#include "data_file_cache.h"

#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/file_info.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/string_helper.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/data/vocabulary.h"

namespace Kinetrax {

std::string DataFileCache::KeyOf(const std::string& path) {
    std::string key;
    for (std::string part : StringHelper::Split(path, std::string(1, Names::kFileListSeparator))) {
        StringHelper::ReplaceAll(part, "\\", "/");
        if (!key.empty())
            key += Names::kFileListSeparator;
        key += FileInfo(part).getFullName();
    }
    return key;
}

void DataFileCache::Load(const std::string& path, TelemetryCollection& collection, const ProgressCallback& progress) {
    const std::string key = KeyOf(path);
    std::unique_lock<std::mutex> lock(cacheMutex);
    auto found = m_entries.find(key);
    if (found != m_entries.end()) {
        collection.AddDataFile(found->second.importer);
        ++found->second.refCount;
        if (progress)
            progress(1.0f);
        return;
    }
    const ImporterPtr importer = DataProfileManager::GetInstance().CreateImporter(path, progress);
    if (!importer)
        throw KTException("Could not find an importer for '" + path + "'");
    collection.AddDataFile(importer);
    try {
        importer->Import();
    } catch (...) {
        // The collection must not hold a file the cache does not count: its
        // destruction would unload the path, and so count down the entry that a
        // later good load of the same file made for another collection. Its
        // removal releases through this cache, so the lock goes first; the
        // release then finds no entry of this importer and changes nothing.
        lock.unlock();
        for (int i = collection.GetDataFileCount() - 1; i >= 0; --i)
            if (collection.GetDataFileAt(i) == importer) {
                collection.RemoveDataFileAt(i);
                break;
            }
        throw;
    }
    m_entries.emplace(key, DataFileCacheEntry{importer, 1});
}

void DataFileCache::Unload(const std::string& path) {
    const std::string key = KeyOf(path);
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        throw KTException("DataProfileManager::SmartUnloadDataFile() called on an un-cached data file: '" + key + "'");
    if (--found->second.refCount < 1)
        m_entries.erase(found);
}

void DataFileCache::Release(const ImporterPtr& importer) {
    if (!importer)
        return;
    const std::string key = KeyOf(importer->GetFileName());
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto found = m_entries.find(key);
    if (found == m_entries.end() || found->second.importer != importer)
        return;
    if (--found->second.refCount < 1)
        m_entries.erase(found);
}

size_t DataFileCache::Size() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    return m_entries.size();
}

int DataFileCache::RefCount(const std::string& path) {
    const std::string key = KeyOf(path);
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto found = m_entries.find(key);
    return found == m_entries.end() ? 0 : found->second.refCount;
}

}  // namespace Kinetrax

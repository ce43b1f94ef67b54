#pragma once
// The telemetry data layer's one process-wide object. Initialize reads the
// telemetry data folder (data types, data profiles, the track database) and
// registers one prototype per calculator class. It must run on one thread
// before any other thread uses the manager; afterwards the tables are only read.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "telemetry/data/data_category.h"
#include "telemetry/data/data_profile.h"
#include "telemetry/data/data_type.h"
#include "telemetry/data/race_track_profile.h"
#include "telemetry/data/telemetry_source.h"

namespace Kinetrax {

class Calculator;
class Importer;
class TelemetryCollection;

class DataProfileManager {
public:
    static DataProfileManager& GetInstance();

    // Sets the engine folders (program and data folder both to this one), then
    // LoadDataTypes, RegisterCalculators, EnumerateProfiles, LoadTrackDatabase.
    // Data-types failures pass out and stop it; profile and track failures are
    // logged. A second call rebuilds everything.
    void Initialize(const std::string& dataFolder);

    // Rebuilds the categories and special types from "Settings/DataTypes.xml"
    // and adds the lap-related category. Throws KTException.
    void LoadDataTypes();
    void ClearDataTypes();
    // Adds the file's categories and types; "special" keys are read only for
    // built-in files, and the last type with a key wins.
    void LoadDataTypesFile(const std::string& path, bool builtIn);
    // A copy of the category's type of that name (exact), else a copy of the
    // "Other" type; an empty pointer when there is no "Other" type.
    DataTypePtr GetDataType(const std::string& categoryName, const std::string& typeName) const;
    // The registered type itself, or an empty pointer.
    DataTypePtr GetSpecialDataType(const std::string& key) const;
    const std::unordered_map<std::string, std::shared_ptr<DataCategory>>& GetCategories() const { return categories; }

    // Empties the registry and registers one new instance per built class.
    void RegisterCalculators();
    // Under the calculator's type name, unless the name is taken (the first stays).
    void RegisterCalculator(const std::shared_ptr<Calculator>& calculator);
    // The prototype itself (never configure or run it), or an empty pointer.
    std::shared_ptr<Calculator> GetCalculator(const std::string& typeName) const;

    // Reads every "*.xml" of the profiles folder in listing order; files that
    // fail are logged and skipped.
    void EnumerateProfiles();
    std::string GetProfilesFolder() const;
    const std::vector<DataProfilePtr>& GetProfiles() const { return profiles; }

    // Replaces the tracks only when the whole database reads; failures are logged.
    void LoadTrackDatabase();
    const std::vector<RaceTrackProfilePtr>& GetRaceTracks() const { return raceTracks; }

    // Data files. Every path (several files of one recording joined by '|')
    // gets the camera-track source and importer, not yet imported.
    std::shared_ptr<Importer> CreateImporter(const std::string& path, ProgressCallback progress);
    // Adds the file to the collection, importing it on its first load and
    // sharing the imported file afterwards. Import failures pass out
    // (KTException) and leave the collection without the file.
    void SmartLoadDataFile(const std::string& path, TelemetryCollection& collection, ProgressCallback progress);
    // Counts one load of the path down, dropping the file at zero; throws
    // "DataProfileManager::SmartUnloadDataFile() called on an un-cached data
    // file: '<key>'" when it is not loaded. Thread-safe, as is loading.
    void SmartUnloadDataFile(const std::string& path);
    // Counts one load of this very importer down when the cache holds it for
    // its path (dropping it at zero); an importer the cache did not hand out
    // is left alone. Never throws.
    void SmartReleaseDataFile(const std::shared_ptr<Importer>& importer);
    // Loads of the path still counted; 0 when it is not loaded.
    int GetDataFileRefCount(const std::string& path);
    // The number of data files the cache holds.
    size_t GetCachedDataFileCount();

private:
    DataProfileManager();
    ~DataProfileManager();
    DataProfileManager(const DataProfileManager&) = delete;
    DataProfileManager& operator=(const DataProfileManager&) = delete;

    std::unordered_map<std::string, std::shared_ptr<DataCategory>> categories;
    std::unordered_map<std::string, DataTypePtr> specialDataTypes;
    std::unordered_map<std::string, std::shared_ptr<Calculator>> calculatorRegistry;
    std::vector<DataProfilePtr> profiles;
    std::vector<RaceTrackProfilePtr> raceTracks;
    // Set once the missing "Other" type was reported, so it is logged once per load.
    mutable std::atomic<bool> m_reportedNoOther{false};

    // The data files loaded so far, shared between collections: each is imported once and
    // counted per load. Keys are one absolute form of the path, with forward slashes, so every
    // spelling of a file (backslashes, relative parts) meets the same entry.
    struct DataFileCacheEntry {
        std::shared_ptr<Importer> importer;
        int refCount = 1;
    };
    std::unordered_map<std::string, DataFileCacheEntry> dataFileCache;
    // Not recursive; held for a whole load or unload, import included: nothing called under it
    // may load, unload or release.
    std::mutex cacheMutex;
};

}  // namespace Kinetrax

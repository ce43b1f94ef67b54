/*
 * Keeps the engine's shared tables (data types, calculators, profiles, race tracks) and a counted
 * cache of loaded data files, behind one process-wide instance. Initialize fills the tables from
 * the data folder; lookups by name then read from them. Data files follow another path: a load
 * turns the path into a key, imports the file if the key is new and counts one more user if it is
 * not, and each unload or release counts one down until the entry goes. One mutex guards that
 * cache, but not the tables, so those should be filled before other threads look things up.
 */
#include "telemetry/data/data_profile_manager.h"

#include <pugixml.hpp>

#include "engine_detail.h"
#include "telemetry/data/calculator.h"
#include "telemetry/data/calculator_registry.h"
#include "telemetry/data/directory.h"
#include "telemetry/data/engine_folders.h"
#include "telemetry/data/file_info.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/kxmf_file_source.h"
#include "telemetry/data/kxmf_importer.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/path.h"
#include "telemetry/data/string_helper.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/data/vocabulary.h"
#include "telemetry/data/xml_helpers.h"

namespace Kinetrax {

namespace {

// Each '|' part with backslashes turned to slashes, then made absolute.
std::string dataFileKey(const std::string& path) {
    // Two spellings of one file must give one key, or it would be imported twice and counted
    // apart: "run\a.mp4" and "run/a.mp4" both end as the same absolute path. The order of the
    // parts counts, so the same files listed in another order make a different key.
    std::string key;
    for (std::string part : StringHelper::Split(path, std::string(1, Names::kFileListSeparator))) {
        StringHelper::ReplaceAll(part, "\\", "/");
        if (!key.empty())
            key += Names::kFileListSeparator;
        key += FileInfo(part).getFullName();
    }
    return key;
}

}  // namespace

DataProfileManager::DataProfileManager() = default;

DataProfileManager::~DataProfileManager() = default;

DataProfileManager& DataProfileManager::GetInstance() {
    // Never destroyed: collections that other statics hold release their data
    // files into its cache at exit, after a function-local static would be gone.
    static DataProfileManager* const instance = new DataProfileManager;
    return *instance;
}

// The folders are set first because the later steps take their paths from EngineFolders. A data
// types file that can't be loaded throws and ends the start-up here, while failures in the
// profiles or the track database are logged and passed over.
void DataProfileManager::Initialize(const std::string& dataFolder) {
    EngineFolders& folders = EngineFolders::GetInstance();
    folders.SetProgramFolder(dataFolder);
    folders.SetDataFolder(dataFolder);
    LoadDataTypes();
    RegisterCalculators();
    EnumerateProfiles();
    LoadTrackDatabase();
}

void DataProfileManager::ClearDataTypes() {
    categories.clear();
    specialDataTypes.clear();
    // Lets a missing "Other" type be logged once more for the newly loaded set.
    m_reportedNoOther = false;
}

void DataProfileManager::LoadDataTypes() {
    ClearDataTypes();
    LoadDataTypesFile(EngineFolders::GetInstance().GetDataTypesFilePath(), true);

    // The lap types come from a fixed list of names, not from the file, and are added after it so
    // that a category the file defines under this name wins.
    auto laps = std::make_shared<DataCategory>(Names::kLapRelatedCategory, true);
    for (const char* name : Names::kLapStatisticNames)
        laps->AddDataType(std::make_shared<const DataType>(Names::kLapRelatedCategory, name, true));
    // A category of that name from the file stays.
    categories.emplace(laps->GetName(), laps);
}

// Merges a file into the categories already there, so it can be called for more than one file.
// With builtIn false the types are added, but special keys in the file are ignored and can't
// redirect the built-in ones.
void DataProfileManager::LoadDataTypesFile(const std::string& path, bool builtIn) {
    std::shared_ptr<pugi::xml_document> document;
    try {
        document = LoadXmlDocument(path);
    } catch (const std::exception& e) {
        LogMessage("Error opening data types file '" + path + "': " + e.what());
        throw KTException("Error opening data types file '" + path + "':\n" + e.what());
    }
    const XPathNodePtr root = GetRequiredChildNode(pugi::xpath_node(*document), Names::kDataTypesElement);
    for (const pugi::xpath_node& categoryNode : root->node().select_nodes(Names::kCategoryElement)) {
        const std::string categoryName = GetRequiredStringAttribute(categoryNode, Names::kNameAttribute);
        // For a new name operator[] leaves an empty pointer in the map, which the test below fills
        // through this reference. A known category keeps the builtIn flag of whoever created it
        // first.
        std::shared_ptr<DataCategory>& category = categories[categoryName];
        if (!category)
            category = std::make_shared<DataCategory>(categoryName, builtIn);
        for (const pugi::xpath_node& typeNode : categoryNode.node().select_nodes(Names::kDataTypeElement)) {
            const std::string typeName = GetRequiredNodeText(typeNode, ".");
            auto type = std::make_shared<const DataType>(categoryName, typeName, builtIn);
            if (builtIn) {
                // If two types carry the same special key, the later one in the file wins.
                const std::string key = GetOptionalStringAttribute(typeNode, Names::kSpecialAttribute, "");
                if (!key.empty())
                    specialDataTypes[key] = type;
            }
            category->AddDataType(type);
        }
    }
}

// An unknown category or type falls back to the type under the special key "Other", so the result
// may bear other names than those asked for, and it is null if there is no such type. Each call
// returns a fresh copy: compare results by name, not by pointer.
DataTypePtr DataProfileManager::GetDataType(const std::string& categoryName, const std::string& typeName) const {
    auto category = categories.find(categoryName);
    if (category != categories.end())
        for (const DataTypePtr& type : category->second->GetDataTypes())
            if (type->GetName() == typeName)
                return std::make_shared<const DataType>(*type);
    const DataTypePtr other = GetSpecialDataType(Names::kOther);
    if (!other) {
        // The exchange sets the flag and returns its old value in one step, so even with several
        // threads a single caller writes the message.
        if (!m_reportedNoOther.exchange(true))
            LogMessage("No data type carries the special key \"Other\": data type \"" + categoryName + " \\ " +
                       typeName + "\" and other unknown ones map to nothing.");
        return nullptr;
    }
    return std::make_shared<const DataType>(*other);
}

// Unlike GetDataType, this hands out the stored object itself, and null for an unknown key.
DataTypePtr DataProfileManager::GetSpecialDataType(const std::string& key) const {
    auto found = specialDataTypes.find(key);
    return found == specialDataTypes.end() ? nullptr : found->second;
}

// Rebuilds the registry from the table; a row without a create function is skipped.
void DataProfileManager::RegisterCalculators() {
    calculatorRegistry.clear();
    for (const CalculatorRegistryRow& row : CalculatorRegistryTable())
        if (row.create)
            RegisterCalculator(row.create());
}

// The first calculator under a type name stays, since emplace doesn't replace an existing entry.
void DataProfileManager::RegisterCalculator(const std::shared_ptr<Calculator>& calculator) {
    if (calculator)
        calculatorRegistry.emplace(calculator->GetTypeName(), calculator);
}

// Returns the registered instance, not a copy, so a change made through the pointer is seen by
// everyone who asks for that type.
std::shared_ptr<Calculator> DataProfileManager::GetCalculator(const std::string& typeName) const {
    auto found = calculatorRegistry.find(typeName);
    return found == calculatorRegistry.end() ? nullptr : found->second;
}

std::string DataProfileManager::GetProfilesFolder() const {
    return Path::Combine(EngineFolders::GetInstance().GetDataFolder(), Names::kDataProfilesFolder);
}

// The inner try drops a single bad profile and goes on with the next; the outer one covers a
// failure to list the folder, which leaves the list as far as it got. The extension test is exact,
// so "a.XML" is not picked up, and profiles keep the order of the folder walk, which is not
// sorted.
void DataProfileManager::EnumerateProfiles() {
    try {
        const std::string dir = GetProfilesFolder();
        LogMessage("EnumerateProfiles: dir = '" + dir + "'");
        profiles.clear();
        for (const std::string& file : Directory::GetFiles(dir, ".xml")) {
            LogMessage("Attempting to load data profile '" + file + "'");
            try {
                profiles.push_back(LoadDataProfile(file));
            } catch (const std::exception& e) {
                LogMessage("Error constructing data profile from '" + file + "': " + e.what() + "\n" + e.what());
            }
        }
    } catch (const std::exception& e) {
        detail::LogCaughtTwice(e);
    }
}

void DataProfileManager::LoadTrackDatabase() {
    try {
        const std::string path = EngineFolders::GetInstance().GetDataFolder() + "/" + Names::kTrackDatabaseFile;
        // The old tracks are replaced after a successful read, so a failed one leaves them in
        // place.
        raceTracks = ReadRaceTrackDatabase(path);
    } catch (const std::exception& e) {
        detail::LogCaughtTwice(e);
    }
}

std::shared_ptr<Importer> DataProfileManager::CreateImporter(const std::string& path, ProgressCallback progress) {
    // Every kind of file, raw metadata streams (".kxmf", ".kxm") included, is
    // read as a camera track: the source tells movies from raw streams itself.
    return std::make_shared<KXMFImporter>(std::make_shared<KXMFFileSource>(path, std::move(progress)));
}

// The lock is held through the import, so a second load of the same file waits and then finds the
// finished entry. For the same reason the progress callback must not call back into the cache
// methods: the mutex is not recursive.
void DataProfileManager::SmartLoadDataFile(const std::string& path, TelemetryCollection& collection,
                                           ProgressCallback progress) {
    const std::string key = dataFileKey(path);
    std::unique_lock<std::mutex> lock(cacheMutex);
    auto found = dataFileCache.find(key);
    if (found != dataFileCache.end()) {
        // Added before counting, so that an exception here leaves the count as it was.
        collection.AddDataFile(found->second.importer);
        ++found->second.refCount;
        if (progress)
            progress(1.0f);
        return;
    }
    const ImporterPtr importer = CreateImporter(path, progress);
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
        // Matched by pointer, not by path, so another importer of the same file in this collection
        // is left alone.
        for (int i = collection.GetDataFileCount() - 1; i >= 0; --i)
            if (collection.GetDataFileAt(i) == importer) {
                collection.RemoveDataFileAt(i);
                break;
            }
        throw;
    }
    // Reached after a good import, so the cache never holds a half-read file. The count of 1
    // stands for the collection just served.
    dataFileCache.emplace(key, DataFileCacheEntry{importer, 1});
}

// Takes back one load by path: with two users the count goes from 2 to 1 and the entry stays, and
// the next call removes it. A path that is not cached throws, whereas SmartReleaseDataFile ignores
// it.
void DataProfileManager::SmartUnloadDataFile(const std::string& path) {
    const std::string key = dataFileKey(path);
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto found = dataFileCache.find(key);
    if (found == dataFileCache.end())
        throw KTException("DataProfileManager::SmartUnloadDataFile() called on an un-cached data file: '" + key + "'");
    if (--found->second.refCount < 1)
        dataFileCache.erase(found);
}

void DataProfileManager::SmartReleaseDataFile(const std::shared_ptr<Importer>& importer) {
    if (!importer)
        return;
    const std::string key = dataFileKey(importer->GetFileName());
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto found = dataFileCache.find(key);
    // The path may by now belong to a different importer, whose count must not be lowered for this
    // one.
    if (found == dataFileCache.end() || found->second.importer != importer)
        return;
    if (--found->second.refCount < 1)
        dataFileCache.erase(found);
}

// Gives 0 both for a file never loaded and for one whose last user has gone.
int DataProfileManager::GetDataFileRefCount(const std::string& path) {
    const std::string key = dataFileKey(path);
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto found = dataFileCache.find(key);
    return found == dataFileCache.end() ? 0 : found->second.refCount;
}

// Counts distinct keys, not users: one file held by three collections counts once.
size_t DataProfileManager::GetCachedDataFileCount() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    return dataFileCache.size();
}

}  // namespace Kinetrax

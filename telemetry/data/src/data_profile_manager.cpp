#include "telemetry/data/data_profile_manager.h"

#include <pugixml.hpp>

#include "data_file_cache.h"
#include "engine_detail.h"
#include "telemetry/data/calculator.h"
#include "telemetry/data/calculator_registry.h"
#include "telemetry/data/directory.h"
#include "telemetry/data/engine_folders.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/kxmf_file_source.h"
#include "telemetry/data/kxmf_importer.h"
#include "telemetry/data/log_message.h"
#include "telemetry/data/path.h"
#include "telemetry/data/vocabulary.h"
#include "telemetry/data/xml_helpers.h"

namespace Kinetrax {

DataProfileManager::DataProfileManager() : dataFileCache(new DataFileCache) {}

DataProfileManager::~DataProfileManager() = default;

DataProfileManager& DataProfileManager::GetInstance() {
    // Never destroyed: collections that other statics hold release their data
    // files into its cache at exit, after a function-local static would be gone.
    static DataProfileManager* const instance = new DataProfileManager;
    return *instance;
}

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
    m_reportedNoOther = false;
}

void DataProfileManager::LoadDataTypes() {
    ClearDataTypes();
    LoadDataTypesFile(EngineFolders::GetInstance().GetDataTypesFilePath(), true);

    auto laps = std::make_shared<DataCategory>(Names::kLapRelatedCategory, true);
    for (const char* name : Names::kLapStatisticNames)
        laps->AddDataType(std::make_shared<const DataType>(Names::kLapRelatedCategory, name, true));
    // A category of that name from the file stays.
    categories.emplace(laps->GetName(), laps);
}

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
        std::shared_ptr<DataCategory>& category = categories[categoryName];
        if (!category)
            category = std::make_shared<DataCategory>(categoryName, builtIn);
        for (const pugi::xpath_node& typeNode : categoryNode.node().select_nodes(Names::kDataTypeElement)) {
            const std::string typeName = GetRequiredNodeText(typeNode, ".");
            auto type = std::make_shared<const DataType>(categoryName, typeName, builtIn);
            if (builtIn) {
                const std::string key = GetOptionalStringAttribute(typeNode, Names::kSpecialAttribute, "");
                if (!key.empty())
                    specialDataTypes[key] = type;
            }
            category->AddDataType(type);
        }
    }
}

DataTypePtr DataProfileManager::GetDataType(const std::string& categoryName, const std::string& typeName) const {
    auto category = categories.find(categoryName);
    if (category != categories.end())
        for (const DataTypePtr& type : category->second->GetDataTypes())
            if (type->GetName() == typeName)
                return std::make_shared<const DataType>(*type);
    const DataTypePtr other = GetSpecialDataType(Names::kOther);
    if (!other) {
        if (!m_reportedNoOther.exchange(true))
            LogMessage("No data type carries the special key \"Other\": data type \"" + categoryName + " \\ " +
                       typeName + "\" and other unknown ones map to nothing.");
        return nullptr;
    }
    return std::make_shared<const DataType>(*other);
}

DataTypePtr DataProfileManager::GetSpecialDataType(const std::string& key) const {
    auto found = specialDataTypes.find(key);
    return found == specialDataTypes.end() ? nullptr : found->second;
}

void DataProfileManager::RegisterCalculators() {
    calculatorRegistry.clear();
    for (const CalculatorRegistryRow& row : CalculatorRegistryTable())
        if (row.create)
            RegisterCalculator(row.create());
}

void DataProfileManager::RegisterCalculator(const std::shared_ptr<Calculator>& calculator) {
    if (calculator)
        calculatorRegistry.emplace(calculator->GetTypeName(), calculator);
}

std::shared_ptr<Calculator> DataProfileManager::GetCalculator(const std::string& typeName) const {
    auto found = calculatorRegistry.find(typeName);
    return found == calculatorRegistry.end() ? nullptr : found->second;
}

std::string DataProfileManager::GetProfilesFolder() const {
    return Path::Combine(EngineFolders::GetInstance().GetDataFolder(), Names::kDataProfilesFolder);
}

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

void DataProfileManager::SmartLoadDataFile(const std::string& path, TelemetryCollection& collection,
                                           ProgressCallback progress) {
    dataFileCache->Load(path, collection, progress);
}

void DataProfileManager::SmartUnloadDataFile(const std::string& path) { dataFileCache->Unload(path); }

void DataProfileManager::SmartReleaseDataFile(const std::shared_ptr<Importer>& importer) { dataFileCache->Release(importer); }

int DataProfileManager::GetDataFileRefCount(const std::string& path) { return dataFileCache->RefCount(path); }

size_t DataProfileManager::GetCachedDataFileCount() { return dataFileCache->Size(); }

}  // namespace Kinetrax

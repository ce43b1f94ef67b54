#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sdk-core/platform/file_manager.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/directory.h"
#include "telemetry/data/file.h"
#include "telemetry/data/vocabulary.h"
#include "telemetry_fixture.h"

namespace {

// The data folder the build installs beside the programs (and these tests).
std::string shippedDataFolder() {
    std::unique_ptr<KavexFileManager> files(newFileManager());
    return files->InstallDirectoryFor(1)->getPath();
}

TEST(ShippedDataTest, FilesAreWellFormedAndLoad) {
    const std::string folder = shippedDataFolder();
    ASSERT_TRUE(Kinetrax::File::Exists(folder + "/Settings/DataTypes.xml")) << folder;
    if (kztest::haveProgram("xmllint")) {
        for (const std::string& file : {folder + "/Settings/DataTypes.xml", folder + "/Settings/trackDB.xml"}) {
            const kztest::CommandResult lint = kztelemetry::xmllint({"--noout", file});
            EXPECT_EQ(lint.exitCode, 0) << file << ": " << lint.output;
        }
        for (const std::string& profile : Kinetrax::Directory::GetFiles(folder + "/DataProfiles", ".xml"))
            EXPECT_EQ(kztelemetry::xmllint({"--noout", profile}).exitCode, 0) << profile;
    }

    LogCapture log;
    Kinetrax::DataProfileManager& manager = Kinetrax::DataProfileManager::GetInstance();
    manager.Initialize(folder);
    EXPECT_FALSE(log.contains("Exception"));
    EXPECT_FALSE(log.contains("Error"));
    EXPECT_TRUE(manager.GetRaceTracks().empty());
    for (const char* key : Kinetrax::Names::kSpecialDataTypeKeys) {
        const Kinetrax::DataTypePtr type = manager.GetSpecialDataType(key);
        ASSERT_NE(type, nullptr) << key;
        EXPECT_EQ(type->GetName(), key);
        EXPECT_TRUE(Kinetrax::DataType::Equals(manager.GetDataType(type->GetCategory(), key), type)) << key;
    }
    EXPECT_EQ(manager.GetDataType("No", "Such")->GetName(), "Other");
}

}  // namespace

/*
 * Starts the DataProfileManager on temporary data folders and checks what Initialize leaves
 * behind: profiles, folder paths, race tracks, log lines and registered calculators. The manager
 * is a singleton whose state carries over from test to test, so each test calls Initialize before
 * relying on it. A start first needs the types file, then reads the profiles and the track
 * database. Only a missing types file makes it fail; trouble with a profile or the tracks is
 * logged and passed over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "telemetry/data/calculator.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/engine_folders.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/kxmf_data_profile.h"
#include "telemetry_fixture.h"

using Kinetrax::DataProfileManager;

namespace {

// The least a profile needs in order to load: version, readOnly and a device name. The name is
// inserted unescaped, so it must not contain XML markup characters.
std::string profileText(const std::string& device) {
    return "<DataProfile version=\"3\" readOnly=\"True\"><DeviceName>" + device + "</DeviceName></DataProfile>";
}

// The cast is unchecked. It holds because profileText() writes no type, and a profile without one
// is loaded as a KXMFDataProfile.
std::vector<std::string> deviceNames() {
    std::vector<std::string> names;
    for (const auto& p : DataProfileManager::GetInstance().GetProfiles())
        names.push_back(std::static_pointer_cast<Kinetrax::KXMFDataProfile>(p)->GetDeviceName());
    return names;
}

TEST(DataProfileManagerTest, InitializeReadsTheFolderAndSkipsWhatItCannotUse) {
    kztelemetry::DataFolder folder;
    folder.addProfile("good.xml", profileText("Camera"));
    folder.addProfile("upper.XML", profileText("Upper"));
    const std::string broken = folder.addProfile("broken.xml", "<DataProfile version=\"3\"/>");
    LogCapture log;
    DataProfileManager& manager = DataProfileManager::GetInstance();
    manager.Initialize(folder.path());

    // Only good.xml gets through. broken.xml is tried and logged, whereas upper.XML is not even
    // tried, since the extension is compared with its case.
    EXPECT_EQ(deviceNames(), std::vector<std::string>{"Camera"});
    EXPECT_EQ(manager.GetProfiles()[0]->GetName(), "good");
    EXPECT_EQ(manager.GetProfilesFolder(), folder.path() + "/DataProfiles");
    EXPECT_EQ(Kinetrax::EngineFolders::GetInstance().GetProgramFolder(), folder.path());
    EXPECT_EQ(Kinetrax::EngineFolders::GetInstance().GetDataFolder(), folder.path());
    EXPECT_TRUE(manager.GetRaceTracks().empty());

    const std::vector<std::string> lines = log.messages();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], "EnumerateProfiles: dir = '" + folder.path() + "/DataProfiles'");
    const std::string missingReadOnly = "Missing required attribute 'readOnly' in node 'DataProfile'";
    EXPECT_TRUE(log.contains("Attempting to load data profile '" + broken + "'"));
    // The reason appears twice, once at the end of the sentence and once on a line of its own.
    EXPECT_TRUE(log.contains("Error constructing data profile from '" + broken + "': " + missingReadOnly + "\n" +
                             missingReadOnly));
    EXPECT_FALSE(log.contains("upper.XML"));
    // The missing track database is logged and the engine starts without tracks.
    const std::string trackError =
        "Error opening race track db '" + folder.path() + "/Settings/trackDB.xml': Error parsing xml doc";
    EXPECT_EQ(lines.back(), "Exception: " + trackError + "\n" + trackError);
}

TEST(DataProfileManagerTest, ASecondInitializeRebuildsAndAMissingTypesFileFails) {
    DataProfileManager& manager = DataProfileManager::GetInstance();
    kztelemetry::DataFolder withProfile;
    withProfile.addProfile("a.xml", profileText("A"));
    manager.Initialize(withProfile.path());
    ASSERT_EQ(deviceNames(), std::vector<std::string>{"A"});

    kztelemetry::DataFolder noProfilesFolder;
    // rmdir removes only an empty directory, so this has to run before any profile is added.
    kztest::runCommand({"rmdir", noProfilesFolder.file("DataProfiles")});
    LogCapture log;
    manager.Initialize(noProfilesFolder.path());
    // A missing profiles folder gives an empty list and no error. Profile "A" from the previous
    // start is gone because the list is rebuilt, not added to.
    EXPECT_TRUE(manager.GetProfiles().empty());
    EXPECT_EQ(log.messages()[0], "EnumerateProfiles: dir = '" + noProfilesFolder.path() + "/DataProfiles'");
    EXPECT_FALSE(log.contains("Attempting"));

    kztelemetry::DataFolder noTypes("");
    noTypes.addProfile("b.xml", profileText("B"));
    // b.xml is there to be found: "B" would turn up in the list below if profiles were read before
    // the types.
    EXPECT_THROW(manager.Initialize(noTypes.path()), Kinetrax::KTException);
    // The later steps did not run: the profiles are those of the last good start.
    EXPECT_TRUE(manager.GetProfiles().empty());
}

TEST(DataProfileManagerTest, RegistryKeysAreExactAndTheFirstNameStays) {
    kztelemetry::DataFolder folder;
    DataProfileManager& manager = DataProfileManager::GetInstance();
    manager.Initialize(folder.path());
    auto first = std::make_shared<kztelemetry::SumCalculator>();
    auto second = std::make_shared<kztelemetry::SumCalculator>();
    // Both objects have the same key, and the later one does not replace the earlier. A null
    // calculator is ignored.
    manager.RegisterCalculator(first);
    manager.RegisterCalculator(second);
    manager.RegisterCalculator(nullptr);
    // Asking twice shows that the registered object itself is handed out, not a new copy for each
    // call.
    EXPECT_EQ(manager.GetCalculator("SumCalculator"), first);
    EXPECT_EQ(manager.GetCalculator("SumCalculator"), first);
    EXPECT_EQ(manager.GetCalculator("sumcalculator"), nullptr);
    EXPECT_EQ(manager.GetCalculator(""), nullptr);
    // A new start registers the built classes afresh; test classes are gone.
    manager.Initialize(folder.path());
    EXPECT_EQ(manager.GetCalculator("SumCalculator"), nullptr);
}

}  // namespace

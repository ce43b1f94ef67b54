/*
 * Loads data-type definitions from XML files in test folders into one shared DataProfileManager
 * and checks the categories, special keys and lookups that come out. A test builds a DataFolder
 * and passes it to loadTypesOf, which points the EngineFolders singleton at that folder and then
 * loads. The result is read back through the manager. Both singletons outlive a test, so a test
 * has to load its own data before it reads, and after a failed load it sees whatever that load
 * left behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/engine_folders.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry_fixture.h"

using Kinetrax::DataProfileManager;

namespace {

// Gives the names in the order the category holds them. An unknown category gives an empty list,
// just as a category without types would, so a caller who must tell the two apart has to look in
// GetCategories.
std::vector<std::string> typeNamesOf(const std::string& category) {
    std::vector<std::string> names;
    const auto& categories = DataProfileManager::GetInstance().GetCategories();
    // The map is const, so find is used: it neither adds an entry nor throws for an unknown
    // category.
    auto found = categories.find(category);
    if (found != categories.end())
        for (const auto& type : found->second->GetDataTypes())
            names.push_back(type->GetName());
    return names;
}

// Loads the data types of a folder; the KTException message, or "".
std::string loadTypesOf(const kztelemetry::DataFolder& folder) {
    // LoadDataTypes takes no path and works from the data folder, so the folder has to be set
    // first. The setting stays in force after this function returns, also when the load throws.
    Kinetrax::EngineFolders::GetInstance().SetDataFolder(folder.path());
    try {
        DataProfileManager::GetInstance().LoadDataTypes();
    } catch (const Kinetrax::KTException& e) {
        return e.what();
    }
    return "";
}

TEST(DataTypesTest, CategoriesMergeAndTheLastSpecialKeyWins) {
    kztelemetry::DataFolder folder;
    // A failed load stops the test here, because the lines below dereference what the lookups
    // return.
    ASSERT_EQ(loadTypesOf(folder), "");
    DataProfileManager& manager = DataProfileManager::GetInstance();
    EXPECT_EQ(typeNamesOf("GPS"), (std::vector<std::string>{"Latitude", "Longitude", "Latitude 2"}));
    // The lookup goes by special key, not by name: the key "Latitude" answers the type named
    // "Latitude 2", although a type named "Latitude" stands first in the category.
    EXPECT_EQ(manager.GetSpecialDataType("Latitude")->GetName(), "Latitude 2");
    EXPECT_EQ(manager.GetSpecialDataType("NoSuchKey"), nullptr);

    // The special type is the very object of its category.
    const auto time = manager.GetSpecialDataType("RunningTimeSecs");
    // Comparing raw pointers tests identity. A second object with the same content would not pass.
    EXPECT_EQ(time.get(), manager.GetCategories().at("Time")->GetDataTypes()[0].get());
    EXPECT_TRUE(time->IsBuiltIn());
    EXPECT_EQ(time, manager.GetSpecialDataType("RunningTimeSecs"));

    const std::vector<std::string> laps = typeNamesOf("<Calculated, Lap-Related>");
    // The size has to hold before front() is called, since front() on an empty vector is
    // undefined.
    ASSERT_EQ(laps.size(), 27u);
    EXPECT_EQ(laps.front(), "Total Lap Count");
    EXPECT_TRUE(manager.GetCategories().at("<Calculated, Lap-Related>")->IsBuiltIn());
}

TEST(DataTypesTest, LookupsAnswerCopiesOrTheOtherType) {
    kztelemetry::DataFolder folder;
    ASSERT_EQ(loadTypesOf(folder), "");
    DataProfileManager& manager = DataProfileManager::GetInstance();
    // Two calls with the same arguments show that GetDataType makes a new object per call, unlike
    // GetSpecialDataType, which hands out the shared one.
    const auto a = manager.GetDataType("GPS", "Longitude"), b = manager.GetDataType("GPS", "Longitude");
    EXPECT_EQ(a->GetFullName(), "GPS \\ Longitude");
    EXPECT_NE(a.get(), b.get());
    EXPECT_NE(a.get(), manager.GetSpecialDataType("Longitude").get());
    // Names are matched with case: "latitude" does not find "Latitude" and falls back to the
    // "Other" type, as an unknown category does.
    EXPECT_EQ(manager.GetDataType("GPS", "latitude")->GetName(), "Other");
    EXPECT_EQ(manager.GetDataType("Nope", "Latitude")->GetName(), "Other");
    EXPECT_EQ(manager.GetDataType("<Calculated, Lap-Related>", "Current Lap Time")->GetFullName(),
              "<Calculated, Lap-Related> \\ Current Lap Time");
}

TEST(DataTypesTest, WithoutAnOtherTypeUnknownNamesGiveNothingLoggedOnce) {
    // The escaped &lt; and &gt; are read back as angle brackets, so this category takes the very
    // name of the calculated lap category.
    kztelemetry::DataFolder folder(
        "<DataTypes><Category name=\"GPS\"><DataType>Latitude</DataType></Category>"
        "<Category name=\"&lt;Calculated, Lap-Related&gt;\"><DataType>Mine</DataType>"
        "</Category></DataTypes>");
    ASSERT_EQ(loadTypesOf(folder), "");
    // The file's own category of the lap name stays.
    EXPECT_EQ(typeNamesOf("<Calculated, Lap-Related>"), std::vector<std::string>{"Mine"});
    // The capture starts after the load, so only messages from the lookups are counted.
    LogCapture log;
    DataProfileManager& manager = DataProfileManager::GetInstance();
    EXPECT_EQ(manager.GetDataType("GPS", "Speed"), nullptr);
    EXPECT_EQ(manager.GetDataType("X", "Y"), nullptr);
    EXPECT_NE(manager.GetDataType("GPS", "Latitude"), nullptr);
    // Two failed lookups with different names leave one message, and the successful lookup adds
    // none.
    EXPECT_EQ(log.messages().size(), 1u);
}

TEST(DataTypesTest, AFileWithoutCategoriesStillHasTheLapCategory) {
    kztelemetry::DataFolder folder("<DataTypes/>");
    ASSERT_EQ(loadTypesOf(folder), "");
    EXPECT_EQ(DataProfileManager::GetInstance().GetCategories().size(), 1u);
    EXPECT_EQ(typeNamesOf("<Calculated, Lap-Related>").size(), 27u);
}

TEST(DataTypesTest, FailuresNameTheFileOrTheMissingItem) {
    {
        // The elements are left open, so the XML parser itself fails before any structure is
        // looked at.
        kztelemetry::DataFolder folder("<DataTypes><Category name=\"A\">");
        const std::string path = folder.file("Settings/DataTypes.xml");
        LogCapture log;
        // The thrown text breaks the line after the colon, while the logged one has a space there.
        // Both carry the full path.
        EXPECT_EQ(loadTypesOf(folder), "Error opening data types file '" + path + "':\nError parsing xml doc");
        EXPECT_EQ(log.messages(),
                  std::vector<std::string>{"Error opening data types file '" + path + "': Error parsing xml doc"});
    }
    {
        kztelemetry::DataFolder folder("");
        EXPECT_EQ(loadTypesOf(folder), "Error opening data types file '" + folder.file("Settings/DataTypes.xml") +
                                           "':\nError parsing xml doc");
    }
    struct Case {
        std::string file, message;
    };
    // These files are well-formed XML with the wrong structure. The last case must stay last,
    // because the checks after the loop read what its failed load left in the manager.
    const std::vector<Case> cases = {
        {"<Types/>", "Missing required node 'DataTypes' below ''"},
        {"<DataTypes><Category><DataType>X</DataType></Category></DataTypes>",
         "Missing required attribute 'name' in node 'Category'"},
        {"<DataTypes><Category name=\"Kept\"><DataType>Y</DataType></Category>"
         "<Category name=\"B\"><DataType/></Category></DataTypes>",
         "Missing required node '.' below 'DataType'"},
    };
    for (const Case& c : cases) {
        // The folder lives for one pass only, so the names checked after the loop come from the
        // manager and not from disk.
        kztelemetry::DataFolder folder(c.file);
        EXPECT_EQ(loadTypesOf(folder), c.message) << c.file;
    }
    // What was read before the failure stays; the lap category is not added.
    EXPECT_EQ(typeNamesOf("Kept"), std::vector<std::string>{"Y"});
    EXPECT_TRUE(typeNamesOf("<Calculated, Lap-Related>").empty());
}

TEST(DataTypesTest, SpecialKeysAreReadOnlyFromBuiltInFiles) {
    kztelemetry::DataFolder folder;
    ASSERT_EQ(loadTypesOf(folder), "");
    ASSERT_TRUE(kztest::writeFile(folder.file("user.xml"),
                                  "<DataTypes><Category name=\"User\"><DataType special=\"Latitude\">Mine</DataType>"
                                  "</Category></DataTypes>"));
    DataProfileManager& manager = DataProfileManager::GetInstance();
    // The false marks the file as not built-in. Its categories join those already loaded, but its
    // special="Latitude" is ignored, so the key still answers "Latitude 2".
    manager.LoadDataTypesFile(folder.file("user.xml"), false);
    EXPECT_EQ(manager.GetSpecialDataType("Latitude")->GetName(), "Latitude 2");
    EXPECT_FALSE(manager.GetDataType("User", "Mine")->IsBuiltIn());
    EXPECT_FALSE(manager.GetCategories().at("User")->IsBuiltIn());
    // Clearing empties the special keys together with the categories; otherwise a key could still
    // answer a type whose category is gone.
    manager.ClearDataTypes();
    EXPECT_TRUE(manager.GetCategories().empty());
    EXPECT_EQ(manager.GetSpecialDataType("Other"), nullptr);
}

}  // namespace

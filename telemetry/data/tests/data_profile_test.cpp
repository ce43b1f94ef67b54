/*
 * Takes data profiles through their whole life: read from XML, saved, read again and cloned. The
 * fixture starts the manager on a temporary folder, because loading looks up calculators and data
 * types there. One full profile text and one list of expected mappings serve the load, save and
 * clone tests, so every route is held to the same result. Failures are checked by the exact text
 * of their exceptions.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "telemetry/data/calculator.h"
#include "telemetry/data/data_profile.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/kxmf_data_profile.h"
#include "telemetry_fixture.h"

using Kinetrax::DataProfileManager;
using Kinetrax::KXMFDataProfile;

namespace {

// Written to reach many branches at once: three spellings of true, a calculator nobody registered,
// a mapping with its own priority and one without, a second ColumnMappings block with no default
// priority, a match mode in the wrong case and an unknown data category. The expected values are
// in kFullProfileMappings, so change both together.
const char* kFullProfile = R"(<?xml version="1.0"?>
<DataProfile version="7" type="KXMF" readOnly="true" sortByTime="t" autoSync="True" autoSyncOffset="-1.25">
  <Calculators>
    <UnknownCalculator/>
    <SumCalculator offset="1.5">
      <InputColumns><InputColumn>Lat</InputColumn><InputColumn>Lon</InputColumn></InputColumns>
      <OutputColumns><OutputColumn>LatLon</OutputColumn></OutputColumns>
    </SumCalculator>
  </Calculators>
  <ColumnMappings defaultPriority="5">
    <ColumnMapping inputColumnText="time" inputColumnMatchMode="Contains" inputColumnIgnoreCase="True"
                   dataCategory="Time" dataType="Running Time"/>
    <ColumnMapping inputColumnText="Lat" inputColumnMatchMode="ExactMatch" inputColumnIgnoreCase="False"
                   dataCategory="GPS" dataType="Latitude" priority="2"/>
  </ColumnMappings>
  <ColumnMappings>
    <ColumnMapping inputColumnText="Lon" inputColumnMatchMode="contains" inputColumnIgnoreCase="false"
                   dataCategory="Nowhere" dataType="Longitude"/>
  </ColumnMappings>
  <DeviceName>Camera</DeviceName>
</DataProfile>
)";

class DataProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        DataProfileManager& manager = DataProfileManager::GetInstance();
        // The order matters: Initialize rebuilds the calculator registry, so a SumCalculator
        // registered before it would be lost and the profile's SumCalculator node would be skipped
        // as unknown.
        manager.Initialize(m_folder.path());
        manager.RegisterCalculator(std::make_shared<kztelemetry::SumCalculator>());
    }

    // The file name is part of the input, since the profile takes its name from it. The result is
    // null if the profile is of another class; a load that fails throws from here.
    std::shared_ptr<KXMFDataProfile> load(const std::string& file, const std::string& text) {
        return std::dynamic_pointer_cast<KXMFDataProfile>(Kinetrax::LoadDataProfile(m_folder.addProfile(file, text)));
    }

    // The KTException message of loading the text, or "".
    std::string failureOf(const std::string& text) {
        // Only KTException is turned into text. Anything else escapes and fails the test, and ""
        // means that the profile loaded after all.
        try {
            Kinetrax::LoadDataProfile(m_folder.addProfile("broken.xml", text));
        } catch (const Kinetrax::KTException& e) {
            return e.what();
        }
        return "";
    }

    kztelemetry::DataFolder m_folder;
};

// A flat copy of a mapping, so that whole lists can be compared by value and not by pointer. Both
// mode and type are kept because they can disagree: an unknown mode keeps its text while its type
// is 2.
struct MappingShape {
    std::string text, mode;
    int type;
    bool ignoreCase;
    std::string fullName;
    int priority;
    bool operator==(const MappingShape& o) const {
        return text == o.text && mode == o.mode && type == o.type && ignoreCase == o.ignoreCase &&
               fullName == o.fullName && priority == o.priority;
    }
};

// GoogleTest finds this operator through the type's namespace and uses it to print mappings that
// differ; without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& out, const MappingShape& m) {
    return out << m.text << "/" << m.mode << "/" << m.type << "/" << m.ignoreCase << "/" << m.fullName << "/"
               << m.priority;
}

// Keeps the profile's order. Each mapping must have a data type, as it is dereferenced unchecked;
// loading provides one even for an unknown name.
std::vector<MappingShape> mappingsOf(const Kinetrax::DataProfile& profile) {
    std::vector<MappingShape> out;
    for (const auto& m : profile.GetColumnMappings())
        out.push_back({m->GetMatcher()->GetText(), m->GetMatcher()->GetMatchModeName(), m->GetMatcher()->GetMatchType(),
                       m->GetMatcher()->GetIgnoreCase(), m->GetDataType()->GetFullName(), m->GetPriority()});
    return out;
}

// "time" has no priority and takes its block's default of 5, while "Lat" keeps its own 2. "Lon" is
// in the block without a default and gets 0. Its mode "contains" is not recognised and becomes
// type 2, and its unknown category "Nowhere" becomes Other.
const std::vector<MappingShape> kFullProfileMappings = {
    {"time", "Contains", 0, true, "Time \\ Running Time", 5},
    {"Lat", "ExactMatch", 1, false, "GPS \\ Latitude", 2},
    {"Lon", "contains", 2, false, "Other \\ Other", 0},
};

TEST_F(DataProfileTest, LoadsSettingsCalculatorsAndMappings) {
    auto profile = load("Camera A.xml", kFullProfile);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->GetName(), "Camera A");
    EXPECT_EQ(profile->GetVersion(), 7);
    EXPECT_TRUE(profile->GetReadOnly());
    EXPECT_TRUE(profile->GetSortByTime());
    EXPECT_TRUE(profile->GetAutoSync());
    EXPECT_EQ(profile->GetAutoSyncOffset(), -1.25);
    EXPECT_EQ(profile->GetDeviceName(), "Camera");
    // The profile lists two calculators, but the unregistered one is dropped without failing the
    // load.
    ASSERT_EQ(profile->GetCalculators().size(), 1u);
    auto sum = std::dynamic_pointer_cast<kztelemetry::SumCalculator>(profile->GetCalculators()[0]);
    ASSERT_NE(sum, nullptr);
    // The profile must own a separate instance. If it used the registered one, its offset and
    // column names would leak into every other profile with the same calculator.
    EXPECT_NE(sum, DataProfileManager::GetInstance().GetCalculator("SumCalculator"));
    EXPECT_EQ(sum->GetInputColumnNames(), (std::vector<std::string>{"Lat", "Lon"}));
    EXPECT_EQ(sum->offset, 1.5);
    EXPECT_EQ(mappingsOf(*profile), kFullProfileMappings);
    // The "contains" written in lower case compares exactly.
    EXPECT_FALSE(profile->GetColumnMappings()[2]->GetMatcher()->Matches("Lon2"));
}

TEST_F(DataProfileTest, DefaultsAndTypeNames) {
    const std::string minimal =
        "<DataProfile version=\"1\" readOnly=\"false\"><DeviceName>D</DeviceName></DataProfile>";
    auto profile = load("m.xml", minimal);
    ASSERT_NE(profile, nullptr);
    EXPECT_FALSE(profile->GetSortByTime());
    EXPECT_FALSE(profile->GetAutoSync());
    EXPECT_EQ(profile->GetAutoSyncOffset(), 0);
    EXPECT_TRUE(profile->GetCalculators().empty());
    EXPECT_TRUE(profile->GetColumnMappings().empty());
    // The type is compared without regard to case. load() would give null for any other class, so
    // a non-null result also proves which class was built.
    for (const char* type : {"kxmf", "KXMF", "KxMf"})
        EXPECT_NE(load("t.xml", "<DataProfile version=\"1\" type=\"" + std::string(type) +
                                    "\" readOnly=\"f\"><DeviceName>D</DeviceName></DataProfile>"),
                  nullptr)
            << type;
}

TEST_F(DataProfileTest, FailuresCarryTheReadersMessages) {
    struct Case {
        std::string text, message;
    };
    // Several texts have more than one fault, which fixes the order of the checks: the csv profile
    // and the one with version "x" both lack a DeviceName too, but type and version are reported
    // first. An empty DeviceName counts as missing, and one given as an attribute is not accepted.
    // For a wrong root the parent's name is empty, because the document node has none.
    const std::vector<Case> cases = {
        {"<DataProfile version=\"1\" type=\"csv\" readOnly=\"f\"/>", "Unhandled data profile type 'csv'"},
        {"<DataProfile version=\"1\" DeviceName=\"D\" readOnly=\"f\"/>",
         "Missing required node 'DeviceName' below 'DataProfile'"},
        {"<DataProfile version=\"1\" readOnly=\"f\"><DeviceName></DeviceName></DataProfile>",
         "Missing required node 'DeviceName' below 'DataProfile'"},
        {"<DataProfile version=\"1\"><DeviceName>D</DeviceName></DataProfile>",
         "Missing required attribute 'readOnly' in node 'DataProfile'"},
        {"<DataProfile version=\"x\" readOnly=\"f\"/>",
         "Attribute 'version' in node 'DataProfile' has an invalid integer value 'x'"},
        {"<Profile/>", "Missing required node 'DataProfile' below ''"},
        {"<DataProfile version=\"1\" readOnly=\"f\"><ColumnMappings><ColumnMapping inputColumnText=\"a\"/>"
         "</ColumnMappings><DeviceName>D</DeviceName></DataProfile>",
         "Missing required attribute 'inputColumnMatchMode' in node 'ColumnMapping'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(c.text), c.message) << c.text;

    LogCapture log;
    const std::string path = m_folder.addProfile("bad.xml", "<DataProfile");
    try {
        Kinetrax::LoadDataProfile(path);
        // Without this, a load that wrongly succeeds would skip both checks in the handler and the
        // test would pass.
        FAIL() << "no exception";
    } catch (const Kinetrax::KTException& e) {
        EXPECT_EQ(std::string(e.what()), "Error opening data profile file '" + path + "': Error parsing xml doc");
        // The whole log is compared, so the error must be logged exactly once, in the same words
        // as the exception.
        EXPECT_EQ(log.messages(), std::vector<std::string>{e.what()});
    }
}

TEST_F(DataProfileTest, LoadSaveLoadKeepsEverythingIncludingPriorities) {
    auto first = load("Camera A.xml", kFullProfile);
    pugi::xml_document doc;
    // Save fills a node that the caller has created, so the root's name is chosen here and must be
    // the one the loader looks for.
    first->Save(doc, doc.append_child("DataProfile"));
    const std::string saved = m_folder.file("saved.xml");
    ASSERT_TRUE(Kinetrax::SaveXmlDocument(doc, saved));

    // xmllint may not be installed. These checks of the raw XML are then left out, and the reload
    // below still covers the round trip.
    if (kztest::haveProgram("xmllint")) {
        EXPECT_EQ(kztelemetry::xmllint({"--noout", saved}).exitCode, 0);
        const kztest::CommandResult priorities = kztelemetry::xmllint({"--xpath", "//ColumnMapping/@priority", saved});
        // Each mapping is saved with its resolved priority. The 5 that came from the block's
        // default is written out for the first mapping, and the last one gets an explicit 0.
        EXPECT_EQ(priorities.output, " priority=\"5\"\n priority=\"2\"\n priority=\"0\"\n");
        // The mode is saved by its original text and not by its type, so that it is read back as
        // type 2 again.
        const kztest::CommandResult modes =
            kztelemetry::xmllint({"--xpath", "string(//ColumnMapping[3]/@inputColumnMatchMode)", saved});
        EXPECT_EQ(modes.output, "contains\n");
        // No type is written: the reader's default selects the camera profile.
        EXPECT_EQ(kztelemetry::xmllint({"--xpath", "string(/DataProfile/@type)", saved}).output, "\n");
    }

    auto second = std::dynamic_pointer_cast<KXMFDataProfile>(Kinetrax::LoadDataProfile(saved));
    ASSERT_NE(second, nullptr);
    // The name is not compared, since it follows the file name and this file is called saved.xml.
    EXPECT_EQ(second->GetVersion(), 7);
    EXPECT_EQ(second->GetReadOnly(), first->GetReadOnly());
    EXPECT_EQ(second->GetSortByTime(), first->GetSortByTime());
    EXPECT_EQ(second->GetAutoSync(), first->GetAutoSync());
    EXPECT_EQ(second->GetAutoSyncOffset(), first->GetAutoSyncOffset());
    EXPECT_EQ(second->GetDeviceName(), "Camera");
    EXPECT_EQ(mappingsOf(*second), kFullProfileMappings);
    ASSERT_EQ(second->GetCalculators().size(), 1u);
    auto sum = std::dynamic_pointer_cast<kztelemetry::SumCalculator>(second->GetCalculators()[0]);
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->GetInputColumnNames(), (std::vector<std::string>{"Lat", "Lon"}));
    EXPECT_EQ(sum->GetOutputColumnNames(), std::vector<std::string>{"LatLon"});
    EXPECT_EQ(sum->offset, 1.5);
}

TEST_F(DataProfileTest, ClonesShareNothing) {
    auto original = load("Camera A.xml", kFullProfile);
    auto clone = std::dynamic_pointer_cast<KXMFDataProfile>(original->Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->GetCalculators()[0], original->GetCalculators()[0]);
    EXPECT_NE(clone->GetColumnMappings()[0]->GetMatcher(), original->GetColumnMappings()[0]->GetMatcher());
    // A change made through the clone must not reach the original; together with the pointer
    // checks above, this shows that the column names were copied as well.
    clone->GetCalculators()[0]->SetInputColumnName(0, "changed");
    EXPECT_EQ(original->GetCalculators()[0]->GetInputColumnNames()[0], "Lat");
    // The original is destroyed before the clone is read again, so anything the clone had merely
    // borrowed would now be gone.
    original.reset();
    EXPECT_EQ(clone->GetDeviceName(), "Camera");
    EXPECT_EQ(clone->GetName(), "Camera A");
    EXPECT_EQ(mappingsOf(*clone), kFullProfileMappings);
    // offset belongs to SumCalculator itself, so it survives only if cloning goes through the
    // derived class and not just the base part.
    EXPECT_EQ(std::static_pointer_cast<kztelemetry::SumCalculator>(clone->GetCalculators()[0])->offset, 1.5);
}

}  // namespace

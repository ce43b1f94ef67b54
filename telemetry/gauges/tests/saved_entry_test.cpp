// The entry's saved XML form and its JSON summary.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "telemetry/data/data_profile_manager.h"

using enginetest::engine;
using enginetest::newEntry;

namespace {

// Takes a 64 KiB buffer that starts as zeros and returns the text up to the first NUL. EXPECT does
// not stop the caller, so after a failed call the test goes on with whatever the buffer holds,
// which is an empty string if nothing was written.
std::string xmlOf(Kinetrax::TelemetryEntry& entry) {
    std::vector<char> buffer(1 << 16);
    EXPECT_EQ(entry.Serialize(buffer.data(), unsigned(buffer.size())), 0);
    return buffer.data();
}

// Works as xmlOf does. The returned length leaves out the terminator, which the buffer checks in
// NewEntryForms build on.
std::string jsonOf(Kinetrax::TelemetryEntry& entry) {
    std::vector<char> buffer(1 << 16);
    EXPECT_EQ(entry.SerializeJson(buffer.data(), unsigned(buffer.size())), 0);
    return buffer.data();
}

// Gives the text value of an XPath through xmlstarlet. With -T the result is plain text, so an
// escaped &amp; comes back as & and can be compared with a real path.
std::string select(const std::string& xml, const std::string& xpath) {
    kztest::TempDir dir;
    kztest::writeFile(dir.file("e.xml"), xml);
    return kztest::runCommand({"xmlstarlet", "sel", "-T", "-t", "-v", xpath, dir.file("e.xml")}).output;
}

// The single-precision value as python3's struct reads it back into a double.
std::string pythonFloat(const char* value) {
    // The value is pasted into the script as a Python literal. Packing as 'f' rounds it to four
    // bytes, unpacking widens it to a double, and repr prints the shortest text that reads back as
    // that double: "0.1" gives 0.10000000149011612.
    auto r = kztest::runCommand({"/usr/bin/python3", "-c",
                                 std::string("import struct;print(repr(struct.unpack('f',struct.pack('f',") + value +
                                     "))[0]))"});
    while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
    return r.output;
}

}  // namespace

// Pins both forms byte for byte. Without a template the XML still has a Template element with an
// empty name, while the JSON has empty lists.
TEST(SavedEntryTest, NewEntryForms) {
    auto entry = newEntry();
    EXPECT_EQ(xmlOf(*entry),
              "<?xml version=\"1.0\"?>\n"
              "<TelemetryEntry version=\"1.000000\">\n"
              "\t<DataFiles />\n"
              "\t<Templates>\n"
              "\t\t<Template name=\"\" enabled=\"False\" />\n"
              "\t</Templates>\n"
              "</TelemetryEntry>\n");
    const std::string json = jsonOf(*entry);
    EXPECT_EQ(json,
              "{\"telemetry_entry\":{\"version\":1,\"template_name\":\"\",\"language\":\"en\",\"files\":[],"
              "\"enabled\":\"false\",\"gauges\":[]}}");
    // A buffer of exactly the text's length has no room for the terminator and is refused with 2.
    // One byte more is enough, and that last byte is the NUL.
    std::vector<char> exact(json.size());
    EXPECT_EQ(entry->SerializeJson(exact.data(), unsigned(json.size())), 2);
    exact.resize(json.size() + 1);
    EXPECT_EQ(entry->SerializeJson(exact.data(), unsigned(exact.size())), 0);
    EXPECT_EQ(exact.back(), '\0');
    const std::string xml = xmlOf(*entry);
    // The 'x' fill shows that a refused call leaves the start of the caller's buffer alone.
    std::vector<char> small(xml.size(), 'x');
    EXPECT_EQ(entry->Serialize(small.data(), unsigned(xml.size())), 2);
    EXPECT_EQ(small[0], 'x');
}

TEST(SavedEntryTest, XmlRoundTripsFilesTemplateAndAmpersands) {
    if (!kztest::haveProgram("xmlstarlet") || !kztest::haveProgram("xmllint")) GTEST_SKIP();
    kztest::TempDir dir;
    // The ampersand must be escaped when written and turned back when read, so the name is checked
    // in the raw text, through XPath and in the restored entry.
    const std::string amp = dir.file("drive & lap.mp4");
    ASSERT_EQ(kztest::runCommand({"cp", engine().movie, amp}).exitCode, 0);
    auto entry = newEntry();
    ASSERT_EQ(entry->AddDataFile(engine().movie.c_str(), nullptr), 0);
    ASSERT_EQ(entry->AddDataFile(amp.c_str(), nullptr), 0);
    entry->SetDataFileSyncOffset(1, 2.5);
    entry->SetDataFileSyncSet(1, true);
    entry->SetDataFileSyncSet(0, false);
    ASSERT_EQ(entry->ApplyGaugeTemplate("A"), 0);
    // Moves the gauge away from its template position, so that the position read after loading
    // tells which of the two was restored.
    entry->SetGaugePosition(0, 400, 300);
    const std::string xml = xmlOf(*entry);
    EXPECT_NE(xml.find("drive &amp; lap.mp4"), std::string::npos);
    kztest::writeFile(dir.file("saved.xml"), xml);
    EXPECT_EQ(kztest::runCommand({"xmllint", "--noout", dir.file("saved.xml")}).exitCode, 0);
    // The inner elements bear the same name as the outer one, and XPath counts from 1, so
    // DataFiles[2] is the file at index 1.
    EXPECT_EQ(select(xml, "/TelemetryEntry/DataFiles/DataFiles[2]/@filename"), amp);
    EXPECT_EQ(select(xml, "/TelemetryEntry/DataFiles/DataFiles[2]/@offset"), "2.500000");
    EXPECT_EQ(select(xml, "/TelemetryEntry/DataFiles/DataFiles[2]/@syncset"), "True");
    EXPECT_EQ(select(xml, "/TelemetryEntry/Templates/Template/@name"), "A");

    auto restored = newEntry();
    // A new entry is disabled, and so was the saved one. Enabling this one first lets the check
    // below tell whether loading overwrites the flag.
    restored->SetEnabled(true);
    ASSERT_EQ(restored->DeSerialize(xml.c_str()), 0);
    std::vector<char> path(1024);
    ASSERT_EQ(restored->GetDataFileAt(1, path.data(), unsigned(path.size())), 0);
    EXPECT_EQ(std::string(path.data()), amp);
    double offset = 0;
    // Both start as the opposite of what is expected, so a getter that writes nothing fails the
    // test.
    bool set = true, enabled = false;
    restored->GetDataFileSyncOffset(1, &offset);
    restored->GetDataFileSyncSet(0, &set);
    restored->GetEnabled(&enabled);
    EXPECT_EQ(offset, 2.5);
    EXPECT_FALSE(set);
    EXPECT_TRUE(enabled);  // the form's flag is not read
    float x = 0, y = 0;
    restored->GetGaugePosition(0, &x, &y);
    EXPECT_EQ(x, 100);  // the template's placement, not the moved one
    restored->SetDataFileSyncOffset(1, 0);

    // Another version is refused and changes nothing.
    std::string v2 = xml;
    // The XML declaration says "1.0", so the first match of the eight characters "1.000000" is the
    // root's version attribute.
    v2.replace(v2.find("1.000000"), 8, "2");
    EXPECT_EQ(restored->DeSerialize(v2.c_str()), 1);
    int files = 0;
    restored->GetDataFileCount(&files);
    // The two files loaded before are still there, so the version is refused before the old list
    // is dropped.
    EXPECT_EQ(files, 2);
    EXPECT_EQ(restored->DeSerialize("<Other/>"), 1);
}

TEST(SavedEntryTest, JsonSummaryWritesFloatsAsTheirDoubles) {
    if (!kztest::haveProgram("jq")) GTEST_SKIP();
    auto entry = newEntry();
    ASSERT_EQ(entry->AddDataFile(engine().movie.c_str(), nullptr), 0);
    // The expected text below still has file_offset_seconds as 0.0: the summary does not follow
    // the sync offset.
    entry->SetDataFileSyncOffset(0, 2.5);
    ASSERT_EQ(entry->ApplyGaugeTemplate("a"), 0);
    // 0.1f has no exact binary value and shows the widening to double, whereas 50.5 is exact and
    // stays short.
    entry->SetGaugePosition(0, 0.1f, 50.5f);
    entry->SetEnabled(true);
    const std::string json = jsonOf(*entry);
    // The offset lives on the import shared by path, and other tests use the same movie, so it is
    // put back once the text has been taken.
    entry->SetDataFileSyncOffset(0, 0);
    const std::string tenth = pythonFloat("0.1");
    // Checks the reference itself first, so that a Python that is missing or fails is not mistaken
    // for a fault in the JSON.
    ASSERT_EQ(tenth, "0.10000000149011612");
    EXPECT_EQ(json, "{\"telemetry_entry\":{\"version\":1,\"template_name\":\"a\",\"language\":\"en\",\"files\":[{"
                    "\"version\":1,\"file_name\":\"" +
                        engine().movie +
                        "\",\"file_offset_seconds\":0.0}],\"enabled\":\"true\",\"gauges\":[{\"gauge_name\":\"left\","
                        "\"pos_x\":" +
                        tenth + ",\"pos_y\":50.5,\"scale\":1.0,\"visible\":true}]}}");
    kztest::TempDir dir;
    kztest::writeFile(dir.file("j.json"), json);
    // With -e, jq exits with 0 only if the last result is neither false nor null, so this proves
    // both that the text parses and that the gauge is visible.
    EXPECT_EQ(kztest::runCommand({"jq", "-e", ".telemetry_entry.gauges[0].visible", dir.file("j.json")}).exitCode, 0);
}

// A file held by two entries, one of them loaded from its saved form a thousand
// times: every load is counted and released again, and removing the file from
// both drops its import from the process-wide cache.
TEST(SavedEntryTest, EditsReleaseWhatTheyLoaded) {
    kztest::TempDir dir;
    // A copy under its own path has its own cache entry, so the exact reference counts below do
    // not depend on who else holds the engine's movie.
    const std::string movie = dir.file("lap.mp4");
    ASSERT_EQ(kztest::runCommand({"cp", engine().movie, movie}).exitCode, 0);
    Kinetrax::DataProfileManager& cache = Kinetrax::DataProfileManager::GetInstance();
    // The cache is process-wide and may already hold imports, so sizes are compared with this
    // starting value.
    const size_t before = cache.GetCachedDataFileCount();
    auto player = newEntry(), editor = newEntry();
    ASSERT_EQ(player->AddDataFile(movie.c_str(), nullptr), 0);
    const std::string saved = xmlOf(*player);
    // Each load replaces the editor's file list. The count must end at 2, one for the player and
    // one for the editor; if loads did not release the previous reference it would reach 1001.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(editor->DeSerialize(saved.c_str()), 0) << i;
    EXPECT_EQ(cache.GetDataFileRefCount(movie), 2);
    EXPECT_EQ(cache.GetCachedDataFileCount(), before + 1);
    ASSERT_EQ(editor->ClearDataFiles(), 0);
    EXPECT_EQ(cache.GetDataFileRefCount(movie), 1);
    // The player is the last holder, so this removal takes the count from 1 to 0 and drops the
    // import.
    ASSERT_EQ(player->RemoveDataFileAt(0), 0);
    EXPECT_EQ(cache.GetDataFileRefCount(movie), 0);
    EXPECT_EQ(cache.GetCachedDataFileCount(), before);
}

// A saved form whose files are split over two outer "DataFiles" elements loads them all.
TEST(SavedEntryTest, EveryOuterDataFilesElementIsRead) {
    kztest::TempDir dir;
    const std::string second = dir.file("second.mp4");
    ASSERT_EQ(kztest::runCommand({"cp", engine().movie, second}).exitCode, 0);
    auto entry = newEntry();
    const std::string xml = "<TelemetryEntry version='1.000000'>"
                            "<DataFiles><DataFiles filename='" + engine().movie + "' offset='0' syncset='False'/></DataFiles>"
                            "<DataFiles><DataFiles filename='" + second + "' offset='1.5' syncset='True'/></DataFiles>"
                            "<Templates><Template name='' enabled='False'/></Templates></TelemetryEntry>";
    ASSERT_EQ(entry->DeSerialize(xml.c_str()), 0);
    int files = 0;
    entry->GetDataFileCount(&files);
    // Reading just the first outer element would give 1 here.
    ASSERT_EQ(files, 2);
    std::vector<char> path(1024);
    // Index 1 must be the file of the second outer element, so document order is kept across the
    // elements, and its offset comes with it.
    ASSERT_EQ(entry->GetDataFileAt(1, path.data(), unsigned(path.size())), 0);
    EXPECT_EQ(std::string(path.data()), second);
    double offset = 0;
    entry->GetDataFileSyncOffset(1, &offset);
    EXPECT_EQ(offset, 1.5);
}

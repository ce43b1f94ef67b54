// The overlay entry: data files, course, copies and the argument checks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "engine_fixture.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/gauges/components/gauge.h"
#include "telemetry/gauges/components/gauge_texts.h"
#include "testsupport/log_capture.h"

using enginetest::engine;
using enginetest::newEntry;
using Kinetrax::TelemetryEntry;

// The outputs start with values other than the defaults, so the comparison also proves that each
// getter wrote its result.
TEST(TelemetryEntryTest, NewEntryDefaults) {
    auto entry = newEntry();
    ASSERT_TRUE(entry);
    int files = -1, gauges = -1, width = 0, height = 0;
    std::string language;
    bool enabled = true;
    char name[16] = "x";
    EXPECT_EQ(entry->GetDataFileCount(&files), 0);
    EXPECT_EQ(entry->GetGaugeCount(&gauges), 0);
    EXPECT_EQ(entry->GetLanguage(&language), 0);
    EXPECT_EQ(entry->GetResolution(&width, &height), 0);
    EXPECT_EQ(entry->GetEnabled(&enabled), 0);
    EXPECT_EQ(entry->GetGaugeTemplate(name, sizeof name), 0);
    EXPECT_EQ(std::make_tuple(files, gauges, language, width, height, enabled, std::string(name)),
              std::make_tuple(0, 0, std::string("en"), 1920, 1080, false, std::string()));
    EXPECT_EQ(entry->GetLocalizedGaugeTemplate(name, sizeof name), 2);  // no template applied
    double maximum = 0, first = 0, third = 0;
    // With no data files the call returns 1 and sets the maximum to -1.
    EXPECT_EQ(entry->GetMaximumSpeed(&first, &maximum, &third), 1);
    EXPECT_EQ(maximum, -1.0);
}

TEST(TelemetryEntryTest, DataFilesImportRenumberAndShareTheCachedImport) {
    auto entry = newEntry();
    const std::string movie = engine().movie;
    int index = 7;
    ASSERT_EQ(entry->AddDataFile(movie.c_str(), &index), 0);
    EXPECT_EQ(index, 0);
    ASSERT_EQ(entry->AddDataFile(movie.c_str(), &index), 0);
    EXPECT_EQ(index, 1);
    // At least 2 rather than exactly 2, because the cache is process-wide and entries elsewhere
    // may hold the same movie.
    EXPECT_GE(Kinetrax::DataProfileManager::GetInstance().GetDataFileRefCount(movie), 2);

    // One byte short of the path with its terminator: the call returns 2 and leaves the 'q' in
    // place.
    std::vector<char> buffer(movie.size(), 'q');
    EXPECT_EQ(entry->GetDataFileAt(0, buffer.data(), unsigned(movie.size())), 2);
    EXPECT_EQ(buffer[0], 'q');
    buffer.resize(movie.size() + 1);
    EXPECT_EQ(entry->GetDataFileAt(0, buffer.data(), unsigned(buffer.size())), 0);
    EXPECT_EQ(std::string(buffer.data()), movie);

    double start = -1, end = -1, ratio = -1, maximum = 0, first = 0, third = 0;
    EXPECT_EQ(entry->GetDataFileDuration(0, &start, &end), 0);
    EXPECT_NEAR(end - start, 30, 1.1);
    EXPECT_EQ(entry->GetDataFileGPSPrecisionRatio(0, &ratio), 0);
    EXPECT_EQ(ratio, 1.0);
    EXPECT_EQ(entry->GetMaximumSpeed(&first, &maximum, &third), 0);
    // The drive starts at 10 m/s and covers 150 m in its first 10 s, which means 1 m/s more each
    // second, so after 30 s it reaches 10 + 30 = 40.
    EXPECT_NEAR(maximum, 40, 1);
    EXPECT_EQ(first, -1.0);

    EXPECT_EQ(entry->SetDataFileSyncOffset(1, 2.5), 0);
    // Two files have the indexes 0 and 1, so 2 is the first one out of range. Removing index 0
    // afterwards moves the other file down to 0.
    EXPECT_EQ(entry->RemoveDataFileAt(2), 2);
    EXPECT_EQ(entry->RemoveDataFileAt(0), 0);
    double offset = 0;
    EXPECT_EQ(entry->GetDataFileSyncOffset(0, &offset), 0);
    EXPECT_EQ(offset, 2.5);  // the former file 1; the offset lives on the shared import
    // Puts the shared offset back, since another entry that opens this movie while the import is
    // cached would see 2.5.
    entry->SetDataFileSyncOffset(0, 0);
    int count = 0;
    EXPECT_EQ(entry->GetDataFileCount(&count), 0);
    EXPECT_EQ(count, 1);
}

TEST(TelemetryEntryTest, FilesThatCannotBeImportedGiveOne) {
    auto entry = newEntry();
    kztest::TempDir dir;
    kztest::writeFile(dir.file("notes.txt"), "not telemetry");
    // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never ends.
    // Both must be refused without hanging the test.
    ASSERT_EQ(mkfifo(dir.file("pipe.mp4").c_str(), 0600), 0);
    // Must exist before the imports run in order to catch what they log.
    LogCapture log;
    for (const std::string& path : {dir.file("notes.txt"), dir.file("pipe.mp4"), std::string("/dev/zero")}) {
        // Starts at a value that is neither a valid result nor the expected -1, which proves that
        // a failed import resets the output.
        int index = 5;
        EXPECT_EQ(entry->AddDataFile(path.c_str(), &index), 1) << path;
        EXPECT_EQ(index, -1);
    }
    EXPECT_TRUE(log.contains("TelemetryEntryImpl::AddDataFile() caught exception: "));
    int count = -1;
    entry->GetDataFileCount(&count);
    // A failed import leaves no partial file in the list.
    EXPECT_EQ(count, 0);
}

TEST(TelemetryEntryTest, NullOutputsAndBadIndexesAreRefused) {
    auto entry = newEntry();
    // The entry gets a real file and a template first, so that the refusals below come from the
    // arguments and not from an empty entry.
    entry->AddDataFile(engine().movie.c_str(), nullptr);
    entry->ApplyGaugeTemplate("A");
    EXPECT_EQ(entry->GetDataFileSyncSet(0, nullptr), 2);
    EXPECT_EQ(entry->GetDataFileClosedCourse(0, nullptr), 2);
    EXPECT_EQ(entry->GetResolution(nullptr, nullptr), 2);
    double d = 0;
    EXPECT_EQ(entry->GetLapTimeRange(0, nullptr, &d), 2);
    EXPECT_EQ(entry->GetMaximumSpeed(&d, nullptr, &d), 2);
    // With one file loaded, index 1 is just past the end.
    EXPECT_EQ(entry->GetDataFileTime(1, &d), 2);
    EXPECT_EQ(entry->SetDataFileClosedCourse(1, true), 2);
    float f = 0;
    // Template "A" has four gauges, at 0 to 3, so these are the nearest indexes on either side of
    // the valid range.
    for (int bad : {-1, 4}) {
        EXPECT_EQ(entry->SetGaugePosition(bad, 1, 1), 2);
        EXPECT_EQ(entry->GetGaugeScale(bad, &f), 2);
        EXPECT_EQ(entry->SetGaugeVisible(bad, false), 2);
        EXPECT_EQ(entry->SetGaugeAlpha(bad, 0.5f), 2);
    }
    // Neither a missing template nor one laid out for a frame of no width
    // replaces the gauges.
    EXPECT_EQ(entry->ApplyGaugeTemplate("a_missing_one"), 2);
    EXPECT_EQ(entry->ApplyGaugeTemplate("flat"), 2);
    int gauges = 0;
    entry->GetGaugeCount(&gauges);
    EXPECT_EQ(gauges, 4);
    char name[16];
    ASSERT_EQ(entry->GetGaugeTemplate(name, sizeof name), 0);
    EXPECT_STREQ(name, "A");
    // A resolution with a zero side is refused as a whole, and the width stays at its default of
    // 1920.
    EXPECT_EQ(entry->SetResolution(0, 1080), 2);
    int w = 0, h = 0;
    entry->GetResolution(&w, &h);
    EXPECT_EQ(w, 1920);
}

TEST(TelemetryEntryTest, StartLineBeforeTheDataUsesTheFirstRow) {
    auto entry = newEntry();
    ASSERT_EQ(entry->AddDataFile(engine().movie.c_str(), nullptr), 0);
    std::shared_ptr<Kinetrax::TelemetryCollection> collection;
    ASSERT_EQ(entry->GetTelemetryCollection(&collection), 0);
    // A position before the data is accepted, not refused, and falls back to row 0: the start
    // point is that row's position and the offset is 0.
    EXPECT_EQ(entry->SetDataFileStartLinePosition(0, -50), 0);
    const Kinetrax::Point first = collection->GetPositionAt(0);
    // Stops the test before the pointer is used if no start point was set.
    ASSERT_TRUE(collection->GetLapStartPoint());
    EXPECT_EQ(collection->GetLapStartPoint()->x, first.x);
    EXPECT_EQ(collection->GetLapStartPoint()->y, first.y);
    EXPECT_EQ(collection->GetOpenCourseStartOffset(), 0);
    EXPECT_TRUE(collection->GetStartFinishSetInUI());
    EXPECT_EQ(entry->SetDataFileFinishLinePosition(3, 1), 2);
}

TEST(TelemetryEntryTest, ShallowCopiesShareGaugesDeepOnesDoNot) {
    auto entry = newEntry();
    ASSERT_EQ(entry->AddDataFile(engine().movie.c_str(), nullptr), 0);
    ASSERT_EQ(entry->ApplyGaugeTemplate("A"), 0);
    // Set before cloning, because the deep copy is expected to take the language along.
    entry->SetLanguage("de");
    // The clone comes back as a raw pointer that the caller owns, so it goes straight into a
    // unique_ptr. The last argument selects the kind: 0 is shallow, 1 is deep.
    std::unique_ptr<TelemetryEntry> shallow(KinetraxApi::CloneTelemetryEntry(entry.get(), 0));
    std::unique_ptr<TelemetryEntry> deep(KinetraxApi::CloneTelemetryEntry(entry.get(), 1));
    ASSERT_TRUE(shallow && deep);
    EXPECT_EQ(shallow->GetGauges()[0], entry->GetGauges()[0]);
    EXPECT_NE(deep->GetGauges()[0], entry->GetGauges()[0]);
    shallow->SetGaugePosition(0, 5, 6);
    // This move comes after the shallow one on purpose. If the deep copy shared its gauges, the
    // original would now read 50 and 60 instead of 5 and 6.
    deep->SetGaugePosition(0, 50, 60);
    float x = 0, y = 0;
    entry->GetGaugePosition(0, &x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    std::string language;
    deep->GetLanguage(&language);
    EXPECT_EQ(language, "de");
    int files = 0;
    deep->GetDataFileCount(&files);
    EXPECT_EQ(files, 1);
    // The deep copy's speed input stays bound to its own collection's speed column.
    const auto speed = std::dynamic_pointer_cast<Kinetrax::Gauge>(deep->GetGauges()[3]);
    // Gauge 3 is the speed gauge. The cast gives null if it is another type, so this check must
    // come before its inputs are read.
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->inputs[0]->dataFileIndex, 0);
    EXPECT_FALSE(speed->inputs[0]->dataColumn.empty());
}

TEST(TelemetryEntryTest, TemplateMappingsAndNames) {
    auto entry = newEntry();
    ASSERT_EQ(entry->ApplyGaugeTemplate("A"), 0);
    entry->SetLanguage("de");
    char name[256];
    EXPECT_EQ(entry->GetLocalizedGaugeTemplate(name, sizeof name), 0);
    EXPECT_STREQ(name, "Vorlage A");
    // The terminator needs a tenth byte, so the call returns 2.
    EXPECT_EQ(entry->GetLocalizedGaugeTemplate(name, 9), 2);  // "Vorlage A" has 9 bytes
    // This call takes no buffer size, so the array must be large enough for the name by itself.
    EXPECT_EQ(entry->GetGaugeName(3, name), 0);
    EXPECT_STREQ(name, "speed");
    EXPECT_EQ(entry->GetLocalizedGaugeName(3, name), 0);
    EXPECT_STREQ(name, "Tacho");
    int index = 0;
    EXPECT_EQ(entry->GetGaugeIndexByName("right", &index), 0);
    EXPECT_EQ(index, 2);
    // Names are matched by case. A name that is not found is no error: the call returns 0 and
    // reports it through the index, as -1.
    EXPECT_EQ(entry->GetGaugeIndexByName("Right", &index), 0);
    EXPECT_EQ(index, -1);
    int64_t inputs = 0;
    EXPECT_EQ(entry->GetGaugeInputCount(3, &inputs), 0);
    EXPECT_EQ(inputs, 1);
    // Of two mappings for one input the first stays: it does not read from the fastest lap.
    const auto speed = std::dynamic_pointer_cast<Kinetrax::Gauge>(entry->GetGauges()[3]);
    // The flag is checked after configuring, so the first mapping has to hold through that step as
    // well.
    entry->ConfigureGauges();
    EXPECT_FALSE(speed->inputs[0]->fromFastestLapSamePos);
}

TEST(TelemetryEntryTest, StaticTextFallsBackToItsSourceTextInALaterLanguage) {
    auto entry = newEntry();
    ASSERT_EQ(entry->ApplyGaugeTemplate("A"), 0);
    const auto speed = std::dynamic_pointer_cast<Kinetrax::Gauge>(entry->GetGauges()[3]);
    std::shared_ptr<Kinetrax::StaticGaugeText> label;
    // There is no break, so if the gauge had several static texts, the last one would be kept.
    for (const auto& child : speed->GetChildren())
        if (auto text = std::dynamic_pointer_cast<Kinetrax::StaticGaugeText>(child)) label = text;
    ASSERT_TRUE(label);
    entry->SetLanguage("de");
    // The label is read after the gauges are configured again, since the new language is expected
    // to be in effect from then on.
    ASSERT_EQ(entry->ConfigureGauges(), 0);
    EXPECT_EQ(label->DisplayText(), "Tempo");
    entry->SetLanguage("fr");
    ASSERT_EQ(entry->ConfigureGauges(), 0);
    // For "fr" the label shows its source text again, and the German "Tempo" from the previous
    // pass must not linger.
    EXPECT_EQ(label->DisplayText(), "Speed");
    // Translating must leave the source text as it was. If "Tempo" had been written into it, there
    // would be nothing left to fall back to.
    EXPECT_EQ(label->text, "Speed");
}

/*
 * Builds small KXMF files from byte strings, imports them and compares the resulting streams with
 * values worked out by hand. The helpers nest: s16 packs channel values, kx wraps them in a keyed
 * entry, strm and device wrap those in turn, and import writes the samples to a file and runs the
 * importer on it. Results are then read back through stream, columnNames and rows. The fixture
 * starts the shared profile manager on a folder with one camera profile, which has to happen
 * before an importer is created. The precision test reads generated movies instead of raw streams.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kxmf_fixture.h"
#include "telemetry/data/data_column.h"
#include "telemetry/data/date_time.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/kxmf_file_source.h"
#include "telemetry/data/kxmf_importer.h"

using Kinetrax::KXMFImporter;
using Kinetrax::TelemetryStream;
using kztelemetry::be16;
using kztelemetry::be32;
using kztelemetry::device;
using kztelemetry::kx;

namespace {

// Each value takes two bytes, so s16({1, 10, 100}) fills a 6-byte payload. The cast through
// int16_t keeps the bit pattern of negative values: -5 is written as 65531.
std::string s16(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += be16(uint16_t(int16_t(v)));
    return out;
}

// The header gets the body's length as its repeat count with size 1, while the body itself is
// appended after an empty payload. The count has 16 bits, so a body must stay below 65536 bytes.
std::string strm(const std::string& body) { return kx("STRM", 0, 1, uint16_t(body.size()), "") + body; }

class KXMFImporterTest : public ::testing::Test {
protected:
    // The wanted texts are matched as case-sensitive substrings, so "Camera:MAGN" covers all five
    // MAGN channels, units included, while "Camera:GPS5[0]" names a single channel. A test that
    // uses a new key needs it added here.
    KXMFImporterTest()
        : m_data({{"camera.xml", kztelemetry::cameraProfile(
                                    "Camera", {"Camera:ACCL", "Camera:MAGN", "Camera:CPLA", "Camera:CPLB", "Camera:CPLC",
                                               "Camera:DATE", "Camera:GPSU", "Camera:GPS5[0]", "Camera:GPSP",
                                               "Camera:FIVE"})}}) {}

    // The counter gives each call its own file, stream0.kxmf, then stream1.kxmf, so a test can
    // import several times without overwriting an earlier input.
    std::shared_ptr<KXMFImporter> import(const std::vector<std::string>& samples) {
        const std::string path = m_dir.file("stream" + std::to_string(m_files++) + ".kxmf");
        kztest::writeFile(path, kztelemetry::rawStream(samples));
        // Going through the manager also checks that it picks the KXMF importer for such a file;
        // the cast gives null for any other kind.
        auto importer = std::dynamic_pointer_cast<KXMFImporter>(
            Kinetrax::DataProfileManager::GetInstance().CreateImporter(path, nullptr));
        importer->Import();
        return importer;
    }

    // Names have the form "device:key" and must match exactly. The result is null when nothing was
    // imported under that name, so callers test it before use.
    static std::shared_ptr<TelemetryStream> stream(const KXMFImporter& importer, const std::string& name) {
        for (const auto& s : importer.GetStreams())
            if (s->GetName() == name)
                return s;
        return nullptr;
    }

    static std::vector<std::string> columnNames(const TelemetryStream& s) {
        std::vector<std::string> names;
        for (const auto& c : s.GetColumns())
            names.push_back(c->GetName());
        return names;
    }

    // Column 0 of each row is the time and the channels follow from index 1.
    static std::vector<std::vector<double>> rows(TelemetryStream& s) {
        std::vector<std::vector<double>> out;
        for (int r = 0; r < s.GetRowCount(); ++r) {
            std::vector<double> row;
            for (int c = 0; c < s.GetColumnCount(); ++c)
                row.push_back(s.GetRawValue(r, c));
            out.push_back(row);
        }
        return out;
    }

    kztest::TempDir m_dir;
    // Constructing this starts the singleton manager on the folder, so each test begins with the
    // same profile whatever ran before.
    kztelemetry::CameraDataFolder m_data;
    int m_files = 0;
};

// Scales, units, row times spread over the sample, and the stream's columns.
TEST_F(KXMFImporterTest, ScaledChannelsUnitsAndRowTimes) {
    // SCAL holds one divisor per channel: the first row 10, 20, 300 becomes 10/1, 20/10, 300/100 =
    // 10, 2, 3, and the second becomes -5, 5, 10.
    const std::string accl = strm(kx("SCAL", 's', 2, 3, s16({1, 10, 100})) +
                                  kx("ACCL", 's', 6, 2, s16({10, 20, 300, -5, 50, 1000})));
    // Three units of three bytes each serve five channels: the last one, "deg", repeats for
    // channels 2 to 4, and the two non-ASCII bytes after "g" are dropped from the column name.
    // "deg" is added separately because its d and e would otherwise be read as more digits of the
    // \xB0 escape.
    const std::string units = std::string("m/s") + "g\xC2\xB0" + "deg";
    const std::string magn = strm(kx("UNIT", 'c', 3, 3, units) + kx("MAGN", 's', 10, 1, s16({1, 2, 3, 4, 5})));
    auto importer = import({device("Camera", accl + magn), device("Camera", accl)});

    auto a = stream(*importer, "Camera:ACCL");
    ASSERT_TRUE(a);
    EXPECT_EQ(columnNames(*a), (std::vector<std::string>{"Camera:ACCL[Time]", "Camera:ACCL[0]", "Camera:ACCL[1]",
                                                         "Camera:ACCL[2]"}));
    // A raw stream has no timing of its own, so each sample lasts 1.001 s. Its two rows share that
    // span evenly: 0 and 0.5005 for the first sample, 1.001 and 1.5015 for the second.
    const std::vector<std::vector<double>> expected = {{0, 10, 2, 3},       {1.001 / 2, -5, 5, 10},
                                                       {1.001, 10, 2, 3},   {1.001 * 1.5, -5, 5, 10}};
    const auto got = rows(*a);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t r = 0; r < got.size(); ++r)
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(got[r][c], expected[r][c], 1e-12) << r << "," << c;
    EXPECT_EQ(a->GetTimeColumnIndex(), 0);
    EXPECT_EQ(a->GetStartDateTime()->GetTicks(), 0) << "1970-01-01";
    EXPECT_DOUBLE_EQ(importer->GetStartTime(), 0);
    // The end is the time of the last row, 1.5015, not the end of the last sample at 2.002.
    EXPECT_DOUBLE_EQ(importer->GetEndTime(), 1.001 * 1.5);

    auto m = stream(*importer, "Camera:MAGN");
    ASSERT_TRUE(m);
    EXPECT_EQ(columnNames(*m), (std::vector<std::string>{"Camera:MAGN[Time]", "Camera:MAGN[0] (m/s)", "Camera:MAGN[1] (g)",
                                                         "Camera:MAGN[2] (deg)", "Camera:MAGN[3] (deg)",
                                                         "Camera:MAGN[4] (deg)"}));
}

// Complex entries take each channel's type from TYPE; channels the struct
// size does not hold read as NaN, and reading stays in step.
TEST_F(KXMFImporterTest, ComplexEntriesKeepTheirWidths) {
    // The channels take 4, 2 and 2 bytes, 8 in all. The capital S is unsigned, which is why 65000
    // must not come back as a negative number.
    const std::string lsS = kx("TYPE", 'c', 1, 3, "lsS");
    const std::string exact = kx("CPLA", '?', 8, 1, be32(uint32_t(-70000)) + s16({-2}) + be16(65000));
    // The struct is 12 bytes but the types fill only 8, so the last four bytes, "skip", have to be
    // passed over.
    const std::string longer = kx("CPLB", '?', 12, 1, be32(5) + s16({6, 7}) + "skip");
    const std::string shorter = kx("TYPE", 'c', 1, 2, "ll") + kx("CPLC", '?', 6, 1, be32(9) + s16({11}));
    // This plain entry comes last in the sample: it reads as 42 only if the reader consumed
    // exactly the stated size of the entries before it.
    const std::string after = kx("ACCL", 's', 2, 1, s16({42}));
    auto importer = import({device("Camera", strm(lsS + exact) + strm(lsS + longer) + strm(shorter) + strm(after))});

    // EXPECT is used because ASSERT can't return from a lambda that yields a value; a missing
    // stream gives an empty row, which then fails the comparison.
    auto rowOf = [&](const char* name) {
        auto s = stream(*importer, name);
        EXPECT_TRUE(s) << name;
        return s ? rows(*s).at(0) : std::vector<double>();
    };
    EXPECT_EQ(rowOf("Camera:CPLA"), (std::vector<double>{0, -70000, -2, 65000}));
    EXPECT_EQ(rowOf("Camera:CPLB"), (std::vector<double>{0, 5, 6, 7}));
    // NaN is not equal to itself, so this row can't be compared as a whole vector like the others.
    const std::vector<double> c = rowOf("Camera:CPLC");
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[1], 9);
    EXPECT_TRUE(std::isnan(c[2])) << "the second 'l' does not fit in 6 bytes";
    EXPECT_EQ(rowOf("Camera:ACCL"), (std::vector<double>{0, 42}));
}

// Date entries ("U", and GPSU whatever its type) count seconds from the
// stream's first date.
TEST_F(KXMFImporterTest, DatesCountFromTheFirst) {
    for (char type : {'U', 'c'}) {
        SCOPED_TRACE(type);
        const char* key = type == 'U' ? "DATE" : "GPSU";
        // The 16 characters are two digits each for year, month, day, hour, minute and second,
        // then the milliseconds: "170314120000.500" is 14 March 2017, 12:00:00.500.
        auto sample = [&](const char* text) { return device("Camera", strm(kx(key, type, 16, 1, text))); };
        auto importer = import({sample("170314120000.500"), sample("170314120001.000")});
        auto s = stream(*importer, std::string("Camera:") + key);
        ASSERT_TRUE(s);
        const auto got = rows(*s);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0][1], 0);
        EXPECT_DOUBLE_EQ(got[1][1], 0.5);
        // The stream's start is the first date itself, milliseconds included; the rows hold only
        // the distance from it, here 0 and 0.5.
        EXPECT_EQ(s->GetStartDateTime()->GetTicks(), Kinetrax::DateTime(2017, 3, 14, 12, 0, 0, 500).GetTicks());
    }
}

// Reading recovers sample by sample: a damaged entry costs the rest of its
// sample and is logged; special keys never read into the next entry.
TEST_F(KXMFImporterTest, DamageCostsOnlyItsSample) {
    // This sample follows each damaged one, so its row shows whether reading resumed at the next
    // sample.
    const std::string good = device("Camera", strm(kx("ACCL", 's', 2, 1, s16({1}))));
    struct Case {
        const char* name;
        std::string sample;
        std::string log;  // "" when the sample's ACCL row still imports
    } cases[] = {
        {"DVNM of type b", kzmedia::devcItem(kx("DVNM", 'b', 1, 6, "Camera") + strm(kx("ACCL", 's', 2, 1, s16({1})))),
         "Error reading KXMF data, going to try next sample: DVNM type should be 'c'!"},
        {"DVID of size 2", kzmedia::devcItem(kx("DVID", 'L', 2, 1, "ab")),
         "Error reading KXMF data, going to try next sample: DVID struct size should be 4!"},
        {"unknown type", device("Camera", strm(kx("ACCL", 'Z', 2, 1, "zz"))),
         "Error reading KXMF data, going to try next sample: Unknown value type encountered: 'Z'"},
        {"RMRK of type s", device("Camera", kx("RMRK", 's', 2, 1, "ab")),
         "Error reading KXMF data, going to try next sample: REMK type should be 'c'!"},
        {"two DVID values", kzmedia::devcItem(kx("DVID", 'L', 4, 2, be32(1) + be32(2)) + kx("DVNM", 'c', 1, 6, "Camera") +
                                              strm(kx("ACCL", 's', 2, 1, s16({1})))),
         ""},
        {"timing keys and padding", device("Camera", kx("TSMP", 'L', 4, 3, be32(1) + be32(2) + be32(3)) +
                                                         kx("FIVE", 'c', 5, 1, "abcde") +
                                                         strm(kx("ACCL", 's', 2, 1, s16({1})))),
         ""},
        {"same key twice", device("Camera", strm(kx("ACCL", 's', 2, 1, s16({1})) + kx("ACCL", 's', 2, 1, s16({2})))),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto importer = import({c.sample, good});
        auto s = stream(*importer, "Camera:ACCL");
        ASSERT_TRUE(s);
        const auto got = rows(*s);
        if (c.log.empty()) {
            ASSERT_EQ(got.size(), 2u);
            // For the repeated key this also tells which entry wins: the row holds 1, and the
            // second entry with 2 adds no row.
            EXPECT_EQ(got[0][1], 1) << "the first entry of the sample";
        } else {
            EXPECT_TRUE(log.contains(c.log));
            ASSERT_EQ(got.size(), 1u) << "only the good sample";
            // The lost sample still takes up its 1.001 s, so the good row keeps its place in time
            // instead of moving to 0.
            EXPECT_DOUBLE_EQ(got[0][0], 1.001);
        }
    }
}

TEST_F(KXMFImporterTest, DevicesWithoutAProfileAndSourcesWithoutSamples) {
    auto importer = import({device("Stranger", strm(kx("ACCL", 's', 2, 1, s16({1}))))});
    EXPECT_TRUE(importer->GetStreams().empty());
    // An entry without payload holds no samples, however many it claims.
    auto empty = import({device("Camera", strm(kx("MAGN", 's', 0, 65535, "")))});
    EXPECT_TRUE(empty->GetStreams().empty());
    // With no streams to take times from, both ends of the range are 0.
    EXPECT_EQ(importer->GetStartTime(), 0);
    EXPECT_EQ(importer->GetEndTime(), 0);

    const std::string path = m_dir.file("plain.kxmf");
    kztest::writeFile(path, device("Camera", strm(kx("ACCL", 's', 2, 1, s16({1})))));
    LogCapture log;
    // The importer is built by hand because the manager would choose a source that can split the
    // file into samples. The exception carries only a general message; the cause goes to the log.
    KXMFImporter text(std::make_shared<Kinetrax::SimpleFileSource>(path, true, nullptr));
    try {
        text.Import();
        FAIL() << "a source without samples cannot be read";
    } catch (const Kinetrax::KTException& e) {
        EXPECT_STREQ(e.what(), "Could not load KXMF data.");
    }
    EXPECT_TRUE(log.contains("Error loading KXMF data: Not implemented for source type."));
}

// The precision filter drops the position rows of a flagged fix's own
// sample, on 1.000 s and on 1.001 s samples alike; the columns' statistics are
// those of the rows kept (the flagged fixes lie far off, at 80 and -80).
TEST_F(KXMFImporterTest, PrecisionFilterDropsTheFlaggedSample) {
    for (uint32_t duration : {1000u, 1001u}) {
        SCOPED_TRACE(duration);
        kzmedia::MetadataTrack track;
        track.sampleDuration = duration;
        // Sample 3 carries the precision value 1200 against 100 for the others, so its two fixes
        // are dropped, leaving the gap between 12.5 and 14 in the expected list.
        for (int i = 0; i < 5; ++i)
            track.samples.push_back(i == 3 ? kzmedia::gpsSample({{80, 20, 30, 1, 1}, {-80, 20, 30, 1, 1}}, 1200)
                                           : kzmedia::gpsSample({{10.0 + i, 20, 30, 1, 1}, {10.5 + i, 20, 30, 1, 1}}, 100));
        const std::string path = m_dir.file("gps" + std::to_string(duration) + ".mp4");
        ASSERT_TRUE(kzmedia::writeMetadataMovie(path, track));
        auto importer = std::dynamic_pointer_cast<KXMFImporter>(
            Kinetrax::DataProfileManager::GetInstance().CreateImporter(path, nullptr));
        importer->Import();
        auto gps = stream(*importer, "Camera:GPS5");
        ASSERT_TRUE(gps);
        std::vector<double> latitudes;
        for (int r = 0; r < gps->GetRowCount(); ++r)
            latitudes.push_back(gps->GetValue(r, 1));
        const std::vector<double> expected = {10, 10.5, 11, 11.5, 12, 12.5, 14, 14.5};
        ASSERT_EQ(latitudes.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(latitudes[i], expected[i], 1e-7);
        EXPECT_DOUBLE_EQ(importer->GetGPSPrecisionRatio(), 5.0 / 7.0);
        EXPECT_NEAR(gps->GetMinimum(1), 10, 1e-7);
        EXPECT_EQ(gps->GetMinimumRow(1), 0);
        EXPECT_NEAR(gps->GetMaximum(1), 14.5, 1e-7);
        // Row numbers count the kept rows, so the last of eight is 7. The average is 96 / 8 = 12;
        // with the flagged pair it would be 96 / 10 = 9.6.
        EXPECT_EQ(gps->GetMaximumRow(1), 7);
        EXPECT_NEAR(gps->GetAverage(1), 12, 1e-7);
    }
    // The switch is static and applies to all importers, so it is turned back on right after this
    // import. With it off, even a fix with precision 5000 keeps its row.
    Kinetrax::KXMFImporter::SetGPSPrecisionFiltering(false);
    kzmedia::MetadataTrack track;
    track.samples = {kzmedia::gpsSample({{1, 2, 3, 4, 5}}, 5000)};
    ASSERT_TRUE(kzmedia::writeMetadataMovie(m_dir.file("off.mp4"), track));
    auto kept = Kinetrax::DataProfileManager::GetInstance().CreateImporter(m_dir.file("off.mp4"), nullptr);
    kept->Import();
    Kinetrax::KXMFImporter::SetGPSPrecisionFiltering(true);
    EXPECT_EQ(stream(static_cast<KXMFImporter&>(*kept), "Camera:GPS5")->GetRowCount(), 1);
}

}  // namespace

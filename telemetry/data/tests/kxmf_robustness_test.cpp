/*
 * Generates one valid movie with GPS samples, damages copies of it and imports each copy.
 * importRows turns the outcome into a number, so a rejected file is as acceptable as one that
 * yields rows. The tests overwrite chosen atom fields, cut the file at each length and change
 * random bytes, and each also checks that some input still gives rows, so that rejecting
 * everything would not pass.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kxmf_fixture.h"
#include "telemetry/data/kxmf_file_source.h"
#include "telemetry/data/kxmf_importer.h"
#include "telemetry/data/telemetry_stream.h"

using kztelemetry::be32;

namespace {

// Damaged camera files: every import ends, with rows or with an exception,
// never a crash, a hang or a large allocation (run under the sanitizers).
class KXMFRobustnessTest : public ::testing::Test {
protected:
    // Three samples of two fixes each give the 6 rows that the tests expect from undamaged input.
    // The samples are kept beside the movie because the truncation test also joins them into a raw
    // stream.
    KXMFRobustnessTest()
        : m_data({{"camera.xml", kztelemetry::cameraProfile("Camera", {"Camera:GPS5[0]", "Camera:GPSP"})}}) {
        kzmedia::MetadataTrack track;
        for (int i = 0; i < 3; ++i)
            track.samples.push_back(kzmedia::gpsSample({{1.0 + i, 2, 3, 4, 5}, {1.5 + i, 2, 3, 4, 5}}));
        m_track = track;
        const std::string path = m_dir.file("fixture.mov");
        EXPECT_TRUE(kzmedia::writeMetadataMovie(path, track));
        m_movie = kztest::readFile(path);
    }

    // Rows of the GPS stream, or -1 when the import failed.
    int importRows(const std::string& bytes, double* sampleDuration = nullptr) {
        const std::string path = m_dir.file("case.mov");
        // A new file each time: truncating the old one makes the file system write it out.
        std::remove(path.c_str());
        kztest::writeFile(path, bytes);
        // The source is held here as well as by the importer, so its sample duration can be read
        // after the import.
        auto source = std::make_shared<Kinetrax::KXMFFileSource>(path, nullptr);
        Kinetrax::KXMFImporter importer(source);
        try {
            importer.Import();
        } catch (const std::exception&) {
            return -1;
        }
        // Reached only after a successful import; on failure the caller's value stays unchanged.
        if (sampleDuration)
            *sampleDuration = source->GetSampleDuration();
        for (const auto& s : importer.GetStreams())
            if (s->GetName() == "Camera:GPS5")
                return s->GetRowCount();
        return 0;
    }

    // The movie with the 32-bit word at (offset of the atom + delta) replaced.
    std::string patched(const char* type, size_t delta, uint32_t value, int occurrence = 0) const {
        // The search starts at 0 and later occurrences start one byte past the previous hit.
        size_t at = 0;
        for (int i = 0; i <= occurrence; ++i)
            at = m_movie.find(type, i == 0 ? 0 : at + 1);
        EXPECT_NE(at, std::string::npos) << type;
        std::string out = m_movie;
        // An atom starts with its 4-byte size, and the search finds the type after it, hence the
        // step back by 4. Delta 0 therefore replaces the size and 12 the first word after version
        // and flags.
        out.replace(at - 4 + delta, 4, be32(value));
        return out;
    }

    kztest::TempDir m_dir;
    kztelemetry::CameraDataFolder m_data;
    kzmedia::MetadataTrack m_track;
    std::string m_movie;
};

TEST_F(KXMFRobustnessTest, DamagedAtomsAndTables) {
    // Without this baseline the damaged cases could all fail for an unrelated reason and go
    // unnoticed.
    ASSERT_EQ(importRows(m_movie), 6);
    struct Case {
        const char* name;
        const char* atom;
        size_t delta;  // from the atom's first byte
        uint32_t value;
    } cases[] = {
        {"moov size 0: to the end", "moov", 0, 0},
        {"stsz size 0", "stsz", 0, 0},
        {"trak size 1 with a huge 64-bit size", "trak", 0, 1},
        {"mdia size 7", "mdia", 0, 7},
        {"mdhd smaller than its fields", "mdhd", 0, 9},
        {"stbl size beyond the file", "stbl", 0, 0x7FFFFFFF},
        {"stsz count 2^32-1", "stsz", 16, 0xFFFFFFFF},
        {"stsz common size 2^32-1", "stsz", 12, 0xFFFFFFFF},
        {"stco count 2^32-1", "stco", 12, 0xFFFFFFFF},
        {"stco offsets beyond the file", "stco", 16, 0xFFFFFFF0},
        {"stts count 2^32-1", "stts", 12, 0xFFFFFFFF},
        {"stts count negative", "stts", 12, 0x80000000},
        {"hdlr size 8", "hdlr", 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is ignored on purpose: the case passes if the import returns at all.
        importRows(patched(c.atom, c.delta, c.value));
    }

    // A zero time scale keeps the default sample duration.
    double duration = 0;
    // In mdhd the time scale follows size, type, version with flags and two 4-byte times, 5 * 4 =
    // 20 bytes in.
    ASSERT_EQ(importRows(patched("mdhd", 20, 0), &duration), 6);
    EXPECT_DOUBLE_EQ(duration, 1.001);
    ASSERT_EQ(importRows(m_movie, &duration), 6);
    EXPECT_DOUBLE_EQ(duration, 1.001);
}

TEST_F(KXMFRobustnessTest, EveryTruncation) {
    std::string raw;
    for (const std::string& s : m_track.samples)
        raw += kztelemetry::kx("RMRK", 'c', 1, 1, "r") + s;
    // Lengths run from 0, the empty file, to one byte short of the whole.
    for (const std::string* file : {&m_movie, &raw})
        for (size_t n = 0; n < file->size(); ++n)
            importRows(file->substr(0, n));
    // The raw stream is written under a .mov name too, so it must be recognised by its content.
    EXPECT_EQ(importRows(raw), 6);
}

TEST_F(KXMFRobustnessTest, FixedSeedMutants) {
    // The fixed seed repeats the same mutants on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> position(0, m_movie.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255), count(1, 8);
    int imported = 0;
    for (int i = 0; i < 20000; ++i) {
        // Each mutant starts from the intact movie, so damage doesn't add up over the rounds; at
        // most 8 bytes differ.
        std::string mutant = m_movie;
        for (int n = count(random); n > 0; --n)
            mutant[position(random)] = char(byte(random));
        // Only imports with rows count; failures (-1) and imports without a GPS stream (0) add
        // nothing.
        imported += importRows(mutant) > 0;
    }
    EXPECT_GT(imported, 0) << "many mutants still hold GPS rows";
}

}  // namespace

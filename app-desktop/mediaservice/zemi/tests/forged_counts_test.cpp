// Sound tables whose counts claim billions of samples: every reader answers
// with an error instead of looping or allocating by the claim.
#include <gtest/gtest.h>

#include <filesystem>

#include "app-desktop/mediaservice/zemi/zemi.h"
#include "quicktime/movie_atoms.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

using namespace TessarinQuickTime64Atom;

namespace {

// What a player, the identifier and the share re-mux ask of a sound track:
// every chunk, every packet by index and by time, as far as the tables answer.
// 0 when the movie reads; the parse status otherwise.
uint32_t walkSound(const std::string& path) {
    MovieAtom movie;
    if (uint32_t s = movie.readFromFile(path)) return s;
    uint64_t offset = 0, bytes = 0;
    std::vector<uint32_t> sizes;
    for (uint32_t c = 0; movie.GetSoundChunk(0, c, &offset, &bytes, nullptr, &sizes) == 0; ++c) {
    }
    uint32_t size = 0;
    for (uint32_t i = 0; movie.LookupSoundSample(0, i, &offset, &size) == 0; ++i) {
    }
    const TrackAtom* sound = movie.findTrack(fourcc("soun"));
    const MediaInformationAtom* info = sound ? sound->Media.MediaInformation.get() : nullptr;
    uint32_t sample = 0;
    for (uint64_t t = 0; info && info->GetSampleAtTime(t, &sample) == 0; t += 1024) {
    }
    return 0;
}

}  // namespace

TEST(ForgedCounts, ReadersAnswerWithAnErrorInBoundedTimeAndMemory) {
    const std::string clip = kzmedia::cameraClip();
    ASSERT_FALSE(clip.empty());
    std::string good;
    ASSERT_EQ(ZEMICalculator().Calculate(clip, &good), 0u);
    struct Row {
        unsigned fields;
        bool identifierFails;  // the identifier reads the sound by chunks, not by time
    };
    const Row rows[] = {{kzmedia::kForgeSampleCount, true}, {kzmedia::kForgeSamplesPerChunk, true},
                        {kzmedia::kForgeChunkCount, true},  {kzmedia::kForgeTimeCount, false},
                        {kzmedia::kForgeAll, true}};
    kztest::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fields);
        const std::string path = dir.file("forged" + std::to_string(row.fields) + ".MP4");
        std::filesystem::copy_file(clip, path);
        ASSERT_TRUE(kzmedia::forgeSoundCounts(path, row.fields));
        // A hang fails at the watchdog, an allocation by the claim at the limit.
        const int rc = kztest::runInBoundedChild(
            [&] {
                std::string zemi;
                const uint32_t z = ZEMICalculator().Calculate(path, &zemi);
                if ((z != 0) != row.identifierFails || (z != 0) != zemi.empty()) return 10;
                walkSound(path);
                return 0;
            },
            uint64_t(512) << 20);
        EXPECT_EQ(rc, 0);
    }
    // The time table's claim is held against the samples there are.
    const std::string path = dir.file("forged8.MP4");
    MovieAtom movie;
    ASSERT_EQ(movie.readFromFile(path), 0u);
    const MediaInformationAtom& info = *movie.findTrack(fourcc("soun"))->Media.MediaInformation;
    uint32_t count = 0, sample = 0;
    ASSERT_EQ(info.GetSampleCount(&count), 0u);
    ASSERT_GT(count, 2u);
    uint64_t time = 0;
    ASSERT_EQ(info.GetSampleTime(count - 1, &time), 0u);
    EXPECT_EQ(info.GetSampleAtTime(time, &sample), 0u);
    EXPECT_EQ(sample, count - 1);
    EXPECT_EQ(info.GetSampleAtTime(time + 1024 * 1000, &sample), 1u);
}

// Runs the track importer's libFuzzer target for a bounded time over a movie
// with a camera metadata track and a raw stream of the same samples; the
// target aborts on any sanitizer finding.
#include <gtest/gtest.h>

#include "kxmf_fixture.h"
#include "testsupport/media/kxmf_fixtures.h"
#include "testsupport/testsupport.h"

#ifdef TRACK_IMPORTER_FUZZER
TEST(TrackImporterFuzz, MoviesAndStreamsRunClean) {
    kztest::TempDir dir;
    kzmedia::MetadataTrack track;
    for (int second = 0; second < 2; ++second) {
        kzmedia::GpsFix fix;
        fix.latitude = 33.6 + second * 1e-4;
        fix.longitude = -117.9;
        fix.speed2d = fix.speed3d = 12;
        track.samples.push_back(kzmedia::gpsSample({fix, fix}));
    }
    ASSERT_TRUE(kzmedia::writeMetadataMovie(dir.file("drive.mp4"), track));
    // The first byte picks what the target names the file as: a movie or a raw stream.
    kztest::writeFile(dir.file("seed0"), std::string(1, '\0') + kztest::readFile(dir.file("drive.mp4")));
    kztest::writeFile(dir.file("seed1"), std::string(1, '\1') + kztelemetry::rawStream(track.samples));
    const kztest::CommandResult r =
        kztest::runFuzzerBriefly(TRACK_IMPORTER_FUZZER, {dir.file("seed0"), dir.file("seed1")}, 10);
    EXPECT_EQ(0, r.exitCode) << r.output;
}
#endif

// Runs the catalogue and song JSON libFuzzer target for a bounded time over a
// catalogue and a song of the cloud's shape; the target aborts on any
// sanitizer finding.
#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

#ifdef MUSIC_CATALOGUE_FUZZER
TEST(MusicCatalogueFuzz, CataloguesAndSongsRunClean) {
    kztest::TempDir dir;
    kztest::writeFile(dir.file("catalogue"),
                      R"({"version":"9","templates":[{"id":12,"title":"A","durations":[15,30],"vibes":["calm"],)"
                      R"("genres":["pop"],"bpm":"120","package_url":"https://cdn.example/p/a.zip","active":true,)"
                      R"("default":false,"version":"3"}]})");
    kztest::writeFile(dir.file("song"), R"({"id":"5","title":"Surf","bpm":96,"active":"true","default":true})");
    const kztest::CommandResult r =
        kztest::runFuzzerBriefly(MUSIC_CATALOGUE_FUZZER, {dir.file("catalogue"), dir.file("song")}, 10);
    EXPECT_EQ(0, r.exitCode) << r.output;
}
#endif

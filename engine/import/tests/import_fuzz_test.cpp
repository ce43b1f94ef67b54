// Runs the look-file and intermediate-codec movie libFuzzer targets for a
// bounded time over files the fixtures write; a target aborts on any
// sanitizer finding.
#include <gtest/gtest.h>

#include "look_fixtures.h"
#include "testsupport/testsupport.h"
#include "trhd_fixtures.h"

namespace {

#ifdef LOOK_FILE_FUZZER
TEST(ImportFuzz, LookFileReaderRunsClean) {
    kztest::TempDir dir;
    std::vector<std::string> seeds;
    for (bool big : {false, true}) {
        seeds.push_back(dir.file(big ? "big.look" : "little.look"));
        writeLookFile(seeds.back(), {8, 64, big, nullptr, 0}, testLattice(8));
    }
    const kztest::CommandResult r = kztest::runFuzzerBriefly(LOOK_FILE_FUZZER, seeds, 10, {"-max_len=16384"});
    EXPECT_EQ(0, r.exitCode) << r.output;
}
#endif

#ifdef TRHD_PROPERTIES_FUZZER
TEST(ImportFuzz, IntermediateMoviePropertiesRunClean) {
    kztest::TempDir dir;
    const std::vector<trhdfix::Tuple> metadata = {{"UFRM", 2, {7, 0, 0, 0}}, {"TIMC", 1, {'0', '1', ':', '0', '2'}}};
    const auto sample = trhdfix::sample(16, 8, 0, false, metadata, 0, 3);
    ASSERT_TRUE(trhdfix::writeMov(dir.file("c.mov"), {sample}, 16, 8));
    ASSERT_TRUE(trhdfix::writeAvi(dir.file("c.avi"), {sample}, 16, 8));
    // The first byte picks the container the target names the file as.
    kztest::writeFile(dir.file("seed0"), std::string(1, '\0') + kztest::readFile(dir.file("c.mov")));
    kztest::writeFile(dir.file("seed1"), std::string(1, '\1') + kztest::readFile(dir.file("c.avi")));
    const kztest::CommandResult r =
        kztest::runFuzzerBriefly(TRHD_PROPERTIES_FUZZER, {dir.file("seed0"), dir.file("seed1")}, 10);
    EXPECT_EQ(0, r.exitCode) << r.output;
}
#endif

}  // namespace

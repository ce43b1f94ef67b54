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
    // Both byte orders at the sizes the short run's length holds, a gap after the header, and the files the
    // reader turns down: a size outside 8 to 65, a cube cut short, a foreign or missing header.
    const LookFileShape shapes[] = {{8, 64, false, nullptr, 0},  {8, 64, true, nullptr, 0},   {11, 64, false, nullptr, 0},
                                    {10, 128, true, nullptr, 0}, {9, 64, false, nullptr, 4},  {8, 64, true, nullptr, 400},
                                    {7, 64, false, nullptr, 0},  {66, 64, true, nullptr, 0},  {8, 64, false, "LOOK", 0},
                                    {8, 4096, false, nullptr, 0}};
    std::vector<std::string> seeds;
    for (const LookFileShape& shape : shapes) {
        seeds.push_back(dir.file("seed" + std::to_string(seeds.size()) + ".look"));
        writeLookFile(seeds.back(), shape, testLattice(shape.n > 11 ? 8 : shape.n));
    }
    seeds.push_back(dir.file("header-only.look"));
    kztest::writeFile(seeds.back(), std::string("TRLK", 4) + std::string(40, '\0'));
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

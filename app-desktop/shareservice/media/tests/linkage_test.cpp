// The device and media folder services build on these objects without the
// media service's outside libraries: this executable links nothing but the
// media objects (and the test helpers), so its dynamic section shows what
// they pull in.
#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/testsupport.h"

TEST(MediaObjectsLinkage, NoCurlGioFfmpegOrQt) {
    if (!kztest::haveProgram("readelf")) GTEST_SKIP() << "readelf missing";
    // Resolved here: in readelf's own process /proc/self/exe is readelf.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const kztest::CommandResult r = kztest::runCommand({"readelf", "-d", "-W", self});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_NE(r.output.find("(NEEDED)"), std::string::npos) << r.output;
    for (const char* refused : {"[libcurl", "[libgio", "[libavcodec", "[libavformat", "[libavutil", "[libswscale",
                                "[libswresample", "[libQt"})
        EXPECT_EQ(r.output.find(refused), std::string::npos) << refused << " in\n" << r.output;
}

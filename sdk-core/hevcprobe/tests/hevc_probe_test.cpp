#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sdk-core/hevcprobe/hevc_probe.h"
#include "testsupport/testsupport.h"

// The ffmpeg program uses the same libavcodec, so its decoder list must agree.
TEST(HevcProbe, AgreesWithFfmpegDecoderList) {
    if (!kztest::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    kztest::CommandResult r = kztest::runCommand({"ffmpeg", "-hide_banner", "-decoders"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const struct {
        const char* codec;
        bool (*probe)();
    } decoders[] = {{"hevc", &isHevcDecoderAvailable}, {"h264", &IsH264DecoderAvailable}};
    for (const auto& d : decoders) {
        // Lines read " V....D hevc   HEVC (High Efficiency Video Coding)"; wrappers of other
        // decoders end in "(codec hevc)" and count too, as libavcodec's look-up takes them.
        bool listed = false;
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string flags, name;
            if (fields >> flags >> name && flags.size() == 6 && flags[0] == 'V' &&
                (name == d.codec || line.find(std::string("(codec ") + d.codec + ")") != std::string::npos))
                listed = true;
        }
        EXPECT_EQ(d.probe(), listed) << d.codec;
    }
}

// Hostile input reaching the media service as a process: it answers with an
// error and goes on serving.
#include <gtest/gtest.h>

#include <filesystem>

#include "media_service_fixture.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

using namespace mstest;

namespace {

bool answered(const std::vector<std::string>& got, size_t n) { return got.size() >= n; }

}  // namespace

// A sound track whose tables claim four billion samples in one chunk: the add
// request gets an error answer at once and the next add is served.
TEST_F(MediaServiceProcess, ForgedSampleCountsGetAnErrorAnswer) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const std::string clip = kzmedia::cameraClip();
    ASSERT_FALSE(clip.empty());
    const std::string forged = m_dir.file("KAVX0005.MP4"), good = m_dir.file("KAVX0006.MOV");
    std::filesystem::copy_file(clip, forged);
    std::filesystem::copy_file(clip, good);
    ASSERT_TRUE(kzmedia::forgeSoundCounts(forged, kzmedia::kForgeSampleCount | kzmedia::kForgeSamplesPerChunk));
    m_pid = spawnService(std::to_string(m_broker.port()));
    ASSERT_EQ(subOnce("kavex/media/command/ready"), "true\n");
    KXMsgBus bus("mediatest", "127.0.0.1", m_broker.port());
    Listener listener(&bus, {"kavex/media/command/mediainfo"});
    ASSERT_EQ(bus.connect(), 0);
    for (const std::string& path : {forged, good})
        ASSERT_EQ(pub("kavex/media/command/mediaadd",
                      "{\"msgGUID\":\"MediaService::KXMsgAddMediaReq\",\"path\":\"" + path + "\",\"type\":\"video\"}"),
                  0);
    const auto got = listener.waitUntil([](const auto& list) { return answered(list, 2); });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].find("MediaService::MediaAdded"), std::string::npos) << got[0];
    EXPECT_EQ(got[0].find("\"Code\":\t0"), std::string::npos) << "an error code: " << got[0];
    EXPECT_NE(got[1].find("\"Code\":\t0"), std::string::npos) << got[1];
    EXPECT_NE(got[1].find("KAVX0006.MOV"), std::string::npos) << got[1];
    bus.disconnect();
    const int status = stopService();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

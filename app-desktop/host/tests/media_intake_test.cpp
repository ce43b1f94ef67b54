#include <gtest/gtest.h>

#include <filesystem>

#include "app-desktop/host/media_intake.h"
#include "testsupport/testsupport.h"

namespace {

TEST(MediaIntakeTest, RequestsBeforeReadyAreSentOnceReadyInOrder) {
    std::vector<std::pair<std::string, std::string>> sent;
    bool busUp = true;
    KXMediaIntake intake([&](const std::string& t, const std::string& p) {
        if (busUp) sent.emplace_back(t, p);
        return busUp;
    });
    kztest::TempDir dir;
    kztest::writeFile(dir.path() + "/a.zmrscfile", "  /exports/clip.MP4 \nsecond line ignored\n");
    kztest::writeFile(dir.path() + "/b.zmrscfile", "/exports/frame.PNG");
    kztest::writeFile(dir.path() + "/other.txt", "/not/media");
    // A marker its writer has created but not filled yet is left for a later look.
    kztest::writeFile(dir.path() + "/c.zmrscfile", "");
    EXPECT_TRUE(intake.addExportedMedia("/exports/first.mp4"));
    int unfinished = -1;
    EXPECT_EQ(intake.parseExportsDirectory(dir.path(), &unfinished), 2);
    EXPECT_EQ(unfinished, 1);
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/c.zmrscfile"));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(intake.pending().size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/a.zmrscfile"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/other.txt"));

    intake.setMediaServiceReady(true);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].first, "kavex/media/command/mediaadd");
    EXPECT_NE(sent[0].second.find("/exports/first.mp4"), std::string::npos);
    auto typeOf = [&](const std::string& path) {
        for (auto& s : sent)
            if (s.second.find(path) != std::string::npos) return s.second.find("\"photo\"") != std::string::npos ? "photo" : "video";
        return "missing";
    };
    EXPECT_STREQ(typeOf("/exports/clip.MP4"), "video");
    EXPECT_STREQ(typeOf("/exports/frame.PNG"), "photo");
    EXPECT_NE(sent[0].second.find("\"export\""), std::string::npos);

    busUp = false;
    intake.addExportedMedia("/exports/late.mp4");
    EXPECT_EQ(intake.pending(), std::vector<std::string>{"/exports/late.mp4"}) << "a failed send is kept";
}

}  // namespace

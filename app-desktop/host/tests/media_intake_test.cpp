#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app-desktop/host/media_intake.h"
#include "testsupport/testsupport.h"

namespace {

TEST(MediaIntakeTest, RequestsBeforeReadyAreSentOnceReadyInOrder) {
    std::vector<std::pair<std::string, std::string>> sent;
    bool busUp = true;
    ExportIntake intake([&](const std::string& t, const std::string& p) {
        if (busUp) sent.emplace_back(t, p);
        return busUp;
    });
    EXPECT_TRUE(intake.addExportedMedia("/exports/first.mp4"));
    EXPECT_TRUE(intake.addExportedMedia("/exports/frame.PNG"));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(intake.pending().size(), 2u);

    intake.setMediaServiceReady(true);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, "kavex/media/command/mediaadd");
    EXPECT_NE(sent[0].second.find("/exports/first.mp4"), std::string::npos);
    EXPECT_NE(sent[0].second.find("\"video\""), std::string::npos);
    EXPECT_NE(sent[1].second.find("\"photo\""), std::string::npos);
    EXPECT_NE(sent[0].second.find("\"export\""), std::string::npos);

    busUp = false;
    intake.addExportedMedia("/exports/late.mp4");
    EXPECT_EQ(intake.pending(), std::vector<std::string>{"/exports/late.mp4"}) << "a failed send is kept";
}

// A marker is the clip's only record until its add request is out: it is deleted only then,
// and stays for the next pass while the media service is not ready or the bus is down.
TEST(MediaIntakeTest, AMarkerStaysUntilItsRequestIsPublished) {
    std::vector<std::string> sent;
    bool busUp = true;
    ExportIntake intake([&](const std::string&, const std::string& p) {
        if (busUp) sent.push_back(p);
        return busUp;
    });
    kztest::TempDir dir;
    kztest::writeFile(dir.path() + "/a.zmrscfile", "  /exports/clip.MP4 \nsecond line ignored\n");
    kztest::writeFile(dir.path() + "/b.zmrscfile", "/exports/frame.jpg");
    kztest::writeFile(dir.path() + "/other.txt", "/not/media");
    // A marker its writer has created but not filled yet is left for a later look.
    kztest::writeFile(dir.path() + "/c.zmrscfile", "");
    auto exists = [&](const char* name) { return std::filesystem::exists(dir.path() + "/" + name); };

    int unfinished = -1;
    EXPECT_EQ(intake.parseExportsDirectory(dir.path(), &unfinished), 0) << "the media service is not ready";
    EXPECT_EQ(unfinished, 1);
    EXPECT_TRUE(exists("a.zmrscfile") && exists("b.zmrscfile") && exists("c.zmrscfile"));
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(intake.pending().empty()) << "the marker is the record, not a copy in memory";

    intake.setMediaServiceReady(true);
    busUp = false;
    EXPECT_EQ(intake.parseExportsDirectory(dir.path()), 0) << "the bus is down";
    EXPECT_TRUE(exists("a.zmrscfile") && exists("b.zmrscfile"));

    busUp = true;
    EXPECT_EQ(intake.parseExportsDirectory(dir.path(), &unfinished), 2);
    EXPECT_FALSE(exists("a.zmrscfile") || exists("b.zmrscfile"));
    EXPECT_TRUE(exists("c.zmrscfile") && exists("other.txt"));
    ASSERT_EQ(sent.size(), 2u);
    auto typeOf = [&](const std::string& path) {
        for (auto& s : sent)
            if (s.find("\"" + path + "\"") != std::string::npos) return s.find("\"photo\"") != std::string::npos ? "photo" : "video";
        return "missing";
    };
    EXPECT_STREQ(typeOf("/exports/clip.MP4"), "video");
    EXPECT_STREQ(typeOf("/exports/frame.jpg"), "photo");
}

// A marker that cannot be opened is tried twice more, 500 ms apart, then left for the next pass.
TEST(MediaIntakeTest, AnUnreadableMarkerIsTriedThreeTimes) {
    std::vector<std::string> sent;
    ExportIntake intake([&](const std::string&, const std::string& p) {
        sent.push_back(p);
        return true;
    });
    intake.setMediaServiceReady(true);
    kztest::TempDir dir;
    const std::string target = dir.path() + "/late.txt";
    // A marker that opens only once its target is there: readable on the second try.
    std::filesystem::create_symlink(target, dir.path() + "/late.zmrscfile");
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kztest::writeFile(target, "/exports/late.mp4\n");
    });
    EXPECT_EQ(intake.parseExportsDirectory(dir.path()), 1);
    writer.join();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("/exports/late.mp4"), std::string::npos);

    std::filesystem::create_symlink(dir.path() + "/never.txt", dir.path() + "/never.zmrscfile");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(intake.parseExportsDirectory(dir.path()), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000)) << "two waits of 500 ms";
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/never.zmrscfile"));
    EXPECT_EQ(sent.size(), 1u);
}

}  // namespace

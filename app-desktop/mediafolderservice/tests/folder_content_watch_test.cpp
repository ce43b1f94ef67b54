// The content watch of the watched folders: a copy anywhere below a followed folder is told once, when the
// folder has been quiet; a folder no longer followed is not told.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "app-desktop/mediafolderservice/folder_content_watch.h"
#include "testsupport/testsupport.h"

namespace {

struct Told {
    std::mutex m;
    std::vector<std::string> roots;
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> l(m);
        return roots;
    }
    // A watch that reports here, quiet after 300 ms.
    std::unique_ptr<FolderContentWatch> watch() {
        FolderContentWatch::Options o;
        o.quietMs = 300;
        return std::make_unique<FolderContentWatch>([this](const std::string& root) {
            std::lock_guard<std::mutex> l(m);
            roots.push_back(root);
        }, o);
    }
};

TEST(FolderContentWatch, ACopyBelowAFollowedFolderIsToldOnceItIsQuiet) {
    kztest::TempDir dir;
    const std::string camera = dir.file("camera"), other = dir.file("other");
    std::filesystem::create_directories(camera);
    std::filesystem::create_directories(other);
    Told told;
    const std::unique_ptr<FolderContentWatch> watching = told.watch();
    FolderContentWatch& watch = *watching;
    ASSERT_TRUE(watch.running());
    watch.follow({camera + "/", other});

    // A folder made and a file written in it in several pieces: one report, after the last piece.
    std::filesystem::create_directories(camera + "/DCIM/100KAVX");
    {
        std::ofstream f(camera + "/DCIM/100KAVX/KAVX0001.MP4", std::ios::binary);
        for (int i = 0; i < 5; ++i) {
            f << std::string(4096, 'x') << std::flush;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ASSERT_TRUE(kztest::eventually([&] { return !told.seen().empty(); }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(told.seen(), std::vector<std::string>{camera});

    // No longer followed: nothing is told of it; the other folder still is.
    watch.follow({other});
    ASSERT_TRUE(kztest::writeFile(camera + "/DCIM/100KAVX/KAVX0002.MP4", "y"));
    ASSERT_TRUE(kztest::writeFile(other + "/KAVX0003.MP4", "z"));
    ASSERT_TRUE(kztest::eventually([&] { return told.seen().size() == 2; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(told.seen(), (std::vector<std::string>{camera, other}));
}

}  // namespace

namespace {

// Renamed into place as the device service's verified copy does: a hidden temporary, then the name.
void copyInto(const std::string& path) {
    const std::string part = std::filesystem::path(path).parent_path().string() + "/.kavex-part-1";
    ASSERT_TRUE(kztest::writeFile(part, "jpeg"));
    std::filesystem::rename(part, path);
}

// Files the library announces (the device service adds what it imports) ask for no run, whether the
// announcement comes before or after the copy's own event; a copy nobody announced still does.
TEST(FolderContentWatch, CopiesTheLibraryAnnouncedAskForNoRun) {
    kztest::TempDir dir;
    const std::string offload = dir.file("offload"), photos = dir.file("photos");
    std::filesystem::create_directories(photos);
    std::filesystem::create_directories(offload);
    Told told;
    const std::unique_ptr<FolderContentWatch> watching = told.watch();
    FolderContentWatch& watch = *watching;
    ASSERT_TRUE(watch.running());
    watch.follow({offload, photos});

    // A day's folder made and two photos copied in; one announced before its copy lands, one after.
    std::filesystem::create_directories(offload + "/2024-01-01/VIRO5 1");
    const std::string first = offload + "/2024-01-01/VIRO5 1/KAVX0001.JPG";
    const std::string second = offload + "/2024-01-01/VIRO5 1/KAVX0002.JPG";
    watch.known(first);
    copyInto(first);
    copyInto(second);
    watch.known(second);
    // Nobody announces this one: its folder is reported, and the offload folder, whose changes came
    // first, has been judged by then.
    copyInto(photos + "/KAVX0003.JPG");
    ASSERT_TRUE(kztest::eventually([&] { return !told.seen().empty(); }, 10000));
    EXPECT_EQ(told.seen(), std::vector<std::string>{photos});
}

}  // namespace

// The content watch of the watched folders: a copy anywhere below a followed folder is told once, when the
// folder has been quiet; a folder no longer followed is not told.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>

#include "app-desktop/mediafolderservice/folder_content_watch.h"
#include "testsupport/testsupport.h"

namespace {

// Time as the watch counts it: it moves only when the test moves it, so a
// change is inside the quiet period or past it whatever the machine's load.
struct TestClock {
    std::atomic<int64_t> ms{0};
    std::chrono::steady_clock::time_point now() const {
        return std::chrono::steady_clock::time_point{} + std::chrono::hours(1) + std::chrono::milliseconds(ms.load());
    }
};

struct Told {
    std::mutex m;
    std::vector<std::string> roots;
    std::vector<int64_t> at;  // the test clock's time of each report
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> l(m);
        return roots;
    }
    int64_t firstAt() {
        std::lock_guard<std::mutex> l(m);
        return at.empty() ? -1 : at[0];
    }
    // A watch that reports here, quiet after 300 ms of the clock (none: the steady clock).
    std::unique_ptr<FolderContentWatch> watch(const TestClock* clock = nullptr) {
        FolderContentWatch::Options o;
        o.quietMs = 300;
        if (clock) o.clock = [clock] { return clock->now(); };
        return std::make_unique<FolderContentWatch>([this, clock](const std::string& root) {
            std::lock_guard<std::mutex> l(m);
            roots.push_back(root);
            at.push_back(clock ? clock->ms.load() : 0);
        }, o);
    }
};

TEST(FolderContentWatch, ACopyBelowAFollowedFolderIsToldOnceItIsQuiet) {
    kztest::TempDir dir;
    const std::string camera = dir.file("camera"), other = dir.file("other");
    std::filesystem::create_directories(camera);
    std::filesystem::create_directories(other);
    Told told;
    TestClock clock;
    const std::unique_ptr<FolderContentWatch> watching = told.watch(&clock);
    FolderContentWatch& watch = *watching;
    ASSERT_TRUE(watch.running());
    watch.follow({camera + "/", other});
    // Lets time pass in steps shorter than the quiet period until pred holds: a
    // change the watch reads late is then never past its quiet period when the
    // test stops.
    auto passTimeUntil = [&](const std::function<bool()>& pred) {
        return kztest::eventually([&] {
            clock.ms += 75;
            return pred();
        }, 20000);
    };

    // A folder made and a file written in it in several pieces, 50 ms apart, all
    // inside one quiet period: one report, a quiet period after the last piece.
    std::filesystem::create_directories(camera + "/DCIM/100KAVX");
    {
        std::ofstream f(camera + "/DCIM/100KAVX/KAVX0001.MP4", std::ios::binary);
        for (int i = 0; i < 5; ++i) {
            if (i) clock.ms += 50;
            f << std::string(4096, 'x') << std::flush;
        }
    }
    const int64_t lastPiece = clock.ms.load();
    EXPECT_TRUE(told.seen().empty()) << "told before the copy was quiet";
    ASSERT_TRUE(passTimeUntil([&] { return !told.seen().empty(); }));
    EXPECT_EQ(told.seen(), std::vector<std::string>{camera});
    EXPECT_GE(told.firstAt(), lastPiece + 300);

    // No longer followed: nothing is told of it; the other folder still is. The
    // two files are written in this order, so a report of the camera would come
    // before the other's or with it.
    watch.follow({other});
    ASSERT_TRUE(kztest::writeFile(camera + "/DCIM/100KAVX/KAVX0002.MP4", "y"));
    ASSERT_TRUE(kztest::writeFile(other + "/KAVX0003.MP4", "z"));
    ASSERT_TRUE(passTimeUntil([&] { return told.seen().size() >= 2; }));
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

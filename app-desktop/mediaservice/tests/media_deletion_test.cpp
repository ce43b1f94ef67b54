#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app-desktop/mediaservice/media_service.h"
#include "testsupport/testsupport.h"

using namespace KXMessageBus;
namespace fs = std::filesystem;

namespace {

struct Deleted : KXMediaServiceCallbackDummy {
    void onMediaDeleted(int code, const Media& media, bool web, const std::string&) override {
        std::lock_guard<std::mutex> lock(m);
        reports.push_back({code, media.getZemi(), web});
    }
    struct Report {
        int code;
        std::string zemi;
        bool web;
    };
    std::mutex m;
    std::vector<Report> reports;
};

std::string mediaJson(const std::string& url, const std::string& zemi) {
    return "{\"Url\":\"" + url + "\",\"Zemi\":\"" + zemi + "\",\"MediaType\":\"video\"}";
}

// Polls (bounded) until the condition holds; the pass runs on its own thread.
template <class F>
bool eventually(F f) {
    for (int i = 0; i < 500 && !f(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return f();
}

std::string trashInfo(const std::string& xdg, const std::string& name) {
    return kztest::readFile(xdg + "/Trash/info/" + name + ".trashinfo");
}

}  // namespace

// A deleted item leaves the library at once and its file goes to the trash
// with its original path; a row for a file outside the library folders is
// kept and the file is left alone; a pass after a restart finishes the rest.
TEST(MediaDeletion, RowsGoAtOnceFilesGoToTheTrash) {
    kztest::TempDir dir;
    const std::string xdg = dir.file("xdg");
    fs::create_directories(xdg);
    // GIO reads this once per process; this executable uses GIO nowhere else.
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    const std::string lib = dir.file("lib"), outside = dir.file("outside");
    fs::create_directories(lib + "/day1");
    fs::create_directories(lib + "/day2/sub");
    fs::create_directories(outside);
    kztest::writeFile(lib + "/day1/a.mp4", "a");
    kztest::writeFile(lib + "/day2/b.mp4", "b");
    kztest::writeFile(lib + "/day2/keep.mp4", "k");
    kztest::writeFile(outside + "/c.mp4", "c");
    const std::string db = dir.file("media.db");
    {
        auto store = openMediaLibraryStore(db);
        for (auto [path, zemi] : {std::pair<std::string, std::string>{lib + "/day1/a.mp4", "za"},
                                  {lib + "/day2/b.mp4", "zb"}, {lib + "/day2/keep.mp4", "zk"},
                                  {outside + "/c.mp4", "zc"}})
            ASSERT_EQ(store->addMedia(mediaJson(path, zemi)), 0);
    }
    Deleted answers;
    {
        MediaServiceOptions options;
        options.databasePath = db;
        options.libraryRoots = {lib};
        KXMediaService service(&answers, &answers, std::move(options));
        service.DeleteMedia("za", true);
        service.DeleteMedia("zb", false);
        service.DeleteMedia("zc", false);
        service.DeleteMedia("nosuch", false);
        ASSERT_TRUE(eventually([&] { return !fs::exists(lib + "/day2/b.mp4"); }));
        // A folder left with nothing in it goes too; one with a sub-folder or other files stays.
        EXPECT_TRUE(eventually([&] { return !fs::exists(lib + "/day1"); }));
        EXPECT_TRUE(fs::exists(lib + "/day2/keep.mp4"));
        EXPECT_TRUE(fs::exists(outside + "/c.mp4")) << "outside the library folders";
        service.stop();
    }
    {
        std::lock_guard<std::mutex> lock(answers.m);
        ASSERT_EQ(answers.reports.size(), 3u) << "no report for an unknown item";
        EXPECT_EQ(answers.reports[0].zemi, "za");
        EXPECT_TRUE(answers.reports[0].web);
        EXPECT_EQ(answers.reports[1].code, 0);
    }
    EXPECT_NE(trashInfo(xdg, "b.mp4").find("Path=" + lib + "/day2/b.mp4"), std::string::npos);
    EXPECT_NE(trashInfo(xdg, "day1").find("Path=" + lib + "/day1"), std::string::npos);

    auto rows = kztest::runCommand({"sqlite3", db, "SELECT zemi FROM media ORDER BY zemi; SELECT data FROM media_operations;"});
    ASSERT_EQ(rows.exitCode, 0) << rows.output;
    EXPECT_EQ(rows.output, "zk\n" + outside + "/c.mp4\n");

    // A row whose file vanished meanwhile is finished by the next start.
    fs::remove(outside + "/c.mp4");
    {
        MediaServiceOptions options;
        options.databasePath = db;
        options.libraryRoots = {lib};
        KXMediaService service(&answers, &answers, std::move(options));
        EXPECT_TRUE(eventually([&] {
            return kztest::runCommand({"sqlite3", db, "SELECT count(*) FROM media_operations;"}).output == "0\n";
        }));
        service.stop();
    }
}

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "app-desktop/mediaservice/media_service.h"
#include "app-desktop/mediaservice/media_trash.h"
#include "sdk-core/msgbus/json.h"
#include "testsupport/testsupport.h"

using namespace KXMessageBus;
namespace fs = std::filesystem;

namespace {

struct Deleted : KXMediaServiceCallbackDummy {
    void onMediaDeleted(int code, const Media& media, bool web, const std::string& message) override {
        std::lock_guard<std::mutex> lock(m);
        reports.push_back({code, media.getZemi(), web, message});
    }
    struct Report {
        int code;
        std::string zemi;
        bool web;
        std::string message;
    };
    std::mutex m;
    std::vector<Report> reports;
};

std::string mediaJson(const std::string& url, const std::string& zemi) {
    return "{\"Url\":\"" + url + "\",\"Zemi\":\"" + zemi + "\",\"MediaType\":\"video\"}";
}

using kztest::eventually;

std::string trashInfo(const std::string& xdg, const std::string& name) {
    return kztest::readFile(xdg + "/Trash/info/" + name + ".trashinfo");
}

// GIO reads XDG_DATA_HOME once per process: every test that trashes shares one.
const std::string& trashHome() {
    static kztest::TempDir dir;
    static const std::string xdg = [] {
        const std::string path = dir.file("xdg");
        fs::create_directories(path);
        setenv("XDG_DATA_HOME", path.c_str(), 1);
        return path;
    }();
    return xdg;
}

}  // namespace

// A deleted item's file goes to the trash with its original path, and the item
// leaves the library (and is reported) once its file is there; the watched
// folders are library folders too; an item whose file lies outside them all
// stays, with its file, and the refusal names the file; an identifier the
// library does not hold is answered with code 4. A pass after a restart
// finishes what an earlier run left, also a file trashed just before a kill.
TEST(MediaDeletion, AnItemGoesOnceItsFileIsInTheTrash) {
    kztest::TempDir dir;
    const std::string& xdg = trashHome();
    const std::string lib = dir.file("lib"), outside = dir.file("outside"), watched = dir.file("watched");
    fs::create_directories(lib + "/day1");
    fs::create_directories(lib + "/day2/sub");
    fs::create_directories(outside);
    fs::create_directories(watched + "/card");
    kztest::writeFile(lib + "/day1/a.mp4", "a");
    kztest::writeFile(lib + "/day2/b.mp4", "b");
    kztest::writeFile(lib + "/day2/keep.mp4", "k");
    kztest::writeFile(outside + "/c.mp4", "c");
    kztest::writeFile(watched + "/card/d.mp4", "d");
    kztest::writeFile(watched + "/card/e.mp4", "e");
    const std::string db = dir.file("media.db");
    {
        auto store = openMediaLibraryStore(db);
        for (auto [path, zemi] : {std::pair<std::string, std::string>{lib + "/day1/a.mp4", "za"},
                                  {lib + "/day2/b.mp4", "zb"}, {lib + "/day2/keep.mp4", "zk"},
                                  {outside + "/c.mp4", "zc"}, {watched + "/card/d.mp4", "zd"},
                                  {watched + "/card/e.mp4", "ze"}})
            ASSERT_EQ(store->addMedia(mediaJson(path, zemi)), 0);
    }
    Deleted answers;
    auto reported = [&] {
        std::lock_guard<std::mutex> lock(answers.m);
        std::map<std::string, Deleted::Report> byZemi;
        for (const auto& r : answers.reports) byZemi[r.zemi] = r;
        return byZemi;
    };
    {
        MediaServiceOptions options;
        options.databasePath = db;
        options.libraryRoots = {lib};
        KXMediaService service(&answers, &answers, std::move(options));
        service.DeleteMedia("za", true);
        service.DeleteMedia("zb", false);
        service.DeleteMedia("zc", false);
        service.DeleteMedia("ze", false);  // before the watched folders are known: refused too
        service.SetWatchedFolders({watched});
        service.DeleteMedia("zd", false);
        service.DeleteMedia("nosuch", false);
        service.DeleteMedia(lib + "/day2/keep.mp4", false);  // a file name is no identifier
        ASSERT_TRUE(eventually([&] { return reported().size() == 6; })) << reported().size();
        // A folder left with nothing in it goes too; one with a sub-folder or other files stays.
        EXPECT_TRUE(eventually([&] { return !fs::exists(lib + "/day1"); }));
        EXPECT_FALSE(fs::exists(lib + "/day2/b.mp4"));
        EXPECT_FALSE(fs::exists(watched + "/card/d.mp4"));
        EXPECT_TRUE(fs::exists(lib + "/day2/keep.mp4"));
        EXPECT_TRUE(fs::exists(outside + "/c.mp4")) << "outside the library folders";
        EXPECT_TRUE(fs::exists(watched + "/card/e.mp4"));
        service.stop();
    }
    {
        std::map<std::string, Deleted::Report> byZemi = reported();
        std::lock_guard<std::mutex> lock(answers.m);
        EXPECT_EQ(answers.reports.size(), 7u) << "the two unknown names each answered";
        EXPECT_EQ(byZemi["za"].code, 0);
        EXPECT_TRUE(byZemi["za"].web);
        EXPECT_EQ(byZemi["zb"].code, 0);
        EXPECT_EQ(byZemi["zd"].code, 0);
        EXPECT_EQ(byZemi["zc"].code, 5);
        EXPECT_EQ(byZemi["zc"].message.find("c.mp4 lies outside the library folders"), 0u) << byZemi["zc"].message;
        EXPECT_EQ(byZemi["ze"].code, 5);
        EXPECT_EQ(byZemi[""].code, 4);
        EXPECT_EQ(byZemi[""].message, "Media did not exist in database");
    }
    EXPECT_NE(trashInfo(xdg, "b.mp4").find("Path=" + lib + "/day2/b.mp4"), std::string::npos);
    EXPECT_NE(trashInfo(xdg, "day1").find("Path=" + lib + "/day1"), std::string::npos);
    EXPECT_NE(trashInfo(xdg, "d.mp4").find("Path=" + watched + "/card/d.mp4"), std::string::npos);

    auto rows = kztest::runCommand({"sqlite3", db, "SELECT zemi FROM media ORDER BY zemi; SELECT data FROM media_operations;"});
    ASSERT_EQ(rows.exitCode, 0) << rows.output;
    EXPECT_EQ(rows.output, "zc\nze\nzk\n") << "refused items stay, and nothing waits for the trash";

    // An earlier run left a pending file that is gone meanwhile, and one that
    // the trash took just before the run was killed, its item still listed.
    {
        auto store = openMediaLibraryStore(db);
        ASSERT_EQ(store->addMedia(mediaJson(lib + "/day2/trashed.mp4", "zt")), 0);
    }
    ASSERT_EQ(kztest::runCommand({"sqlite3", db, "INSERT INTO media_operations (operation, data, web_delete) VALUES (1, '" +
                                                     lib + "/day2/gone.mp4', 0), (1, '" + lib + "/day2/trashed.mp4', 1);"})
                  .exitCode,
              0);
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
    EXPECT_EQ(kztest::runCommand({"sqlite3", db, "SELECT zemi FROM media ORDER BY zemi;"}).output, "zc\nze\nzk\n");
    EXPECT_EQ(reported()["zt"].code, 0);
    EXPECT_TRUE(reported()["zt"].web);
}

// Names that are not UTF-8 are stored as their wire text: a deleted item with
// such a name leaves the library in the pass that trashes its file, answered
// once, whether its file goes alone or with its whole folder; a file an
// earlier run trashed just before it was killed takes its item along at the
// next start.
TEST(MediaDeletion, ANameThatIsNotUtf8LeavesWithItsFile) {
    trashHome();
    kztest::TempDir dir;
    const std::string lib = dir.file("lib");
    const std::string alone = lib + "/day/caf\xe9.mp4", whole = lib + "/\xe9t\xe9/\xff\xfe.mp4";
    const std::string killed = lib + "/day/r\xe9sum\xe9.mp4";
    fs::create_directories(lib + "/day");
    fs::create_directories(lib + "/\xe9t\xe9");
    for (const std::string& f : {alone, whole, lib + "/day/keep.mp4"}) kztest::writeFile(f, "x");
    const std::string db = dir.file("media.db");
    auto item = [](const std::string& path, const std::string& zemi) {
        return "{\"Url\":" + jsonQuote(path) + ",\"Zemi\":\"" + zemi + "\",\"MediaType\":\"video\"}";
    };
    {
        auto store = openMediaLibraryStore(db);
        ASSERT_EQ(store->addMedia(item(alone, "za")), 0);
        ASSERT_EQ(store->addMedia(item(whole, "zw")), 0);
        ASSERT_EQ(store->addMedia(item(lib + "/day/keep.mp4", "zk")), 0);
    }
    auto query = [&](const std::string& sql) { return kztest::runCommand({"sqlite3", db, sql}).output; };
    Deleted answers;
    auto answered = [&] {
        std::lock_guard<std::mutex> lock(answers.m);
        return answers.reports.size();
    };
    {
        MediaServiceOptions options;
        options.databasePath = db;
        options.libraryRoots = {lib};
        KXMediaService service(&answers, &answers, std::move(options));
        service.DeleteMedia("za", false);
        service.DeleteMedia("zw", false);
        ASSERT_TRUE(eventually([&] { return answered() >= 2; }));
        // Each answer follows its rows' removal.
        EXPECT_EQ(query("SELECT zemi FROM media; SELECT count(*) FROM media_operations;"), "zk\n0\n");
        EXPECT_FALSE(fs::exists(alone));
        EXPECT_FALSE(fs::exists(lib + "/\xe9t\xe9")) << "its folder went whole";
        service.stop();
    }
    {
        std::lock_guard<std::mutex> lock(answers.m);
        ASSERT_EQ(answers.reports.size(), 2u) << "one answer each";
        for (const auto& r : answers.reports) EXPECT_EQ(r.code, 0) << r.zemi;
        answers.reports.clear();
    }

    // The state a kill leaves between the trash's move and the rows' removal.
    {
        auto store = openMediaLibraryStore(db);
        ASSERT_EQ(store->addMedia(item(killed, "zr")), 0);
    }
    ASSERT_EQ(query("INSERT INTO media_operations (operation, data, web_delete) "
                    "SELECT 1, filename, 0 FROM media WHERE zemi = 'zr'; SELECT count(*) FROM media_operations;"),
              "1\n");
    {
        MediaServiceOptions options;
        options.databasePath = db;
        options.libraryRoots = {lib};
        KXMediaService service(&answers, &answers, std::move(options));
        ASSERT_TRUE(eventually([&] { return answered() >= 1; }));
        EXPECT_EQ(query("SELECT zemi FROM media; SELECT count(*) FROM media_operations;"), "zk\n0\n");
        service.stop();
    }
    std::lock_guard<std::mutex> lock(answers.m);
    ASSERT_EQ(answers.reports.size(), 1u);
    EXPECT_EQ(answers.reports[0].zemi, "zr");
    EXPECT_EQ(answers.reports[0].code, 0);
}

// A folder whose every entry but "Thumbs.db" is pending goes whole ("thumbs.db"
// is another file and keeps it). After its files, a folder is trashed when
// nothing is left in it, also when it is gone already; one that still holds a
// sub-folder, even an empty one, stays.
TEST(MediaDeletion, AFolderFollowsItsLastFileUnlessASubFolderStays) {
    kztest::TempDir dir;
    const std::string lib = dir.file("lib"), bin = dir.file("bin");
    fs::create_directories(lib + "/sub/empty");
    fs::create_directories(bin);
    for (const char* f : {"/sub/a.mp4", "/whole/w.mp4", "/whole/Thumbs.db", "/case/c.mp4", "/case/thumbs.db"}) {
        fs::create_directories(fs::path(lib + f).parent_path());
        kztest::writeFile(lib + f, "x");
    }
    const std::string db = dir.file("media.db");
    openMediaLibraryStore(db);
    std::string rows;
    for (const char* f : {"/gone/x.mp4", "/sub/a.mp4", "/whole/w.mp4", "/case/c.mp4"})
        rows += std::string(rows.empty() ? "" : ", ") + "(1, '" + lib + f + "', 0)";
    ASSERT_EQ(kztest::runCommand({"sqlite3", db, "INSERT INTO media_operations (operation, data, web_delete) VALUES " +
                                                     rows + ";"})
                  .exitCode,
              0);
    std::mutex m;
    std::vector<std::string> asked;
    Deleted answers;
    MediaServiceOptions options;
    options.databasePath = db;
    options.trashMover = [&](const std::string& path) {
        std::lock_guard<std::mutex> lock(m);
        asked.push_back(path);
        std::error_code ec;
        fs::rename(path, bin + "/" + fs::path(path).filename().string(), ec);
        return ec ? 2 : 0;
    };
    KXMediaService service(&answers, &answers, std::move(options));
    ASSERT_TRUE(eventually([&] {
        return kztest::runCommand({"sqlite3", db, "SELECT count(*) FROM media_operations;"}).output == "0\n";
    }));
    service.stop();
    std::lock_guard<std::mutex> lock(m);
    // A gone folder counts as wholly pending (its move finds nothing, its file's row
    // goes) and is asked for once more after the walk, as any emptied folder is.
    EXPECT_EQ(asked, (std::vector<std::string>{lib + "/case/c.mp4", lib + "/gone", lib + "/gone", lib + "/sub/a.mp4",
                                               lib + "/whole"}));
    EXPECT_TRUE(fs::is_directory(lib + "/sub/empty"));
    EXPECT_TRUE(fs::exists(bin + "/whole/Thumbs.db"));
    EXPECT_TRUE(fs::exists(lib + "/case/thumbs.db"));
}

// One delete puts only the user's file into the trash: the item's thumbnails
// in the service's cache are deleted outright, and the cache folder stays
// even when they were all it held.
TEST(MediaDeletion, CacheThumbnailsAreDeletedAndOnlyTheUsersFileIsTrashed) {
    const std::string& xdg = trashHome();
    kztest::TempDir dir;
    const std::string cache = dir.file("cache"), lib = dir.file("lib");
    fs::create_directories(cache);
    fs::create_directories(lib + "/trip");
    kztest::writeFile(lib + "/trip/ride.mp4", "r");
    kztest::writeFile(lib + "/trip/other.mp4", "o");
    std::string thumbs;
    for (const char* p : {"0", "0.25", "0.5", "0.75"}) {
        const std::string t = cache + "/zride_" + p + ".jpg";
        kztest::writeFile(t, "t");
        thumbs += std::string(thumbs.empty() ? "" : ",") + "{\"Url\":\"" + t + "\",\"Position\":" + p + "}";
    }
    const std::string db = dir.file("media.db");
    {
        auto store = openMediaLibraryStore(db);
        ASSERT_EQ(store->addMedia("{\"Url\":\"" + lib + "/trip/ride.mp4\",\"Zemi\":\"zride\",\"MediaType\":\"video\","
                                  "\"Thumbnails\":[" + thumbs + "]}"),
                  0);
    }
    auto trashed = [&] {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(xdg + "/Trash/files", ec)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = trashed();
    Deleted answers;
    MediaServiceOptions options;
    options.databasePath = db;
    options.cacheFolder = cache;
    options.libraryRoots = {dir.path()};
    KXMediaService service(&answers, &answers, std::move(options));
    service.DeleteMedia("zride", false);
    ASSERT_TRUE(eventually([&] { return !fs::exists(lib + "/trip/ride.mp4"); }));
    EXPECT_TRUE(eventually([&] {
        return kztest::runCommand({"sqlite3", db, "SELECT count(*) FROM media_operations;"}).output == "0\n";
    }));
    service.stop();
    std::vector<std::string> added;
    for (const std::string& name : trashed())
        if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
    EXPECT_EQ(added, std::vector<std::string>{"ride.mp4"});
    EXPECT_TRUE(fs::is_directory(cache));
    for (const char* p : {"0", "0.25", "0.5", "0.75"})
        EXPECT_FALSE(fs::exists(cache + "/zride_" + p + ".jpg")) << p;
    EXPECT_TRUE(fs::exists(lib + "/trip/other.mp4"));
}

// Removing takes items out of the library only: children are reported first,
// the media files stay, thumbnails inside the cache folder are deleted and a
// thumbnail URL pointing elsewhere is left alone.
TEST(MediaDeletion, RemoveKeepsFilesAndDeletesOnlyCacheThumbnails) {
    kztest::TempDir dir;
    const std::string cache = dir.file("cache"), lib = dir.file("lib");
    fs::create_directories(cache);
    fs::create_directories(lib);
    for (const char* f : {"/p.mp4", "/c.mp4", "/elsewhere.jpg", "/q.mp4"}) kztest::writeFile(lib + f, "x");
    kztest::writeFile(cache + "/p_thumb.jpg", "t");
    kztest::writeFile(cache + "/zp_270x480.jpg", "t");
    const std::string db = dir.file("media.db");
    {
        auto store = openMediaLibraryStore(db);
        ASSERT_EQ(store->addMedia("{\"Url\":\"" + lib + "/p.mp4\",\"Zemi\":\"zp\",\"MediaType\":\"video\","
                                  "\"Thumbnail\":{\"Url\":\"" + cache + "/p_thumb.jpg\"},"
                                  "\"Thumbnails\":[{\"Url\":\"" + cache + "/p_thumb.jpg\",\"Position\":0},"
                                  "{\"Url\":\"file://" + lib + "/elsewhere.jpg\",\"Position\":0.5}]}"),
                  0);
        ASSERT_EQ(store->addMedia("{\"Url\":\"" + lib + "/c.mp4\",\"Zemi\":\"zc\",\"MediaType\":\"video\",\"ParentZemi\":\"zp\"}"), 0);
        ASSERT_EQ(store->addMedia(mediaJson(lib + "/q.mp4", "zq")), 0);
        std::string stored;
        ASSERT_EQ(store->getMediaByZemiOrFilename("zp", &stored), 0);
        ASSERT_NE(stored.find("elsewhere.jpg"), std::string::npos) << stored;
    }
    Deleted answers;
    MediaServiceOptions options;
    options.databasePath = db;
    options.cacheFolder = cache;
    options.libraryRoots = {lib};
    KXMediaService service(&answers, &answers, std::move(options));
    service.HandleMessage("kavex/media/command/mediareq",
                          "{\"msgGUID\":\"MediaService::RemoveMediaRequest\",\"zemi\":\"zp\"}");
    service.RemoveMedia("nosuch");
    {
        std::lock_guard<std::mutex> lock(answers.m);
        ASSERT_EQ(answers.reports.size(), 3u);
        EXPECT_EQ(answers.reports[0].zemi, "zc") << "the child first";
        EXPECT_EQ(answers.reports[1].zemi, "zp");
        EXPECT_EQ(answers.reports[1].code, 0);
        EXPECT_EQ(answers.reports[2].code, 4);
        EXPECT_EQ(answers.reports[2].zemi, "");
    }
    EXPECT_FALSE(fs::exists(cache + "/p_thumb.jpg"));
    EXPECT_FALSE(fs::exists(cache + "/zp_270x480.jpg"));
    EXPECT_TRUE(fs::exists(lib + "/elsewhere.jpg")) << "outside the cache folder";
    EXPECT_TRUE(fs::exists(lib + "/p.mp4") && fs::exists(lib + "/c.mp4"));
    EXPECT_EQ(service.cacheFilePath("new.jpg"), cache + "/new.jpg");
    EXPECT_FALSE(fs::exists(cache + "/new.jpg")) << "asking for a path creates nothing";

    // A folder: every item reported with forceWebDelete.
    KXMessageBus::MediaService::KXMsgFolderContentsRemoveFromLibrary folder;
    folder.setFolderPath(lib);
    service.RemoveFolderContentsFromLibrary(folder);
    {
        std::lock_guard<std::mutex> lock(answers.m);
        ASSERT_EQ(answers.reports.size(), 4u);
        EXPECT_EQ(answers.reports[3].zemi, "zq");
        EXPECT_TRUE(answers.reports[3].web);
    }
    EXPECT_EQ(kztest::runCommand({"sqlite3", db, "SELECT count(*) FROM media;"}).output, "0\n");
    EXPECT_TRUE(fs::exists(lib + "/q.mp4"));
    service.stop();
}

// A file the trash refuses keeps its item, the page is told why, and the file
// goes to the delete-file queue, whatever the refusal; a refusal of the trash
// itself is tried again there, each wait longer than the last, until the trash
// takes it (the item then goes, reported) or the retries are spent (the item
// stays, nothing waits), whatever the file's name. An emptied folder follows its last file.
TEST(MediaDeletion, ARefusedFileKeepsItsItemAndIsTriedAgain) {
    struct Row {
        int code, refusals, calls;
        bool trashed;
        std::string name, told;
    } rows[] = {{6, 3, 4, true, "a.mp4", "a.mp4 was kept: the trash did not take it. It stays in the library"},
                {5, 1, 2, true, "a.mp4", "a.mp4 lies outside the library folders"},
                {6, 99, 5, false, "a.mp4", "a.mp4 was kept"},
                {6, 99, 5, false, "\xe9\xff.mp4", "\xe9\xff.mp4 was kept"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.code) + " " + std::to_string(r.refusals) + " " + r.name);
        const std::string clipName = "/day/" + r.name;
        kztest::TempDir dir;
        const std::string lib = dir.file("lib"), bin = dir.file("bin");
        fs::create_directories(lib + "/day");
        fs::create_directories(bin);
        kztest::writeFile(lib + clipName, "a");
        kztest::writeFile(lib + "/day/other.txt", "o");  // keeps the folder from going whole
        const std::string db = dir.file("media.db");
        {
            auto store = openMediaLibraryStore(db);
            ASSERT_EQ(store->addMedia("{\"Url\":" + jsonQuote(lib + clipName) + ",\"Zemi\":\"za\",\"MediaType\":\"video\"}"), 0);
        }
        std::mutex m;
        std::map<std::string, int> calls;
        Deleted answers;
        MediaServiceOptions options;
        options.databasePath = db;
        options.deleteRetries = 3;
        options.deleteRetryInterval = std::chrono::milliseconds(10);
        // The trash refuses the clip as often as the row says, then takes it; other.txt
        // goes away just before, so that only the clip's end can empty the folder.
        options.trashMover = [&](const std::string& path) {
            std::lock_guard<std::mutex> lock(m);
            const int n = ++calls[path];
            const bool clip = path == lib + clipName;
            if (clip && n <= r.refusals) return r.code;
            if (clip) fs::remove(lib + "/day/other.txt");
            std::error_code ec;
            fs::rename(path, bin + "/" + fs::path(path).filename().string(), ec);
            return ec ? 6 : 0;
        };
        auto count = [&](const char* table) {
            return kztest::runCommand({"sqlite3", db, std::string("SELECT count(*) FROM ") + table + ";"}).output;
        };
        KXMediaService service(&answers, &answers, std::move(options));
        service.DeleteMedia("za", false);
        if (r.trashed) {
            ASSERT_TRUE(eventually([&] { return fs::exists(bin + "/" + r.name); }));
            EXPECT_TRUE(eventually([&] { return fs::exists(bin + "/day"); })) << "the emptied folder follows";
            EXPECT_TRUE(eventually([&] { return count("media") == "0\n"; }));
        } else {
            ASSERT_TRUE(eventually([&] { return count("media_operations") == "0\n"; })) << "given up";
            EXPECT_EQ("1\n", count("media")) << "the item stays";
            EXPECT_TRUE(fs::exists(lib + clipName));
        }
        EXPECT_TRUE(eventually([&] { return count("media_operations") == "0\n"; }));
        {
            std::lock_guard<std::mutex> lock(m);
            EXPECT_EQ(calls[lib + clipName], r.calls);
        }
        service.stop();
        std::lock_guard<std::mutex> lock(answers.m);
        ASSERT_EQ(answers.reports.size(), r.trashed ? 2u : 1u) << "told once while it is tried again";
        EXPECT_EQ(answers.reports[0].code, r.code);
        EXPECT_EQ(answers.reports[0].zemi, "za");
        EXPECT_EQ(answers.reports[0].message.find(r.told), 0u) << answers.reports[0].message;
        if (r.trashed) {
            EXPECT_EQ(answers.reports[1].code, 0);
        }
    }
}

// A library item that is a symbolic link goes to the trash as the link: its
// target stays, also when the target lies outside the library folders.
TEST(MediaDeletion, TrashedLinkLeavesItsTarget) {
    const std::string& xdg = trashHome();
    kztest::TempDir dir;
    const std::string lib = dir.file("lib"), outside = dir.file("outside");
    fs::create_directories(lib);
    fs::create_directories(outside);
    kztest::writeFile(lib + "/target.mp4", "t");
    kztest::writeFile(outside + "/far.mp4", "f");
    fs::create_symlink(lib + "/target.mp4", lib + "/near-link.mp4");
    fs::create_symlink(outside + "/far.mp4", lib + "/far-link.mp4");
    MediaTrash trash({lib});
    for (const char* name : {"near-link.mp4", "far-link.mp4"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(trash.moveToTrash(lib + "/" + name), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(lib + "/" + name)));
        EXPECT_TRUE(fs::is_symlink(xdg + "/Trash/files/" + name));
        EXPECT_NE(trashInfo(xdg, name).find("Path=" + lib + "/" + name), std::string::npos);
    }
    EXPECT_EQ(kztest::readFile(lib + "/target.mp4"), "t");
    EXPECT_EQ(kztest::readFile(outside + "/far.mp4"), "f");
    // A link outside the library folders is refused, whatever it points at.
    fs::create_symlink(lib + "/target.mp4", outside + "/in-link.mp4");
    EXPECT_EQ(trash.moveToTrash(outside + "/in-link.mp4"), 5);
}

// Nothing in a hidden folder below a library root goes to the trash, nor the
// hidden folder itself: keys and configuration are no media.
TEST(MediaDeletion, HiddenFoldersAreNeverTrashedFrom) {
    trashHome();
    kztest::TempDir dir;
    const std::string lib = dir.file("lib"), watched = dir.file("watched");
    for (const std::string& f : {lib + "/.ssh", watched + "/.cache", lib + "/day"}) fs::create_directories(f);
    for (const std::string& f : {lib + "/.ssh/authorized_keys", watched + "/.cache/a.mp4", lib + "/day/a.mp4"})
        kztest::writeFile(f, "x");
    MediaTrash trash({lib});
    trash.setWatchedFolders({watched});
    for (const std::string& f : {lib + "/.ssh/authorized_keys", lib + "/.ssh", watched + "/.cache/a.mp4"}) {
        EXPECT_EQ(5, trash.moveToTrash(f)) << f;
        EXPECT_TRUE(fs::exists(f)) << f;
    }
    EXPECT_EQ(0, trash.moveToTrash(lib + "/day/a.mp4"));
}

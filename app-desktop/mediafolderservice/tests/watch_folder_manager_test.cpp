/*
 * Checks how watch paths are normalised, how mount changes are matched to watched folders, and
 * when two paths count as one folder. The matching test calls the manager directly and compares
 * the callbacks it recorded as soon as each call returns. The listener test instead changes a
 * mount table and waits, because its callbacks arrive on another thread and share their list with
 * the test through a mutex and a condition variable.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "app-desktop/mediafolderservice/watch_folder_manager.h"
#include "folder_test_support.h"

namespace {

TEST(WatchPaths, AreNormalisedOrRefused) {
    struct Case {
        const char* text;
        const char* path;  // null: refused
    } cases[] = {
        {"/media/card/DCIM/", "/media/card/DCIM"}, {"/media//card/./DCIM", "/media/card/DCIM"},
        {"/media/card/x/../DCIM", "/media/card/DCIM"}, {"/../..", "/"}, {"/", "/"},
        {"DCIM", nullptr}, {"file:///media/card", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        std::string path;
        // The output path is compared only for accepted texts, so a refusal promises nothing about
        // what it holds. "/../.." is accepted and gives "/", as ".." cannot climb above the root.
        EXPECT_EQ(normaliseWatchPath(c.text, &path), c.path != nullptr) << c.text;
        if (c.path) {
            EXPECT_EQ(path, c.path) << c.text;
        }
    }
}

// Folders are matched to a mount by whole components; a mount that concerns no
// folder has them all re-checked, an unmount that concerns none is dropped.
TEST(WatchFolderManager, MatchesMountsToFolders) {
    std::vector<std::string> calls;
    KavexWatchFolderManager_Win manager(
        {}, {}, [&](const KavexWatchFolder& f, bool connected) { calls.push_back(f.getURI()->getAbsolutePath() + (connected ? " +" : " -")); },
        {makeFileURI("/media/card/DCIM"), makeFileURI("/media/card/Clips"), makeFileURI("/media/cards/x")});
    struct Case {
        const char* root;
        bool mounted;
        std::vector<std::string> calls;
    } cases[] = {
        {"/media/card", true, {"/media/card/DCIM +", "/media/card/Clips +"}},
        {"/media/card", false, {"/media/card/DCIM -", "/media/card/Clips -"}},
        {"/media/cards/x", false, {"/media/cards/x -"}},
        {"/media/usb", true, {"/media/card/DCIM +", "/media/card/Clips +", "/media/cards/x +"}},
        {"/media/usb", false, {}},
    };
    for (const Case& c : cases) {
        // One manager serves all the cases, so the list is emptied to leave only the reports of
        // the current call.
        calls.clear();
        manager.onDiskConnectionChange(c.root, c.mounted);
        // Vector equality also fixes the order, which is that of the folders given to the
        // constructor. "/media/card" is a text prefix of "/media/cards/x", yet that folder must
        // not appear in the first two cases.
        EXPECT_EQ(calls, c.calls) << c.root << (c.mounted ? " mounted" : " unmounted");
    }
}

TEST(WatchFolderManager, OneFolderByPathOrByDeviceAndInode) {
    kztest::TempDir dir;
    const std::string real = dir.file("real"), link = dir.file("link");
    ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    KavexWatchFolderManager_Win manager({}, {}, [](const KavexWatchFolder&, bool) {}, {makeFileURI(real)});
    EXPECT_TRUE(manager.isWatched(makeFileURI(real)));
    EXPECT_TRUE(manager.isWatched(makeFileURI(link))) << "the same folder through a link";
    EXPECT_FALSE(manager.addWatchFolder(makeFileURI(link)));
    EXPECT_FALSE(manager.isWatched(makeFileURI(dir.file("other"))));
    // Nothing was created at this path, so a folder need not exist to be added.
    EXPECT_TRUE(manager.addWatchFolder(makeFileURI(dir.file("other"))));
    EXPECT_FALSE(manager.removeWatchFolder(makeFileURI(link))) << "removal names the path it was added with";
    EXPECT_TRUE(manager.removeWatchFolder(makeFileURI(real)));
    // The link matched only through the real folder's entry, so it stops matching once that entry
    // goes, though both are still on disk.
    EXPECT_FALSE(manager.isWatched(makeFileURI(link)));
}

// The listener thread on a watched table file: one report per mount of a
// change, and stopping joins it.
TEST(WatchFolderManager, ListenerReportsEachMountOfAChange) {
    // The mounts, lock, condition and list are declared before the manager, so they outlive it and
    // the callback's references stay valid.
    mftest::SyntheticMounts mounts;
    const std::string a = mounts.makeFolder("a"), b = mounts.makeFolder("b");
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> calls;
    KavexWatchFolderManager_Win manager(
        {}, {},
        [&](const KavexWatchFolder& f, bool connected) {
            std::lock_guard<std::mutex> g(lock);
            calls.push_back(f.getURI()->getAbsolutePath() + (connected ? " +" : " -"));
            changed.notify_all();
        },
        {makeFileURI(a + "/DCIM"), makeFileURI(b + "/DCIM")}, mounts.options());
    ASSERT_TRUE(manager.start());
    ASSERT_TRUE(manager.listening());
    const auto waitFor = [&](size_t n) {
        std::unique_lock<std::mutex> g(lock);
        // The predicate covers reports that came before the wait began as well as spurious
        // wake-ups. After 20 seconds the list is returned as it stands, and the caller's
        // comparison fails.
        changed.wait_for(g, std::chrono::seconds(20), [&] { return calls.size() >= n; });
        return calls;
    };
    mounts.setMounts({{8, 17, a}, {8, 33, b}});
    EXPECT_EQ(waitFor(2), (std::vector<std::string>{a + "/DCIM +", b + "/DCIM +"}));
    // Leaving the first mount out of the table is its unmount. The second is unchanged and gives
    // no report, so the list grows from two entries to three.
    mounts.setMounts({{8, 33, b}});
    EXPECT_EQ(waitFor(3).back(), a + "/DCIM -");
    manager.stop();
    EXPECT_FALSE(KavexWatchFolderManager_Win({}, {}, [](const KavexWatchFolder&, bool) {}, {}, [] {
                     MountEventOptions o;
                     o.table = newMountInfoSource("/nonexistent/mountinfo");
                     o.watchKernel = false;
                     o.watchFile = "/nonexistent/mountinfo";
                     return o;
                 }()).start())
        << "no table: the service runs without disk events";
}

}  // namespace

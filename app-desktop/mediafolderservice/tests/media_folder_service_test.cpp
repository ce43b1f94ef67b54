#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "folder_test_support.h"
#include "plugin/proxies/media_folder_proxy.h"
#include "plugin/proxies/media_proxy.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/mqtt_observer.h"

extern char** environ;

using mftest::sqlite;
using namespace KXMessageBus::MediaFolderService;

namespace {

const char* kUser = "kavex-run";
const char* kPassword = "per-run-secret";
const char* kReady = "kavex/mediafolder/status/ready";

// What the pages' media-folder proxy hands its callback: each folder list as
// lines "<path> <reference> <connected>", and each finished indexing run.
class FolderEvents : public KXMediaFolderServiceCallback {
public:
    void folderListReceived(const KXWatchFolderListResponseMsg& m) override {
        std::vector<std::string> list;
        for (const auto& w : m.getFolderList())
            list.push_back(w.getWatchPath() + " " + std::to_string(w.getWatchReference()) +
                           (w.getWatchConnected() ? " connected" : " away"));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lists.push_back(list);
        m_cond.notify_all();
    }
    void indexFinished(const KXIndexFolderFinishMsg& m) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished.push_back(m.getFolderURI()->getAbsolutePath() + " " + std::to_string(m.getFolderCount()));
        m_cond.notify_all();
    }
    // Waits (bounded) for a list that satisfies pred; the latest list.
    std::vector<std::string> waitList(const std::function<bool(const std::vector<std::string>&)>& pred) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait_for(lock, std::chrono::seconds(20), [&] { return !m_lists.empty() && pred(m_lists.back()); });
        return m_lists.empty() ? std::vector<std::string>{"(no list)"} : m_lists.back();
    }
    size_t listCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lists.size();
    }
    void waitListCount(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait_for(lock, std::chrono::seconds(20), [&] { return m_lists.size() >= n; });
    }
    std::vector<std::string> waitFinished(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait_for(lock, std::chrono::seconds(20), [&] { return m_finished.size() >= n; });
        return m_finished;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::vector<std::string>> m_lists;
    std::vector<std::string> m_finished;
};

auto equals(std::vector<std::string> expected) {
    return [expected](const std::vector<std::string>& got) { return got == expected; };
}

// The service as its own process on a real broker, with the mount table and
// UUID folder of SyntheticMounts, driven through the pages' proxy.
class MediaFolderServiceProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_broker.running());
        kztest::useServiceFolders(m_dir, kUser, kPassword);
        setenv("KAVEX_MOUNTINFO", m_mounts.tablePath().c_str(), 1);
        setenv("KAVEX_DISK_BY_UUID", m_mounts.uuidFolder().c_str(), 1);
        m_mounts.setUuid("AAAA-0001", 8, 17);
        m_mounts.setUuid("BBBB-0002", 8, 33);
        ASSERT_TRUE(m_observer.ok());
        ASSERT_EQ(m_bus.connect(), 0);
    }
    void TearDown() override {
        m_bus.disconnect();
        for (pid_t* pid : {&m_pid, &m_mediaPid}) {
            if (*pid > 0) {
                kill(*pid, SIGKILL);
                waitpid(*pid, nullptr, 0);
            }
        }
        for (const char* name : {"KAVEX_MOUNTINFO", "KAVEX_DISK_BY_UUID"}) unsetenv(name);
    }
    pid_t spawn(const char* program) {
        const std::string port = std::to_string(m_broker.port());
        std::vector<char*> argv = {const_cast<char*>(program), const_cast<char*>(port.c_str()), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ), 0);
        return pid;
    }
    // Starts the service and waits until it serves (its retained ready, cleared first).
    void startService() {
        m_observer.clear();
        ASSERT_TRUE(m_observer.publish(kReady, "", 2, true));
        ASSERT_TRUE(m_observer.waitForTopic(kReady));  // the clearing message itself
        m_observer.clear();
        m_pid = spawn(MEDIA_FOLDER_SERVICE_PROGRAM);
        kztest::ObservedMessage ready;
        ASSERT_TRUE(m_observer.waitForTopic(kReady, &ready, 20000));
        EXPECT_EQ(ready.bytes, "true");
    }
    int quit(pid_t* pid, const char* client) {
        EXPECT_TRUE(m_observer.publish(std::string("kavex/") + client + "/command/quit", "{}"));
        const int status = kztest::waitChild(*pid, 30000);
        *pid = -1;
        return status;
    }
    std::string database() const { return m_dir.file("data") + "/Kavex/Databases/MediaFolders.db"; }

    kztest::MosquittoBroker m_broker{kUser, kPassword};
    kztest::TempDir m_dir;
    mftest::SyntheticMounts m_mounts;
    kztest::MqttObserver m_observer{m_broker.port(), {"kavex/mediafolder/status/#"}, kUser, kPassword};
    KXMsgBus m_bus{"catalog", "127.0.0.1", m_broker.port(), kUser, kPassword};
    FolderEvents m_events;
    MediaFolderServiceMsgBusProxy m_folders{&m_bus, &m_events};
    pid_t m_pid = -1;
    pid_t m_mediaPid = -1;
};

// Without a broker there is nothing to serve: the service ends with code 0, its log opened.
TEST_F(MediaFolderServiceProcess, WithoutABrokerTheServiceEndsWithCodeZero) {
    const std::string port = std::to_string(kztest::freeTcpPort());
    std::vector<char*> argv = {const_cast<char*>(MEDIA_FOLDER_SERVICE_PROGRAM), const_cast<char*>(port.c_str()),
                               nullptr};
    ASSERT_EQ(posix_spawn(&m_pid, MEDIA_FOLDER_SERVICE_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
    const int status = kztest::waitChild(m_pid, 30000);
    m_pid = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(MediaFolderServiceProcess, WatchListIsKeptAndAnswered) {
    const std::string card = m_mounts.makeFolder("card");
    const std::string dcim = m_mounts.makeFolder("card/DCIM");
    m_mounts.setMounts({{8, 17, card}});
    startService();
    kztest::MqttObserver late(m_broker.port(), {kReady}, kUser, kPassword);
    kztest::ObservedMessage ready;
    ASSERT_TRUE(late.waitForTopic(kReady, &ready));
    EXPECT_TRUE(ready.retain && ready.bytes == "true") << "retained for a later subscriber";

    m_folders.getWatchList();
    EXPECT_EQ(m_events.waitList(equals({})), std::vector<std::string>{});
    m_folders.addWatch(makeFileURI(dcim));
    const std::vector<std::string> one = {dcim + " 1 connected"};
    EXPECT_EQ(m_events.waitList(equals(one)), one);
    // Refused again (a trailing "/"), and an unknown reference: the list stays.
    const size_t before = m_events.listCount();
    m_folders.addWatch(makeFileURI(dcim + "/"));
    m_folders.deleteWatch(7);
    m_folders.indexFolder(makeFileURI(dcim));
    EXPECT_EQ(m_events.waitFinished(1), std::vector<std::string>{dcim + " 0"});
    m_events.waitListCount(before + 2);
    EXPECT_EQ(m_events.waitList(equals(one)), one);
    EXPECT_TRUE(m_observer.waitForTopic("kavex/mediafolder/status/indexStart"));
    EXPECT_EQ(sqlite(database(), "SELECT f.ID, f.MediaFolderPath, d.Drive FROM tblMediaFolders f JOIN tblDrives d ON "
                                 "f.DriveKey = d.ID"),
              "1|" + dcim + "|AAAA-0001\n");

    m_folders.deleteWatch(1);
    EXPECT_EQ(m_events.waitList(equals({})), std::vector<std::string>{});
    const int status = quit(&m_pid, "mediafolder");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(sqlite(database(), "SELECT count(*) FROM tblMediaFolders"), "0\n");
}

// A watch asked for before the service runs (the offload folder on a fresh
// start) is kept once the service is up.
TEST_F(MediaFolderServiceProcess, AWatchAskedForBeforeTheServiceStartsIsKeptOnceItIsUp) {
    const std::string a = m_mounts.makeFolder("mntA");
    const std::string offload = m_mounts.makeFolder("mntA/Kavex");
    m_mounts.setMounts({{8, 17, a}});
    m_folders.addWatch(makeFileURI(offload));
    startService();
    const std::vector<std::string> one = {offload + " 1 connected"};
    EXPECT_EQ(m_events.waitList(equals(one)), one);
    EXPECT_EQ(sqlite(database(), "SELECT MediaFolderPath FROM tblMediaFolders"), offload + "\n");
    const int status = quit(&m_pid, "mediafolder");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A card's folders while the card moves: at start they follow their volume
// to its new root, and the media service hears of it once it is ready; an
// unmount marks them away; the card coming back elsewhere moves them again.
TEST_F(MediaFolderServiceProcess, FoldersFollowTheirVolume) {
    const std::string a = m_mounts.makeFolder("mntA"), b = m_mounts.base() + "/mntB", c = m_mounts.base() + "/mntC";
    m_mounts.makeFolder("mntA/photos");
    m_mounts.makeFolder("mntA/videos");
    m_mounts.setMounts({{8, 17, a}});
    startService();
    m_folders.addWatch(makeFileURI(a + "/photos"));
    m_folders.addWatch(makeFileURI(a + "/videos"));
    m_events.waitList([](const std::vector<std::string>& l) { return l.size() == 2; });
    int status = quit(&m_pid, "mediafolder");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::filesystem::rename(a, b);
    m_mounts.setMounts({{8, 17, b}});
    mftest::FakeMediaService media(m_broker.port());
    ASSERT_TRUE(media.connected());
    startService();
    EXPECT_EQ(sqlite(database(), "SELECT MediaFolderPath FROM tblMediaFolders ORDER BY ID"), b + "/photos\n" + b + "/videos\n");
    m_folders.getWatchList();
    const std::vector<std::string> onB = {b + "/videos 2 connected", b + "/photos 1 connected"};
    EXPECT_EQ(m_events.waitList(equals(onB)), onB);
    EXPECT_EQ(media.lines(), std::vector<std::string>{}) << "held until the media service is ready";
    media.announceReady();
    kztest::MqttObserver alerts(m_broker.port(), {"kavex/alert/command/alertrequest"}, kUser, kPassword);
    ASSERT_TRUE(alerts.ok());
    const auto alertLines = [&] {
        std::vector<std::string> out;
        for (const auto& m : alerts.messages())
            out.push_back(kztest::jq(m.bytes, "[.msgGUID, .alert.alert_id, .alert.alert_parameters.folder // \"\", .alert.id] | join(\" \")"));
        return out;
    };
    EXPECT_EQ(media.waitForCount(4), (std::vector<std::string>{"move " + a + "/videos -> " + b + "/videos",
                                                               "drive " + b + "/videos true",
                                                               "move " + a + "/photos -> " + b + "/photos",
                                                               "drive " + b + "/photos true"}));

    // Unmounted: one status per folder under the root, and the list shows them away.
    std::filesystem::rename(b, m_mounts.base() + "/away");
    m_mounts.setMounts({});
    EXPECT_EQ(media.waitForCount(6), (std::vector<std::string>{media.lines()[0], media.lines()[1], media.lines()[2],
                                                               media.lines()[3], "drive " + b + "/videos false",
                                                               "drive " + b + "/photos false"}));
    m_folders.getWatchList();
    const std::vector<std::string> away = {b + "/videos 2 away", b + "/photos 1 away"};
    EXPECT_EQ(m_events.waitList(equals(away)), away);
    // The user is told once that the disk's media are away, naming the first folder.
    ASSERT_TRUE(kztest::eventually([&] { return !alertLines().empty(); }, 20000));
    const std::vector<std::string> told = alertLines();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("AlertService::KXMsgAlertNewRequest MFS133 " + b + "/videos ", 0), 0u) << told[0];
    const std::string alertId = told[0].substr(told[0].rfind(' ') + 1);

    // Another volume: every folder is checked again; still away, they are not told again.
    m_mounts.setMounts({{8, 33, m_mounts.makeFolder("other")}});
    EXPECT_EQ(alertLines().size(), 1u) << "the folders are still away: nothing more is said";

    // The card back under a third root: the check finds it there.
    std::filesystem::rename(m_mounts.base() + "/away", c);
    m_mounts.setMounts({{8, 33, m_mounts.base() + "/other"}, {8, 17, c}});
    std::vector<std::string> got = media.waitForCount(10);
    EXPECT_EQ(std::vector<std::string>(got.begin() + 6, got.end()),
              (std::vector<std::string>{"move " + b + "/videos -> " + c + "/videos", "drive " + c + "/videos true",
                                        "move " + b + "/photos -> " + c + "/photos", "drive " + c + "/photos true"}));
    m_folders.getWatchList();
    const std::vector<std::string> onC = {c + "/videos 2 connected", c + "/photos 1 connected"};
    EXPECT_EQ(m_events.waitList(equals(onC)), onC);
    // Back: the alert goes.
    EXPECT_TRUE(kztest::eventually([&] { return alertLines().size() == 2; }, 20000));
    EXPECT_EQ(alertLines(), (std::vector<std::string>{told[0], "AlertService::KXMsgAlertDelete MFS133  " + alertId}));

    // Quit while the listener runs.
    status = quit(&m_pid, "mediafolder");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(sqlite(database(), "SELECT MediaFolderPath FROM tblMediaFolders ORDER BY ID"), c + "/photos\n" + c + "/videos\n");
}

// A volume that holds no watched folder (a camera card, say) comes and goes: the media service
// hears nothing of the folders it leaves as they were, whose media it would otherwise announce to
// every page again; a folder's own volume still tells it, both ways.
TEST_F(MediaFolderServiceProcess, AnotherVolumeTellsTheLibraryNothingOfFoldersLeftAsTheyWere) {
    const std::string a = m_mounts.makeFolder("mntA"), local = m_mounts.makeFolder("local/offload");
    const std::string clips = m_mounts.makeFolder("mntA/clips"), card = m_mounts.makeFolder("card");
    m_mounts.setMounts({{8, 17, a}});
    mftest::FakeMediaService media(m_broker.port());
    ASSERT_TRUE(media.connected());
    startService();
    media.announceReady();
    m_folders.addWatch(makeFileURI(local));
    m_folders.addWatch(makeFileURI(clips));
    m_events.waitList([](const std::vector<std::string>& l) { return l.size() == 2; });

    // The card comes: both folders stay as they were.
    m_mounts.setMounts({{8, 17, a}, {8, 33, card}});
    // The clips' volume goes, and its folder with it (as a real unmount takes it): read late,
    // together with the card's arrival, the table must not find the folder still there.
    std::filesystem::rename(a, m_mounts.base() + "/awayA");
    m_mounts.setMounts({{8, 33, card}});
    EXPECT_EQ(media.waitForCount(1), std::vector<std::string>{"drive " + clips + " false"});
    // The card goes and comes again while the clips are away: they are still away.
    m_mounts.setMounts({});
    m_mounts.setMounts({{8, 33, card}});
    // The clips' volume back: this line closes the wait.
    std::filesystem::rename(m_mounts.base() + "/awayA", a);
    m_mounts.setMounts({{8, 33, card}, {8, 17, a}});
    EXPECT_EQ(media.waitForCount(2), (std::vector<std::string>{"drive " + clips + " false", "drive " + clips + " true"}));
    int status = quit(&m_pid, "mediafolder");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(media.lines().size(), 2u) << media.lines().back();
}

// A folder gone from a volume that stays (renamed away by its owner) is found missing when
// another volume comes: the library hears it is away, not that it is connected.
TEST_F(MediaFolderServiceProcess, AFolderMissingWhenAnotherVolumeComesIsToldAway) {
    const std::string a = m_mounts.makeFolder("mntA"), clips = m_mounts.makeFolder("mntA/clips");
    const std::string card = m_mounts.makeFolder("card");
    m_mounts.setMounts({{8, 17, a}});
    mftest::FakeMediaService media(m_broker.port());
    ASSERT_TRUE(media.connected());
    startService();
    media.announceReady();
    m_folders.addWatch(makeFileURI(clips));
    m_events.waitList([](const std::vector<std::string>& l) { return l.size() == 1; });

    std::filesystem::rename(clips, a + "/elsewhere");
    m_mounts.setMounts({{8, 17, a}, {8, 33, card}});
    EXPECT_EQ(media.waitForCount(1), std::vector<std::string>{"drive " + clips + " false"});
    // Back in place, the next arrival finds it there.
    std::filesystem::rename(a + "/elsewhere", clips);
    m_mounts.setMounts({{8, 17, a}, {8, 33, card}, {8, 49, m_mounts.makeFolder("other")}});
    EXPECT_EQ(media.waitForCount(2), (std::vector<std::string>{"drive " + clips + " false", "drive " + clips + " true"}));
}

// With the real media service: media added through the media proxy leave
// the library with their watch folder, and move with its volume.
TEST_F(MediaFolderServiceProcess, LibraryFollowsTheWatchFolders) {
    const std::string a = m_mounts.makeFolder("mntA"), b = m_mounts.base() + "/mntB";
    const std::string clips = m_mounts.makeFolder("mntA/clips");
    ASSERT_TRUE(kztest::makeTestMp4(clips + "/one.mp4", 0.5));
    ASSERT_TRUE(kztest::makeTestMp4(clips + "/two.mp4", 0.7));
    m_mounts.setMounts({{8, 17, a}});
    kztest::MqttObserver mediaReady(m_broker.port(), {"kavex/media/command/ready"}, kUser, kPassword);
    m_mediaPid = spawn(MEDIA_SERVICE_PROGRAM);
    ASSERT_TRUE(mediaReady.waitForTopic("kavex/media/command/ready", nullptr, 20000));
    startService();
    m_folders.addWatch(makeFileURI(clips));
    m_events.waitList([](const std::vector<std::string>& l) { return l.size() == 1; });

    struct NoCallback : KXMediaServiceCallback {} none;
    KXMsgBus mediaBus("storyteller", "127.0.0.1", m_broker.port(), kUser, kPassword);
    MediaServiceMsgBusProxy media(&mediaBus, &none);
    ASSERT_EQ(mediaBus.connect(), 0);
    for (const char* name : {"one.mp4", "two.mp4"}) {
        KXMessageBus::MediaService::KXMsgAddMediaReq add;
        add.setPath(clips + "/" + name);
        add.setFolder(clips);
        add.setType("video");
        add.setSubtype("video");
        const KXMessageBus::KXMsgReturnCode added = media.addMediaAndWait(add);
        ASSERT_EQ(added.getCode(), 0) << added.getDebugMessage();
    }
    const std::string library = m_dir.file("data") + "/Kavex/Databases/media.db";
    EXPECT_EQ(sqlite(library, "SELECT filename FROM media ORDER BY filename"), clips + "/one.mp4\n" + clips + "/two.mp4\n");

    int status = quit(&m_pid, "mediafolder");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::filesystem::rename(a, b);
    m_mounts.setMounts({{8, 17, b}});
    startService();
    EXPECT_TRUE(kztest::eventually(
        [&] { return sqlite(library, "SELECT filename FROM media ORDER BY filename") ==
                     b + "/clips/one.mp4\n" + b + "/clips/two.mp4\n"; },
        20000))
        << sqlite(library, "SELECT filename FROM media");

    m_folders.deleteWatch(1);
    EXPECT_TRUE(kztest::eventually([&] { return sqlite(library, "SELECT count(*) FROM media") == "0\n"; }, 20000))
        << sqlite(library, "SELECT filename FROM media");
    mediaBus.disconnect();
    status = quit(&m_pid, "mediafolder");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    status = quit(&m_mediaPid, "media");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

namespace {

// Camera files copied into a watched folder while the service runs reach the library by themselves; files
// copied while it was not running reach it with a scan after its start.
TEST_F(MediaFolderServiceProcess, FilesCopiedIntoAWatchedFolderReachTheLibraryAndAScanFindsTheRest) {
    const std::string a = m_mounts.makeFolder("mntA");
    const std::string camera = m_mounts.makeFolder("mntA/camera");
    m_mounts.setMounts({{8, 17, a}});
    kztest::MqttObserver mediaReady(m_broker.port(), {"kavex/media/command/ready"}, kUser, kPassword);
    m_mediaPid = spawn(MEDIA_SERVICE_PROGRAM);
    ASSERT_TRUE(mediaReady.waitForTopic("kavex/media/command/ready", nullptr, 20000));
    startService();
    m_folders.addWatch(makeFileURI(camera));
    m_events.waitList([](const std::vector<std::string>& l) { return l.size() == 1; });
    const std::string library = m_dir.file("data") + "/Kavex/Databases/media.db";
    auto held = [&] { return sqlite(library, "SELECT filename FROM media ORDER BY filename"); };

    // Copied in as a file manager does: a sub-folder first, then the file written and closed.
    std::filesystem::create_directories(camera + "/DCIM/100KAVX");
    std::filesystem::copy_file(kzmedia::cameraClip(1.0), camera + "/DCIM/100KAVX/KAVX0001.MP4");
    EXPECT_TRUE(kztest::eventually([&] { return held() == camera + "/DCIM/100KAVX/KAVX0001.MP4\n"; }, 40000))
        << "not picked up: " << held();

    int status = quit(&m_pid, "mediafolder");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::filesystem::copy_file(kzmedia::cameraClip(0.5), camera + "/DCIM/100KAVX/KAVX0002.MP4");
    startService();
    m_folders.indexFolder(makeFileURI(camera));
    EXPECT_TRUE(kztest::eventually(
        [&] { return held() == camera + "/DCIM/100KAVX/KAVX0001.MP4\n" + camera + "/DCIM/100KAVX/KAVX0002.MP4\n"; }, 40000))
        << "not found by the scan: " << held();
    status = quit(&m_pid, "mediafolder");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    status = quit(&m_mediaPid, "media");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

namespace {

// The offload folder is also a watched folder: what the device service imports there it adds to the
// library itself, and the folder service does not index it a second time. A copy nobody adds, in another
// watched folder, is still indexed.
TEST_F(MediaFolderServiceProcess, WhatTheImportAddsIsNotIndexedAgain) {
    const std::string offload = m_mounts.makeFolder("Pictures/Kavex"), photos = m_mounts.makeFolder("photos");
    kztest::MqttObserver mediaReady(m_broker.port(), {"kavex/media/command/ready"}, kUser, kPassword);
    m_mediaPid = spawn(MEDIA_SERVICE_PROGRAM);
    ASSERT_TRUE(mediaReady.waitForTopic("kavex/media/command/ready", nullptr, 20000));
    startService();
    m_folders.addWatch(makeFileURI(offload));
    m_folders.addWatch(makeFileURI(photos));
    m_events.waitList([](const std::vector<std::string>& l) { return l.size() == 2; });
    kztest::MqttObserver runs(m_broker.port(), {"kavex/mediafolder/command/indexFolder"}, kUser, kPassword);
    ASSERT_TRUE(runs.ok());
    // Photos apart by their maker notes, so that each is an item of its own.
    auto photo = [](char n) { return kzmedia::makerNoteJpeg("Kavex", std::string(9, '\0') + n, "Kavex 9"); };

    // As the device service imports: into a day's folder under a temporary name, renamed, then added.
    struct NoCallback : KXMediaServiceCallback {} none;
    KXMsgBus deviceBus("deviceservice", "127.0.0.1", m_broker.port(), kUser, kPassword);
    MediaServiceMsgBusProxy device(&deviceBus, &none);
    ASSERT_EQ(deviceBus.connect(), 0);
    const std::string day = offload + "/2024-01-01/VIRO5 1";
    std::filesystem::create_directories(day);
    for (const char* name : {"KAVX0001.JPG", "KAVX0002.JPG"}) {
        std::filesystem::copy_file(photo(name[7]), day + "/.kavex-part-x");
        std::filesystem::rename(day + "/.kavex-part-x", day + "/" + name);
        KXMessageBus::MediaService::KXMsgAddMediaReq add;
        add.setPath(day + "/" + name);
        add.setFolder(day);
        add.setType("photo");
        add.setSubtype("still");
        ASSERT_EQ(device.addMediaAndWait(add).getCode(), 0);
    }
    // Copied by the user, after the import: its folder's run is asked for, the offload folder's never.
    std::filesystem::copy_file(photo('3'), photos + "/KAVX0003.JPG");
    ASSERT_TRUE(runs.waitForTopic("kavex/mediafolder/command/indexFolder", nullptr, 30000));
    std::vector<std::string> asked;
    for (const auto& m : runs.messages()) asked.push_back(kztest::jq(m.bytes, ".folder.FileURI"));
    EXPECT_EQ(asked, std::vector<std::string>{photos});
    const std::string library = m_dir.file("data") + "/Kavex/Databases/media.db";
    EXPECT_TRUE(kztest::eventually([&] { return sqlite(library, "SELECT count(*) FROM media") == "3\n"; }, 30000))
        << sqlite(library, "SELECT filename FROM media");
    deviceBus.disconnect();
    int status = quit(&m_pid, "mediafolder");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    status = quit(&m_mediaPid, "media");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app-desktop/mediafolderservice/media_folder.h"
#include "folder_test_support.h"
#include "testsupport/analytics/recording_analytics.h"

using mftest::sqlite;

namespace {

// The folder logic in this process on a real broker, with a fake media
// service that has announced itself and a recording analytics interface.
class MediaFolderLogic : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_broker.running());
        ASSERT_TRUE(m_media.connected());
        m_media.announceReady();
        m_mounts.setUuid("AAAA-0001", 8, 17);
        m_card = m_mounts.makeFolder("card");
        m_mounts.setMounts({{8, 17, m_card}});
        restart();
        ASSERT_EQ(m_bus.connect(), 0);
    }
    // Clients join a connection before it connects, as in the service.
    void restart(const std::function<void()>& whileStopped = {}) {
        const bool connected = m_bus.isConnected();
        if (connected) m_bus.disconnect();
        m_folders.reset();
        if (whileStopped) whileStopped();
        MediaFolderOptions options;
        options.databasePath = m_db;
        options.mounts = m_mounts.factory();
        options.analytics = &m_analytics;
        m_folders = std::make_unique<MediaFolder_Win>(&m_bus, std::move(options));
        if (connected) {
            ASSERT_EQ(m_bus.connect(), 0);
        }
    }
    void TearDown() override {
        m_folders.reset();
        m_bus.disconnect();
    }
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const WatchInfo& w : m_folders->WatchPaths()) out.push_back(w.path);
        return out;
    }
    int referenceOf(const std::string& path) {
        for (const WatchInfo& w : m_folders->WatchPaths())
            if (w.path == path) return w.reference;
        return -1;
    }

    kztest::MosquittoBroker m_broker;
    mftest::FakeMediaService m_media{m_broker.port()};
    mftest::SyntheticMounts m_mounts;
    kztest::TempDir m_dir;
    std::string m_db = m_dir.file("MediaFolders.db");
    std::string m_card;
    kztest::RecordingAnalytics m_analytics;
    KXMsgBus m_bus{"mediafolder", "127.0.0.1", m_broker.port()};
    std::unique_ptr<MediaFolder_Win> m_folders;
};

TEST_F(MediaFolderLogic, AddWatchRefusesWhatItCannotStoreAndReportsWhy) {
    const std::string dcim = m_mounts.makeFolder("card/DCIM");
    EXPECT_EQ(m_folders->AddWatch(makeFileURI("DCIM")), -1);
    EXPECT_EQ(m_analytics.take(), (std::vector<std::string>{"media_library|add_folder_start|sid1|drive_type=boot",
                                                            "media_library|add_folder_error|sid1|error_text=invalid path"}));

    ASSERT_EQ(m_folders->AddWatch(makeFileURI(dcim)), 0);
    std::vector<std::string> added = m_analytics.take();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].rfind("media_library|add_folder_start|sid2|", 0), 0u) << added[0];
    EXPECT_EQ(added[1].rfind("media_library|add_folder_finish|sid2|", 0), 0u) << added[1];

    ASSERT_EQ(symlink(dcim.c_str(), m_dir.file("link").c_str()), 0);
    for (const std::string& again : {dcim, dcim + "/", m_card + "/x/../DCIM", m_dir.file("link")})
        EXPECT_EQ(m_folders->AddWatch(makeFileURI(again)), -1) << again;
    EXPECT_EQ(m_analytics.take(), std::vector<std::string>{}) << "a folder watched already is no error";
    EXPECT_EQ(paths(), std::vector<std::string>{dcim});

    // The database refuses the insert: the code goes to analytics, the list stays.
    sqlite(m_db, "CREATE TRIGGER refuse BEFORE INSERT ON tblMediaFolders BEGIN SELECT RAISE(ABORT, 'no'); END;");
    EXPECT_EQ(m_folders->AddWatch(makeFileURI(m_mounts.makeFolder("card/Clips"))), -1);
    added = m_analytics.take();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[1], "media_library|add_folder_error|sid7|error_text=13016");
    EXPECT_EQ(paths(), std::vector<std::string>{dcim});

    // No place the user keeps no media in: the whole disk, a system folder, one not there.
    sqlite(m_db, "DROP TRIGGER refuse;");
    for (const std::string& place : {std::string("/"), std::string("/etc"), std::string("/dev/shm"), m_dir.file("missing")}) {
        EXPECT_EQ(m_folders->AddWatch(makeFileURI(place)), -1) << place;
        added = m_analytics.take();
        ASSERT_EQ(added.size(), 2u) << place;
        EXPECT_EQ(added[1].substr(added[1].rfind('|')), "|error_text=invalid path") << place;
    }
    EXPECT_EQ(paths(), std::vector<std::string>{dcim});
    EXPECT_EQ(sqlite(m_db, "SELECT MediaFolderPath FROM tblMediaFolders"), dcim + "\n");
}

// The row goes first: a refused delete keeps the folder, also in the list
// and for the next start; only a removed folder has the library emptied.
TEST_F(MediaFolderLogic, RemoveWatchKeepsTheFolderWhenItsRowStays) {
    const std::string dcim = m_mounts.makeFolder("card/DCIM");
    ASSERT_EQ(m_folders->AddWatch(makeFileURI(dcim)), 0);
    const int reference = referenceOf(dcim);
    m_analytics.take();

    EXPECT_EQ(m_folders->RemoveWatch(reference + 7), -1);
    EXPECT_EQ(m_analytics.take(), std::vector<std::string>{"media_library|remove_folder_error|sid2|"});

    sqlite(m_db, "CREATE TRIGGER keep BEFORE DELETE ON tblMediaFolders BEGIN SELECT RAISE(ABORT, 'no'); END;");
    EXPECT_EQ(m_folders->RemoveWatch(reference), -1);
    std::vector<std::string> steps = m_analytics.take();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1], "media_library|remove_folder_error|sid3|");
    EXPECT_EQ(paths(), std::vector<std::string>{dcim});
    EXPECT_EQ(sqlite(m_db, "SELECT MediaFolderPath FROM tblMediaFolders"), dcim + "\n");

    sqlite(m_db, "DROP TRIGGER keep;");
    EXPECT_EQ(m_folders->RemoveWatch(reference), 0);
    EXPECT_EQ(m_analytics.take().back(), "media_library|remove_folder_finish|sid4|");
    EXPECT_EQ(paths(), std::vector<std::string>{});
    EXPECT_EQ(m_media.waitForCount(1), std::vector<std::string>{"remove " + dcim});
    EXPECT_EQ(m_folders->AddWatch(makeFileURI(dcim)), 0) << "the tracker let the folder go too";
}

// A card that comes back at a root where its folder is watched already: the
// move is refused by the database, so the folder keeps its path everywhere.
TEST_F(MediaFolderLogic, MoveOntoAWatchedPathIsNotApplied) {
    const std::string dcim = m_mounts.makeFolder("card/DCIM");
    const std::string other = m_mounts.makeFolder("other/DCIM");
    const std::string spare = m_mounts.makeFolder("spare");
    for (const std::string& path : {dcim, other, spare}) ASSERT_EQ(m_folders->AddWatch(makeFileURI(path)), 0);
    restart([&] {
        std::filesystem::rename(m_card, m_mounts.base() + "/gone");
        m_mounts.setMounts({{8, 17, m_mounts.base() + "/other"}});
    });
    EXPECT_EQ(paths(), (std::vector<std::string>{spare, other, dcim}));
    ASSERT_EQ(m_folders->RemoveWatch(referenceOf(spare)), 0);
    EXPECT_EQ(m_media.waitForCount(1), std::vector<std::string>{"remove " + spare}) << "no move went out before it";
    EXPECT_EQ(sqlite(m_db, "SELECT MediaFolderPath FROM tblMediaFolders ORDER BY ID"), dcim + "\n" + other + "\n");
}

}  // namespace

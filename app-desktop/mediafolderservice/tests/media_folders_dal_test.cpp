#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "app-desktop/mediafolderservice/media_folders_dal.h"
#include "folder_test_support.h"

using mftest::sqlite;
using namespace MediaFoldersCode;

namespace {

const char* const kFoldersSql =
    "CREATE TABLE [tblMediaFolders] (ID INTEGER PRIMARY KEY       AUTOINCREMENT,DriveKey INTEGER NOT NULL,MediaFolderPath "
    "TEXT                      NOT NULL UNIQUE)";
const char* const kDrivesSql =
    "CREATE TABLE [tblDrives] (ID INTEGER PRIMARY KEY       AUTOINCREMENT,Drive TEXT                      NOT NULL UNIQUE)";

class MediaFoldersDal : public ::testing::Test {
protected:
    void SetUp() override {
        m_mounts.setUuid("AAAA-0001", 8, 17);
        m_mounts.setUuid("BBBB-0002", 8, 33);
        m_cardA = m_mounts.makeFolder("cardA");
        m_cardB = m_mounts.makeFolder("cardB");
        m_mounts.setMounts({{8, 17, m_cardA}, {8, 33, m_cardB}, {0, 50, m_mounts.makeFolder("ram")}});
    }
    std::unique_ptr<KavexMediaFoldersDAL> open() {
        auto dal = std::make_unique<KavexMediaFoldersDAL>(m_mounts.options());
        EXPECT_EQ(dal->Initialize(m_db)->GetCode(), 0);
        return dal;
    }
    int add(KavexMediaFoldersDAL& dal, const std::string& path, WatchInfo* out = nullptr) {
        WatchInfo w;
        w.path = path;
        const int code = dal.AddMediaFolder(w)->GetCode();
        if (out) *out = w;
        return code;
    }
    std::vector<std::string> listed(KavexMediaFoldersDAL& dal) {
        std::vector<WatchInfo> list;
        EXPECT_EQ(dal.GetMediaFolders(list)->GetCode(), 0);
        std::vector<std::string> out;
        for (const WatchInfo& w : list) out.push_back(std::to_string(w.reference) + " " + w.path);
        return out;
    }
    mftest::SyntheticMounts m_mounts;
    kztest::TempDir m_dir;
    std::string m_db = m_dir.file("MediaFolders.db");
    std::string m_cardA, m_cardB;
};

TEST_F(MediaFoldersDal, NewFileHoldsTheTwoTablesAndTheirVersions) {
    open();
    EXPECT_EQ(sqlite(m_db, "SELECT SCHEMA_NAME || '=' || VERSION FROM tblDBVERSION WHERE SCHEMA_NAME IN "
                           "('Cleanup','MediaFolders') ORDER BY SCHEMA_NAME"),
              "Cleanup=3\nMediaFolders=2\n");
    EXPECT_EQ(sqlite(m_db, "SELECT sql FROM sqlite_master WHERE name = 'tblMediaFolders'"), std::string(kFoldersSql) + "\n");
    EXPECT_EQ(sqlite(m_db, "SELECT sql FROM sqlite_master WHERE name = 'tblDrives'"), std::string(kDrivesSql) + "\n");
}

TEST_F(MediaFoldersDal, OlderLayoutIsCleanedOnceAndRowsThenStay) {
    // An older layout: other columns, version rows under the names the clean-up drops.
    sqlite(m_db,
           "CREATE TABLE tblDBVERSION ([ID] INTEGER PRIMARY KEY AUTOINCREMENT,[SCHEMA_NAME] TEXT NOT NULL,[VERSION] INT NOT NULL);"
           "CREATE INDEX [DBVERSION_IDX] ON [tblDBVERSION] (SCHEMA_NAME);"
           "INSERT INTO tblDBVERSION (SCHEMA_NAME, VERSION) VALUES ('KavexSystem', 1), ('MediaFolders', 4), ('Drives', 2);"
           "CREATE TABLE tblMediaFolders (ID INTEGER PRIMARY KEY, Letter TEXT, Path TEXT);"
           "INSERT INTO tblMediaFolders VALUES (1, 'E', 'E:\\DCIM');"
           "CREATE TABLE tblDrives (ID INTEGER PRIMARY KEY, Letter TEXT);");
    {
        auto dal = open();
        EXPECT_EQ(listed(*dal), std::vector<std::string>{});
        EXPECT_EQ(add(*dal, m_cardA + "/DCIM"), 0);
    }
    EXPECT_EQ(sqlite(m_db, "SELECT SCHEMA_NAME || '=' || VERSION FROM tblDBVERSION ORDER BY SCHEMA_NAME"),
              "Cleanup=3\nKavexSystem=1\nMediaFolders=2\n");
    EXPECT_EQ(sqlite(m_db, "SELECT sql FROM sqlite_master WHERE name = 'tblMediaFolders'"), std::string(kFoldersSql) + "\n");
    auto again = open();
    EXPECT_EQ(listed(*again), std::vector<std::string>{"1 " + m_cardA + "/DCIM"}) << "cleaned only once";
}

TEST_F(MediaFoldersDal, FoldersShareTheirVolumeRowAndListHighestDriveFirst) {
    auto dal = open();
    EXPECT_EQ(listed(*dal), std::vector<std::string>{});
    WatchInfo first, again;
    EXPECT_EQ(add(*dal, m_cardA + "/DCIM", &first), 0);
    EXPECT_EQ(add(*dal, m_cardA + "/Clips"), 0);
    EXPECT_EQ(add(*dal, m_cardB + "/DCIM"), 0);
    EXPECT_EQ(add(*dal, m_mounts.base() + "/ram/x"), 0);
    EXPECT_EQ(add(*dal, m_cardA + "/DCIM", &again), kCannotWrite) << "stored already";
    EXPECT_EQ(again.reference, first.reference) << "the record still gets the stored row";
    EXPECT_EQ(add(*dal, ""), kEmptyPath);

    EXPECT_EQ(sqlite(m_db, "SELECT '[' || Drive || ']' FROM tblDrives ORDER BY ID"), "[AAAA-0001]\n[BBBB-0002]\n[]\n")
        << "one row per volume; no UUID is the empty text";
    EXPECT_EQ(listed(*dal), (std::vector<std::string>{"4 " + m_mounts.base() + "/ram/x", "3 " + m_cardB + "/DCIM",
                                                      "2 " + m_cardA + "/Clips", "1 " + m_cardA + "/DCIM"}));

    EXPECT_EQ(dal->DeleteMediaFolder(1)->GetCode(), 0);
    EXPECT_EQ(dal->DeleteMediaFolder(2)->GetCode(), 0);
    EXPECT_EQ(dal->DeleteMediaFolder(99)->GetCode(), 0) << "an unknown id is no failure";
    EXPECT_EQ(sqlite(m_db, "SELECT count(*) FROM tblDrives WHERE Drive = 'AAAA-0001'"), "1\n") << "the volume row stays";
    EXPECT_EQ(dal->UpdateMediaFolderPath("/nowhere", "/elsewhere")->GetCode(), 0);
}

TEST_F(MediaFoldersDal, MissingFolderIsFoundWhereItsVolumeIsMountedNow) {
    std::filesystem::create_directories(m_cardA + "/DCIM/100");
    {
        auto dal = open();
        ASSERT_EQ(add(*dal, m_cardA + "/DCIM/100"), 0);
        ASSERT_EQ(add(*dal, m_cardA), 0);
        ASSERT_EQ(add(*dal, m_cardB + "/Gone"), 0);
    }
    // The card comes back at another root; the folder left on card B was deleted.
    const std::string moved = m_mounts.base() + "/cardA1";
    std::filesystem::rename(m_cardA, moved);
    m_mounts.setMounts({{8, 17, moved}, {8, 33, m_cardB}});

    auto dal = open();
    std::vector<WatchInfo> list;
    ASSERT_EQ(dal->GetMediaFolders(list)->GetCode(), 0);
    std::string from, to;
    dal->GetRemappedDriveLetter(m_cardA + "/DCIM/100", &from, &to);
    EXPECT_EQ(from + " -> " + to, m_cardA + " -> " + moved);
    dal->GetRemappedDriveLetter(m_cardA, &from, &to);
    EXPECT_EQ(from + " -> " + to, m_cardA + " -> " + moved) << "the volume's own root";
    dal->GetRemappedDriveLetter(m_cardB + "/Gone", &from, &to);
    EXPECT_EQ(from + to, "") << "its volume is still where it was";
    dal->GetRemappedDriveLetter(m_cardA + "1/x", &from, &to);
    EXPECT_EQ(from + to, "") << "roots compare by whole components";
}

TEST_F(MediaFoldersDal, UninitialisedDatabaseAnswersNotInitialisedWithoutLookingAtVolumes) {
    kztest::writeFile(m_db, "");  // a file where its folder should be
    std::atomic<int> lookups{0};
    MountEventOptions options = m_mounts.options();
    options.uuid = [&lookups](unsigned, unsigned) {
        ++lookups;
        return std::string("X");
    };
    KavexMediaFoldersDAL dal(std::move(options));
    EXPECT_EQ(dal.Initialize(m_db + "/MediaFolders.db")->GetCode(), kCannotOpen);
    WatchInfo w;
    w.path = m_cardA;
    EXPECT_EQ(dal.AddMediaFolder(w)->GetCode(), kNotInitialized);
    std::vector<WatchInfo> list;
    EXPECT_EQ(dal.GetMediaFolders(list)->GetCode(), kNotInitialized);
    EXPECT_EQ(dal.DeleteMediaFolder(1)->GetCode(), kNotInitialized);
    EXPECT_EQ(lookups.load(), 0);
}

TEST(MediaFoldersDalOnThisComputer, RootVolumeIdMatchesFindmnt) {
    if (!kztest::haveProgram("findmnt")) GTEST_SKIP() << "findmnt missing";
    KavexMediaFoldersDAL dal;
    std::string serial = "unset";
    ASSERT_EQ(dal.GetVolumeSerialNumber("/", serial)->GetCode(), 0);
    kztest::CommandResult r = kztest::runCommand({"findmnt", "-n", "-o", "UUID", "/"});
    std::string expected = r.output;
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == ' ')) expected.pop_back();
    EXPECT_EQ(serial, expected);
}

}  // namespace

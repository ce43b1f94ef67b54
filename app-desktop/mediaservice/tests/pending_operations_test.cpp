#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "media_db_fixture.h"

namespace mediatest {
namespace {

class PendingOps : public MediaDb {
protected:
    void SetUp() override {
        MediaDb::SetUp();
        // A parent with two children, each with derivatives; a loner; rows with empty keys.
        addWith("p", "/m/p.mp4", "", {"/c/p.jpg"});
        addWith("c2", "/m/c2.mp4", "p", {"/c/c2.jpg"});
        addWith("c1", "/m/c1.mp4", "p", {"/c/c1b.jpg", "/c/c1a.jpg"});
        addWith("solo", "/m/solo.mp4", "", {});
        addWith("", "/m/nozemi.mp4", "", {"/c/nozemi.jpg"});
    }
    void addWith(const std::string& zemi, const std::string& file, const std::string& parent,
                 const std::vector<std::string>& thumbs) {
        KXSerializableMedia m = media(zemi, file, "video", "2016-05-04T10:00:00", parent);
        for (const auto& t : thumbs) m.thumbnails.edit().push_back(thumb(t, 0));
        ASSERT_EQ(0, db->AddMedia(m)) << file;
    }
    std::string pending() { return sql("SELECT data, web_delete FROM media_operations ORDER BY id"); }
};

TEST_F(PendingOps, GroupFilesAreRecordedInOrder) {
    const char* groupRows =
        "/m/c1.mp4|1\n/m/c2.mp4|1\n/m/p.mp4|1\n/c/c1a.jpg|1\n/c/c1b.jpg|1\n/c/c2.jpg|1\n/c/p.jpg|1\n";
    struct Case {
        const char* zemi;
        bool web;
        std::string expected;
    } cases[] = {
        {"p", true, groupRows},   // a parent: itself and its children
        {"c2", true, groupRows},  // a child: its parent and siblings
        {"solo", false, "/m/solo.mp4|0\n"},
        {"unknown", false, ""},
        {"", false, ""},  // an empty zemi never selects rows
    };
    for (const Case& c : cases) {
        sql("DELETE FROM media_operations");
        EXPECT_EQ(0, db->CreatePendingDeletionListForZemi(c.zemi, c.web)) << c.zemi;
        EXPECT_EQ(c.expected, pending()) << c.zemi;
    }
}

// The group's derivative, Lumitag and media rows go; its collection
// memberships and upload rows stay, and the collection skips the gone member.
TEST_F(PendingOps, GroupDeleteRemovesTheGroupsLibraryRows) {
    int64_t coll = 0;
    ASSERT_EQ(0, db->CreateCollection("c", coll));
    KXSerializableMedia child;
    ASSERT_EQ(0, db->GetMediaByZemiOrFilename("c1", child));
    ASSERT_EQ(0, db->AddMediaToCollection(coll, child.localId.get()));
    ASSERT_EQ(0, db->AddLumitag("c1", 10));
    sql("INSERT INTO media_uploaded VALUES (" + std::to_string(child.localId.get()) + ", 'u', '8')");

    EXPECT_EQ(0, db->DeleteMediaGroupForZemi(""));
    EXPECT_EQ(0, db->DeleteMediaGroupForZemi("unknown"));
    EXPECT_EQ("5\n", sql("SELECT count(*) FROM media"));

    ASSERT_EQ(0, db->DeleteMediaGroupWithPendingFiles("c1", false));
    EXPECT_EQ("\nsolo\n", sql("SELECT zemi FROM media ORDER BY zemi"));
    EXPECT_EQ("/c/nozemi.jpg\n", sql("SELECT path FROM media_derivatives"));
    EXPECT_EQ("0|1|1\n", sql("SELECT (SELECT count(*) FROM media_lumitags), (SELECT count(*) FROM media_collection), "
                             "(SELECT count(*) FROM media_uploaded)"));
    EXPECT_EQ("7\n", sql("SELECT count(*) FROM media_operations"));
    std::vector<KXSerializableMedia> members;
    EXPECT_EQ(0, db->GetCollectionMedia(coll, members));
    EXPECT_TRUE(members.empty());
}

TEST_F(PendingOps, ReadingAndDroppingRows) {
    std::vector<KavexDatabase::KXMediaOperation> ops;
    ASSERT_EQ(0, db->GetAllPendingMediaOperations(ops));
    EXPECT_TRUE(ops.empty());
    ASSERT_EQ(0, db->CreatePendingDeletionListForZemi("p", true));
    sql("INSERT INTO media_operations (operation, data) VALUES (1, NULL)");
    ASSERT_EQ(0, db->GetAllPendingMediaOperations(ops));
    ASSERT_EQ(8u, ops.size());
    EXPECT_EQ(1, ops[0].id);
    EXPECT_EQ("/m/c1.mp4", ops[0].data);
    EXPECT_EQ(1, ops[0].operation);
    EXPECT_TRUE(ops[0].webDelete);
    EXPECT_EQ("", ops[7].data);
    EXPECT_FALSE(ops[7].webDelete);

    KXDBCommand del = db->CreateDeletePendingMediaOperationCommand();
    for (int64_t id : {1, 3, 42}) EXPECT_EQ(0, db->DeletePendingMediaOperation(del, id));
    EXPECT_EQ(0, db->DeletePendingMediaOperationsRange(5, 5));
    EXPECT_EQ(0, db->DeletePendingMediaOperationsRange(100, 200));
    EXPECT_EQ("2\n4\n6\n7\n8\n", sql("SELECT id FROM media_operations ORDER BY id"));
    EXPECT_EQ(-1, db->DeletePendingMediaOperation(nullptr, 2));
}

TEST_F(PendingOps, FailedCommitRollsBackAndReportsIt) {
    // Another connection holds the write lock (a reader alone no longer stops a
    // commit under the write-ahead log): the operation fails and leaves nothing.
    sqlite3* other = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &other));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    sqlite3_busy_timeout(db->handle(), 0);
    EXPECT_EQ(-1, db->DeleteMediaGroupWithPendingFiles("p", true));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ("5|0\n", sql("SELECT count(*), (SELECT count(*) FROM media_operations) FROM media"));
    // The connection is usable again: nothing was left open.
    EXPECT_EQ(0, db->DeleteMediaGroupWithPendingFiles("p", true));
    EXPECT_EQ("2|7\n", sql("SELECT count(*), (SELECT count(*) FROM media_operations) FROM media"));
}

// The process dies between recording the files and removing the library rows:
// on reopen both are in the file or neither is.
TEST_F(PendingOps, KilledMidDeletionLeavesBothOrNeither) {
    const std::string before = sql("SELECT count(*) FROM media");
    for (bool kill : {true, false}) {
        db.reset();
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            KXMediaServiceDatabase victim(path);
            if (kill)
                victim.SetFaultHook([](const char* point) {
                    if (std::string(point) == "pending-rows-written") ::kill(getpid(), SIGKILL);
                });
            int rc = victim.DeleteMediaGroupWithPendingFiles("p", true);
            _exit(rc == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        reopen();
        EXPECT_EQ("ok\n", sql("PRAGMA integrity_check"));
        if (kill) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(before, sql("SELECT count(*) FROM media"));
            EXPECT_EQ("0\n", sql("SELECT count(*) FROM media_operations"));
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ("\nsolo\n", sql("SELECT zemi FROM media ORDER BY zemi"));
            EXPECT_EQ("7\n", sql("SELECT count(*) FROM media_operations"));
        }
    }
}

// The service killed in the middle of adding media leaves no hot journal: a
// read-only look at the library (before the service runs again) opens and
// sees the rows committed.
TEST_F(PendingOps, ReadOnlyOpenAfterTheServiceWasKilledMidAdd) {
    const std::string before = sql("SELECT count(*) FROM media");
    db.reset();
    ASSERT_TRUE(kztest::killChildAfter([&] {
        // Left open for the kill: closing it would roll the add back.
        auto* victim = new KXMediaServiceDatabase(path);
        // A small page cache, so the add's pages reach the file before the kill as a big add's do.
        victim->ExecuteQuery("PRAGMA cache_size = 10");
        victim->ExecuteQuery("BEGIN");
        for (int i = 0; i < 3000; ++i) {
            KXSerializableMedia m = media("add" + std::to_string(i), "/m/add" + std::to_string(i) + ".mp4");
            victim->AddMedia(m);
        }
    }));
    // No hot journal is left for a reader to stumble on.
    EXPECT_NE(0, access((path + "-journal").c_str(), F_OK));
    sqlite3* reader = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr));
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(reader, "SELECT count(*) FROM media", -1, &count, nullptr))
        << sqlite3_errmsg(reader);
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(count)) << sqlite3_errmsg(reader);
    EXPECT_EQ(before, std::to_string(sqlite3_column_int(count, 0)) + "\n");
    sqlite3_finalize(count);
    sqlite3_close(reader);
    reopen();
    EXPECT_EQ("ok\n", sql("PRAGMA integrity_check"));
}

}  // namespace
}  // namespace mediatest

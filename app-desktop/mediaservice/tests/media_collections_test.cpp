/*
 * Exercises collections, their members and per-user upload statuses against the database object of
 * the MediaDb fixture. The calls under test go through db, while sql() works on the same tables
 * directly, both to stage states and to read back what was stored. Its result is text, with
 * columns split by a bar and a newline after the row, which is why expected strings look like
 * "0|1\n". Tests run their steps in sequence on one database, so later expectations build on rows
 * left by earlier ones.
 */
#include <regex>

#include "media_db_fixture.h"

namespace mediatest {
namespace {

TEST_F(MediaDb, CollectionsCreateRenameAndDelete) {
    // dup starts at 0, so finding -1 in it later shows that a refused create overwrites the
    // caller's id as well.
    int64_t trip = 0, other = 0, dup = 0;
    ASSERT_EQ(0, db->CreateCollection("Trip", trip));
    ASSERT_EQ(0, db->CreateCollection("trip", other));  // names compare exactly
    EXPECT_NE(trip, other);
    EXPECT_EQ(-1, db->CreateCollection("Trip", dup));
    EXPECT_EQ(-1, dup);
    // The date comparison comes back as 1 when both are equal, and the pattern has to match the
    // whole output, so exactly one row may carry this name.
    std::string row = sql("SELECT collection_guid, creation_date = modified_date FROM collections WHERE name='Trip'");
    EXPECT_TRUE(std::regex_match(row, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\|1\n")))
        << row;
    EXPECT_EQ(trip, db->GetCollectionIdByName("Trip"));
    EXPECT_EQ(-1, db->GetCollectionIdByName("none"));

    EXPECT_EQ(-3, db->RenameCollection(999, "x"));
    ASSERT_EQ(0, db->RenameCollection(other, "Trip"));  // no uniqueness test on rename
    // Two collections now share the name, and the lookup still answers the one created first.
    EXPECT_EQ(trip, db->GetCollectionIdByName("Trip"));
    std::vector<KXMessageBus::KXSerializableCollection> all;
    ASSERT_EQ(0, db->GetCollections(all));
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ("Trip", all[1].name.get());
    EXPECT_EQ(other, all[1].localId.get());

    int64_t a = add(media("a", "/m/a.mp4"));
    ASSERT_EQ(0, db->AddMediaToCollection(trip, a));
    ASSERT_EQ(0, db->DeleteCollection(trip));
    // No membership is left behind by the deleted collection, and the one that remains is the
    // renamed one.
    EXPECT_EQ("0|1\n", sql("SELECT (SELECT count(*) FROM media_collection), (SELECT count(*) FROM collections)"));
}

TEST_F(MediaDb, MembershipChangesTouchModifiedDate) {
    int64_t c = 0;
    ASSERT_EQ(0, db->CreateCollection("c", c));
    int64_t a = add(media("a", "/m/a.mp4"));
    int64_t b = add(media("b", "/m/b.mp4"));
    // A text that no real date equals shows a touch at once, without waiting for the clock to move
    // on.
    auto stamp = [&](const char* value) { sql(std::string("UPDATE collections SET modified_date='") + value + "'"); };
    auto modified = [&] { return sql("SELECT modified_date FROM collections"); };

    // The steps depend on their order: the second add fails only because the first one succeeded.
    // Removing a non-member still answers 0 and moves the date; only the refused add leaves it
    // alone.
    struct Step {
        const char* name;
        std::function<int()> op;
        int result;
        bool touches;
    } steps[] = {
        {"add", [&] { return db->AddMediaToCollection(c, a); }, 0, true},
        {"add again", [&] { return db->AddMediaToCollection(c, a); }, -1, false},
        {"add second", [&] { return db->AddMediaToCollection(c, b); }, 0, true},
        {"remove non-member", [&] { return db->DeleteMediaFromCollection(c, 12345); }, 0, true},
        {"remove member", [&] { return db->DeleteMediaFromCollection(c, b); }, 0, true},
        {"rename", [&] { return db->RenameCollection(c, "renamed"); }, 0, true},
        {"clear", [&] { return db->ClearCollection(c); }, 0, true},
    };
    for (const Step& s : steps) {
        stamp("old");
        EXPECT_EQ(s.result, s.op()) << s.name;
        EXPECT_EQ(s.touches, modified() != "old\n") << s.name;
    }
    // The first item was still a member before the clear step, so an empty table shows that
    // clearing removed it.
    EXPECT_EQ("0\n", sql("SELECT count(*) FROM media_collection"));
}

TEST_F(MediaDb, CollectionMediaSkipsDeletedMembers) {
    int64_t c = 0;
    ASSERT_EQ(0, db->CreateCollection("c", c));
    int64_t ids[3];
    for (int i = 0; i < 3; ++i) {
        ids[i] = add(media("z" + std::to_string(i), "/m/" + std::to_string(i)));
        ASSERT_EQ(0, db->AddMediaToCollection(c, ids[i]));
    }
    sql("DELETE FROM media WHERE media_id=" + std::to_string(ids[1]));  // a member whose row is gone
    std::vector<KXSerializableMedia> out;
    ASSERT_EQ(0, db->GetCollectionMedia(c, out));
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ("z0", out[0].zemi.get());
    EXPECT_EQ("z2", out[1].zemi.get());
}

// A refused insert or a check that does not finish answers -1, not the database's code.
TEST_F(MediaDb, RefusedCollectionWritesAnswerMinusOne) {
    int64_t kept = -1;
    ASSERT_EQ(0, db->CreateCollection("kept", kept));
    const int64_t a = add(media("z1", "/m/a.mp4"));
    // The triggers come after the collection and media item are set up, so only the inserts below
    // are aborted.
    sql("CREATE TRIGGER no_collections BEFORE INSERT ON collections BEGIN SELECT RAISE(ABORT, 'refused'); END;"
        "CREATE TRIGGER no_members BEFORE INSERT ON media_collection BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    int64_t id = 0;
    EXPECT_EQ(-1, db->CreateCollection("new", id));
    EXPECT_EQ(-1, id);
    EXPECT_EQ(-1, db->AddMediaToCollection(kept, a));
    EXPECT_EQ("1|0\n", sql("SELECT (SELECT count(*) FROM collections), (SELECT count(*) FROM media_collection)"));
}

TEST_F(MediaDb, UploadStatusTransitions) {
    // Statuses of one user: uploaded = bit 8 set and bit 1 clear.
    const int statuses[] = {8, 9, 10, 12, 2};
    int64_t ids[5];
    for (int i = 0; i < 5; ++i) {
        ids[i] = add(media("z" + std::to_string(statuses[i]), "https://cloud/" + std::to_string(statuses[i])));
        sql("INSERT INTO media_uploaded VALUES (" + std::to_string(ids[i]) + ", 'u', '" + std::to_string(statuses[i]) + "')");
    }
    std::vector<KXSerializableMedia> out;
    ASSERT_EQ(0, db->GetUploadedMediaForUser("u", out));
    std::string zemis;
    for (const auto& m : out) zemis += m.zemi.get() + " ";
    // 9 drops out because it has bit 1, and 2 because it lacks bit 8; bits 2 and 4 do not matter,
    // so 10 and 12 stay.
    EXPECT_EQ("z8 z10 z12 ", zemis);
    out.clear();
    // The quotes must remain part of the name: pasted into the query text, they would make its
    // condition true for other users' rows.
    ASSERT_EQ(0, db->GetUploadedMediaForUser("u' OR '1'='1", out));
    EXPECT_TRUE(out.empty());

    // group_concat joins all rows of the item, so an extra status row would show up as a comma
    // list.
    auto statusOf = [&](int64_t id) {
        return sql("SELECT group_concat(upload_status) FROM media_uploaded WHERE media_id=" + std::to_string(id));
    };
    // With a local path, SetFilename trades bit 8 for bit 2 and keeps the rest: 12 (8+4) becomes 6
    // (4+2), and 9 (8+1) becomes 3 (2+1). A web address, even with its scheme in capitals, leaves
    // 10 as it is. SetFilenameForCloudMedia turns 8 into 2 but does not change 12.
    struct Case {
        int status;
        bool cloudTie;           // SetFilenameForCloudMedia, else SetFilename
        const char* newName;
        const char* expected;
    } cases[] = {
        {8, true, "/m/local8.mp4", "2\n"},  {12, true, "/m/local12.mp4", "12\n"},
        {12, false, "/m/l12.mp4", "6\n"},   {9, false, "/m/l9.mp4", "3\n"},
        {2, false, "/m/l2.mp4", "2\n"},     {10, false, "HTTPS://cloud/x", "10\n"},
    };
    db->SetUserId("u");
    for (const Case& c : cases) {
        // Each case's status has to be listed in statuses, as this search ends only on a match.
        int i = 0;
        while (statuses[i] != c.status) ++i;
        // Status 12 is used by two cases on the same row, so it is set afresh each time.
        sql("UPDATE media_uploaded SET upload_status='" + std::to_string(c.status) + "' WHERE media_id=" +
            std::to_string(ids[i]));
        // Read after the reset, so the object starts from the case's status; the setters must then
        // update it along with the tables.
        KXSerializableMedia m;
        ASSERT_EQ(0, db->GetMediaById(ids[i], m));
        ASSERT_EQ(0, c.cloudTie ? db->SetFilenameForCloudMedia(m, c.newName) : db->SetFilename(m, c.newName));
        EXPECT_EQ(c.expected, statusOf(ids[i])) << c.status << " -> " << c.newName;
        EXPECT_EQ(c.newName, m.url.get());
        EXPECT_EQ(std::to_string(m.syncStatus.get()) + "\n", c.expected) << c.status;
        EXPECT_EQ(std::string(c.newName) + "\n", sql("SELECT filename FROM media WHERE media_id=" + std::to_string(ids[i])));
    }
}

}  // namespace
}  // namespace mediatest

/*
 * Runs the media database's list, paging, lookup, recent-media and folder-move calls against small
 * tables of rows and compares the answers with expected values written out by hand. The
 * MediaFilters fixture seeds six rows and one collection before its tests, and its list() turns a
 * query's answer into a string of row ids. The last two tests use the MediaDb fixture directly and
 * insert their own rows. Expected strings follow from the exact seed data, so changing a seeded
 * row means rechecking the case tables.
 */
#include "media_db_fixture.h"

namespace mediatest {
namespace {

// Rows are built so that near misses sit side by side: b's folder fits a_b%c only if _ and % act
// as wildcards, c's differs only in the case of one letter, d is a member of a's group, and e is
// in state 2, which the lists leave out.
class MediaFilters : public MediaDb {
protected:
    void SetUp() override {
        MediaDb::SetUp();
        struct Row {
            const char *zemi, *file, *type, *subtype, *created, *imported, *size, *camera, *parent;
            int state;
            const char* batch;
        } rows[] = {
            {"a", "/media/a_b%c/one.mp4", "video", "clip", "2016-05-01T10:00:00", "2016-06-01T08:00:00", "100", "HERO-X", "", 0, "b1"},
            {"b", "/media/aXbYc/two.mp4", "video", "edit", "2016-05-02T10:00:00", "2016-06-02T08:00:00", "200", "hero-y", "", 0, "b'1;"},
            {"c", "/Media/a_b%c/three.jpg", "photo", "", "2016-05-03T10:00:00", "2016-06-03T08:00:00", "300", "OTHER", "", 1, ""},
            {"d", "/media/a_b%c/sub/four.mp4", "video", "export", "2016-05-04T10:00:00", "2016-06-04T08:00:00", "5000000000", "HERO-X", "a", 0, ""},
            {"e", "/media/a_b%c/five.mp4", "video", "clip", "2016-05-05T10:00:00", "2016-06-05T08:00:00", "100", "HERO-X", "", 2, ""},
            {"f", "/media/x'; DROP TABLE media;--/six.mp4", "video", "clip", "2016-05-06T10:00:00", "2016-06-06T08:00:00", "100", "CAM", "", 0, ""},
        };
        for (const Row& r : rows) {
            KXSerializableMedia m = media(r.zemi, r.file, r.type, r.created, r.parent);
            m.subtype.set(r.subtype);
            m.size.set(r.size);
            m.cameraModel.set(r.camera);
            m.state.set(r.state);
            m.batchId.set(r.batch);
            // Row a alone gets a lumitag, which is why the lumitags case expects just "a".
            if (std::string(r.zemi) == "a") m.lumitagCount.set(1);
            add(m);
            // The import date is written with SQL once the row exists; run before add(), the
            // UPDATE would match nothing.
            sql(std::string("UPDATE media SET import_date='") + r.imported + "' WHERE zemi='" + r.zemi + "'");
        }
        ASSERT_EQ(0, db->CreateCollection("trip", collection));
        // Collection membership takes the local id, so the stored row is read back by its zemi
        // first.
        for (const char* z : {"a", "c"}) {
            KXSerializableMedia m;
            ASSERT_EQ(0, db->GetMediaByZemiOrFilename(z, m));
            ASSERT_EQ(0, db->AddMediaToCollection(collection, m.localId.get()));
        }
    }
    // Joins the one-letter ids in result order, so one comparison checks both which rows came back
    // and their order: "fcba" also means newest creation date first. EXPECT is used because ASSERT
    // returns without a value and cannot compile in a function returning a string.
    std::string list(const KXMsgMediaFilter& f) {
        std::vector<KXSerializableMedia> out;
        EXPECT_EQ(0, db->GetMediaList(f, out));
        std::string zemis;
        for (const auto& m : out) zemis += m.zemi.get();
        return zemis;
    }
    // Filled by CreateCollection in SetUp, so it is valid by the time the collection cases read
    // it.
    int64_t collection = 0;
};

// Runs a table of filters, each with the ids it must give. Where two conditions are set, both must
// hold: the collection has a and c, but only a's camera contains "x". In the subtype case "clip,",
// the part after the comma is an empty name, which adds c to f and a.
TEST_F(MediaFilters, EveryConditionSelectsExactlyItsRows) {
    using F = KXMsgMediaFilter;
    struct Case {
        const char* name;
        std::function<void(F&)> set;
        const char* expected;
    } cases[] = {
        {"no key: top-level rows in state 0 or 1, newest first", [](F&) {}, "fcba"},
        {"ignoreParent lists group members too", [](F& f) { f.ignoreParent.set(true); }, "fdcba"},
        {"lumitags", [](F& f) { f.lumitags.set(true); }, "a"},
        {"cameraModel is a case-insensitive part", [](F& f) { f.cameraModel.set("hero"); }, "ba"},
        {"cameraModel % is a wildcard", [](F& f) { f.cameraModel.set("%"); }, "fcba"},
        {"cameraModel _ is a wildcard", [](F& f) { f.cameraModel.set("hero_x"); }, "a"},
        {"creation range", [](F& f) { f.startCreationDate.set("2016-05-02T00:00:00"); f.endCreationDate.set("2016-05-03T23:59:59"); }, "cb"},
        {"creation start alone adds nothing", [](F& f) { f.startCreationDate.set("2016-05-03T00:00:00"); }, "fcba"},
        {"import range", [](F& f) { f.startImportDate.set("2016-06-01T00:00:00"); f.endImportDate.set("2016-06-02T08:00:00"); }, "ba"},
        {"size range", [](F& f) { f.sizeLow.set("150"); f.sizeHigh.set("400"); }, "cb"},
        {"size low 0 adds nothing", [](F& f) { f.sizeLow.set("0"); f.sizeHigh.set("150"); }, "fcba"},
        {"size above 2^32", [](F& f) { f.ignoreParent.set(true); f.sizeLow.set("4294967296"); f.sizeHigh.set("9999999999"); }, "d"},
        {"type", [](F& f) { f.type.set("photo"); }, "c"},
        {"type is bound, not spliced", [](F& f) { f.type.set("video' OR '1'='1"); }, ""},
        {"subtype list", [](F& f) { f.ignoreParent.set(true); f.subtype.set("export,edit,clip"); }, "fdba"},
        {"subtype with trailing comma selects empty subtype", [](F& f) { f.subtype.set("clip,"); }, "fca"},
        {"drivePath: _ and % are literal, case-sensitive", [](F& f) { f.ignoreParent.set(true); f.drivePath.set("/media/a_b%c"); }, "da"},
        {"drivePath with trailing separator", [](F& f) { f.ignoreParent.set(true); f.drivePath.set("/media/a_b%c/"); }, "da"},
        {"drivePath mixed case", [](F& f) { f.drivePath.set("/Media/a_b%c"); }, "c"},
        {"drivePath with quotes and semicolons", [](F& f) { f.drivePath.set("/media/x'; DROP TABLE media;--"); }, "f"},
        {"parentZemi", [](F& f) { f.parentZemi.set("a"); }, "d"},
        {"batchid with quote and semicolon", [](F& f) { f.batchId.set("b'1;"); }, "b"},
        {"collection", [&](F& f) { f.collectionId.set(static_cast<int32_t>(collection)); }, "ca"},
        {"collection and camera", [&](F& f) { f.collectionId.set(static_cast<int32_t>(collection)); f.cameraModel.set("x"); }, "a"},
    };
    for (const Case& c : cases) {
        // A new filter per case keeps one case's conditions out of the next.
        F f;
        c.set(f);
        EXPECT_EQ(c.expected, list(f)) << c.name;
    }
    // The quotes and semicolons passed as type, folder and batch id were treated as data, so all
    // six rows are still there.
    EXPECT_EQ("6\n", sql("SELECT count(*) FROM media"));
}

// Slices are taken from "fcba": offset 2 with limit 2 gives "ba", and offset 3 with limit 5 gives
// the one row left. A negative offset starts at the first row, and limit 0 returns the whole list
// whatever the offset.
TEST_F(MediaFilters, APageOfTheListIsItsSliceOfTheWholeOrder) {
    struct Case {
        int offset, limit;
        const char* expected;
    } cases[] = {
        {0, 2, "fc"}, {2, 2, "ba"}, {3, 5, "a"}, {4, 2, ""}, {-3, 1, "f"}, {1, 0, "fcba"},
    };
    for (const Case& c : cases) {
        KXMsgMediaFilter f;
        f.offset.set(c.offset);
        f.limit.set(c.limit);
        EXPECT_EQ(c.expected, list(f)) << c.offset << "+" << c.limit;
    }
    KXMsgMediaFilter members;
    members.ignoreParent.set(true);
    members.subtype.set("export,edit,clip");
    members.offset.set(1);
    members.limit.set(2);
    // Paging applies after the other conditions: the subtype list alone gives "fdba", and skipping
    // one row and taking two leaves "db".
    EXPECT_EQ("db", list(members));
}

// Group totals appear only in the grouped listing. Row a, the oldest and therefore last, reports 2
// although only d names it as parent, so the total includes a itself.
TEST_F(MediaFilters, IgnoreParentSkipsGroupTotals) {
    KXMsgMediaFilter f;
    f.ignoreParent.set(true);
    std::vector<KXSerializableMedia> out;
    ASSERT_EQ(0, db->GetMediaList(f, out));
    for (const auto& m : out) EXPECT_FALSE(m.childCount.isSet()) << m.zemi.get();
    out.clear();
    ASSERT_EQ(0, db->GetMediaList(KXMsgMediaFilter(), out));
    ASSERT_EQ("a", out.back().zemi.get());
    EXPECT_EQ(2, out.back().childCount.get());
}

TEST_F(MediaFilters, MediaByZemis) {
    std::vector<KXSerializableMedia> out;
    // An empty id list is refused with -1 and leaves the output empty.
    EXPECT_EQ(-1, db->GetMediaByZemis({}, out));
    EXPECT_TRUE(out.empty());
    // Unknown ids are skipped without an error, and the quoted one matches no row. The result
    // comes newest first, not in the order asked: a is requested before c but returned after it.
    ASSERT_EQ(0, db->GetMediaByZemis({"a", "c", "nope", "x' OR 1=1 --"}, out));
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ("c", out[0].zemi.get());
    EXPECT_EQ("a", out[1].zemi.get());
}

// The day is taken from the newest import date among rows that qualify. The cloud row has the
// latest time but is left out through its sync status of 8, and sameDayOlderMonth shows that the
// whole date counts, not just the day number.
TEST_F(MediaDb, RecentMediaIsTheNewestImportDate) {
    db->SetUserId("u");
    struct Row { const char *zemi, *imported; } rows[] = {
        {"n1", "2016-05-04T10:00:00"}, {"n2", "2016-05-04T09:00:00"}, {"n3", "2016-05-04T08:00:00"},
        {"cloud", "2016-05-04T11:00:00"}, {"sameDayOlderMonth", "2016-04-04T10:00:00"}, {"older", "2016-05-03T10:00:00"},
    };
    for (const Row& r : rows) {
        KXSerializableMedia m = media(r.zemi, std::string("/m/") + r.zemi);
        m.syncStatus.set(std::string(r.zemi) == "cloud" ? 8 : 0);
        add(m);
        sql(std::string("UPDATE media SET import_date='") + r.imported + "' WHERE zemi='" + r.zemi + "'");
    }
    // A limit of 0 leaves both paging fields unset, which asks for the whole day. Ids here have
    // several letters, so a space follows each one.
    auto recent = [&](int offset, int limit) {
        KXMsgMediaFilter f;
        if (limit) {
            f.offset.set(offset);
            f.limit.set(limit);
        }
        std::vector<KXSerializableMedia> out;
        EXPECT_EQ(0, db->GetRecentMedia(f, out));
        std::string zemis;
        for (const auto& m : out) zemis += m.zemi.get() + " ";
        return zemis;
    };
    EXPECT_EQ("n1 n2 n3 ", recent(0, 0));
    // Pages of that day alone: the cloud item counts in none, the older days in no page.
    EXPECT_EQ("n1 n2 ", recent(0, 2));
    EXPECT_EQ("n3 ", recent(2, 2));
    EXPECT_EQ("", recent(3, 2));
}

// A path moves only if the folder name ends at a separator, matches in case and belongs to a row
// not in state 2. Just the leading part changes: /media/old/sub/old/b.mp4 becomes
// /mnt/new/sub/old/b.mp4, with the inner "old" kept.
TEST_F(MediaDb, MovingAFolderReplacesOnlyItsPrefix) {
    struct Row { const char* file; int state; } rows[] = {
        {"/media/old/a.mp4", 0}, {"/media/old/sub/old/b.mp4", 1}, {"/media/older/c.mp4", 0},
        {"/media/Old/d.mp4", 0}, {"/media/old/e.mp4", 2}, {"/media/o_d/f.mp4", 0},
    };
    int i = 0;
    for (const Row& r : rows) {
        KXSerializableMedia m = media("z" + std::to_string(i++), r.file);
        m.state.set(r.state);
        add(m);
    }
    KXMsgMediaFilter f;
    f.drivePath.set("/media/old");
    f.ignoreParent.set(true);
    ASSERT_EQ(0, db->ReplaceFolderPath("/mnt/new", f));
    // Reading all names in insertion order also proves that the four other rows kept theirs.
    EXPECT_EQ("/mnt/new/a.mp4\n/mnt/new/sub/old/b.mp4\n/media/older/c.mp4\n/media/Old/d.mp4\n/media/old/e.mp4\n"
              "/media/o_d/f.mp4\n",
              sql("SELECT filename FROM media ORDER BY media_id"));
    EXPECT_EQ(-1, db->ReplaceFolderPath("/mnt/new", KXMsgMediaFilter()));  // no old folder: refused
}

}  // namespace
}  // namespace mediatest

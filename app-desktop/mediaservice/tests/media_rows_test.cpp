/*
 * Checks what the media database writes and reads for single items: their row, thumbnails and
 * copies, Lumitags, groups and upload status. Most tests make a library call and then look at the
 * raw rows with sql(), so an error made alike in writing and reading still shows. Derivatives,
 * upload rows and collections hang on media_id, Lumitags and parents on zemi, and several tests
 * turn on what becomes of them when a zemi changes or a row goes. The last two tests bring in a
 * second connection and a second thread to check locking and rollback.
 */
#include <thread>

#include "media_db_fixture.h"

namespace mediatest {
namespace {

// A record with every column's key set to a distinct value.
KXSerializableMedia fullRecord() {
    KXSerializableMedia m = media("zfull", "/m/full.mp4", "video", "2016:05:04 10:11:12");
    m.subtype.set("clip");
    m.size.set("6000000000");  // above 2^32
    m.cameraModel.set("CAM-7");
    m.height.set(1080);
    m.width.set(1920);
    // This is 2^32 + 1, which would come back as 1 if it passed through 32 bits anywhere.
    m.duration.set("4294967297");
    m.lumitagCount.set(2);
    m.state.set(1);
    m.activity.set("ski");
    // The quote would end an SQL text early if the title were pasted in unescaped; it has to come
    // back letter for letter.
    m.title.set("O'Brien; DROP TABLE media; --");
    m.location.set("Alps");
    m.equipment.set("helmet");
    m.rotation.set("90");
    m.batchId.set("b1");
    m.createdAt.set("2016-05-05T00:00:00Z");
    m.revisionNumber.set(3);
    m.cameraFirmwareVersion.set("1.2.3");
    m.cameraLensModel.set("wide");
    m.frameScale.set(1001);
    m.frameRate.set(30000);
    // The column holds the same 64 bits as the signed value -1, which the raw query below expects,
    // and reading turns it back into the full number.
    m.bitRate.set("18446744073709551615");  // u64 max survives the signed column
    int32_t v = 10;
    // The counter gives these sixteen keys the values 10 to 25, so two columns mixed up on the way
    // show as a difference.
    for (auto* k : {&m.photoType, &m.photoInterval, &m.exposureSeconds, &m.meteringMode, &m.mode3D, &m.clarisk,
                    &m.cameraRaw, &m.broadcastRange, &m.fieldOfView, &m.lowLight, &m.broadlens, &m.clariskSharpness,
                    &m.clariskNeutralColor, &m.clariskIsoLimit, &m.clariskEvCompensation, &m.clariskWhiteBalance})
        k->set(v++);
    m.latMin.set("1.5");
    m.latMax.set("2.5");
    m.lonMin.set("-3.5");
    m.lonMax.set("4.5");
    m.telemetryMetadata.set("{\"gps\":true}");
    m.codec.set("hevc");
    return m;
}

TEST_F(MediaDb, EveryColumnRoundTripsThroughTheRow) {
    KXSerializableMedia in = fullRecord();
    // The thumbnail without a url and the repeated 1000 are there to be dropped: two thumbnails
    // and two Lumitags are expected back.
    in.thumbnails.edit() = {thumb("/c/t0.jpg", 0), thumb("", 0.2), thumb("/c/t5.jpg", 0.5)};
    in.lumitags.edit() = {1000, 1000, 2000};
    ASSERT_EQ(0, db->AddMedia(in));
    // AddMedia fills in the import date on the caller's own record; 19 characters is the length of
    // a text such as 2016-05-04T10:11:12.
    EXPECT_EQ(19u, in.importDate.get().size());

    KXSerializableMedia out;
    ASSERT_EQ(0, db->GetMediaByZemiOrFilename("zfull", out));
    KXSerializableMedia expected = fullRecord();
    expected.creationDate.set("2016-05-04T10:11:12");
    // The id and the update time cannot be known beforehand, so they are taken from the result and
    // the comparison says nothing about them. The import date is different: it must equal the one
    // AddMedia gave the caller.
    expected.localId.set(out.localId.get());
    expected.importDate.set(in.importDate.get());
    expected.updatedAt.set(out.updatedAt.get());
    // An item without children counts as a group of one, and its total size is its own size.
    expected.childCount.set(1);
    expected.totalSize.set("6000000000");
    expected.hideMedia.set(false);
    expected.lumitags.edit() = {1000, 2000};
    expected.thumbnails.edit() = {thumb("/c/t0.jpg", 0), thumb("/c/t5.jpg", 0.5)};
    expected.thumbnail.set(thumb("/c/t5.jpg", 0.5));  // a video's primary thumbnail is the one at 0.5
    EXPECT_EQ(expected.toJson(), out.toJson());
    EXPECT_EQ('Z', out.updatedAt.get().back());

    // The file holds what the record said, read back independently.
    EXPECT_EQ("6000000000|4294967297|-1|2016-05-04T10:11:12|0|0|O'Brien; DROP TABLE media; --\n",
              sql("SELECT size, duration, bitrate, creation_date, managed_folder, watch_folder, title FROM media"));
    EXPECT_EQ("thumb|/c/t0.jpg|0|0.0|\nthumb|/c/t5.jpg|0|0.5|\n",
              sql("SELECT type, path, location_id, position, resolution FROM media_derivatives ORDER BY path"));
    EXPECT_EQ("zfull|1000\nzfull|2000\n", sql("SELECT * FROM media_lumitags ORDER BY lumitag"));
    EXPECT_EQ("2\n", sql("SELECT lumitag_tags FROM media"));  // the record's count, not recounted
    EXPECT_EQ("0\n", sql("SELECT count(*) FROM media_uploaded"));  // nobody signed in
}

TEST_F(MediaDb, AddMediaRefusesAKnownZemiAndWritesNothing) {
    add(media("z1", "/m/a.mp4"));
    KXSerializableMedia again = media("z1", "/m/b.mp4");
    EXPECT_EQ(-1, db->AddMedia(again));
    // The refusal comes before the record is touched, as the import date that a successful add
    // fills in is still unset.
    EXPECT_FALSE(again.importDate.isSet());
    EXPECT_EQ("/m/a.mp4\n", sql("SELECT filename FROM media"));
}

TEST_F(MediaDb, PrimaryThumbnailDependsOnMediaType) {
    for (const char* type : {"video", "photo"}) {
        KXSerializableMedia m = media(std::string("z") + type, std::string("/m/") + type, type);
        m.thumbnails.edit() = {thumb(std::string("/t/0") + type, 0), thumb(std::string("/t/5") + type, 0.5)};
        add(m);
        KXSerializableMedia out;
        ASSERT_EQ(0, db->GetMediaByZemiOrFilename(m.zemi.get(), out));
        // Both items have a picture at 0 and one at 0.5: the video must choose the latter as its
        // main one, the photo the former.
        EXPECT_EQ(std::string(type == std::string("video") ? "/t/5" : "/t/0") + type, out.thumbnail.get().url.get());
        EXPECT_EQ(2u, out.thumbnails.get().size());
    }
}

TEST_F(MediaDb, UpdateMediaWritesOnlySetKeysAndReplacesThumbnails) {
    KXSerializableMedia m = fullRecord();
    m.thumbnails.edit() = {thumb("/c/t0.jpg", 0)};
    int64_t id = add(m);
    KXSerializableMedia upd;
    // The update names the row by id and carries just a title and an empty thumbnail list;
    // activity, size and codec are not set and must keep their stored values.
    upd.localId.set(static_cast<int32_t>(id));
    upd.zemi.set("zfull");
    upd.title.set("new title");
    upd.thumbnails.edit();  // set but empty: the item ends without thumbnails
    ASSERT_EQ(0, db->UpdateMedia(upd));
    EXPECT_EQ('Z', upd.updatedAt.get().back());
    EXPECT_EQ("new title|ski|6000000000|hevc|0\n",
              sql("SELECT title, activity, size, codec, (SELECT count(*) FROM media_derivatives) FROM media"));

    // An update time that the caller sets is stored as given. Left unset, as in the first update,
    // it is filled in with a UTC time.
    upd.updatedAt.set("2020-01-01T00:00:00Z");
    upd.size.set("7");
    ASSERT_EQ(0, db->UpdateMedia(upd));
    EXPECT_EQ("7|2020-01-01T00:00:00Z\n", sql("SELECT size, updated_at FROM media"));

    // An id without a row changes no media row.
    KXSerializableMedia ghost;
    ghost.localId.set(999);
    ghost.zemi.set("zghost");
    EXPECT_EQ(0, db->UpdateMedia(ghost));
    EXPECT_EQ("zfull\n", sql("SELECT zemi FROM media"));
}

// Thumbnails and copies come from the same rows: each kind keeps the order
// its rows were added in, whatever lies between them, and other kinds are left out.
TEST_F(MediaDb, InterleavedDerivativesKeepTheirOrderPerKind) {
    int64_t id = add(media("zmix", "/m/mix.mp4"));
    KXSerializableMedia stored;
    ASSERT_EQ(0, db->GetMediaById(id, stored));
    // Thumbnails the item already had are skipped below, so only those added here are compared.
    const size_t thumbsBefore = stored.thumbnails.get().size();
    // The copies go in as c1, c2, c0, so a list sorted by name would differ from one in the order
    // of adding. The proxy belongs in neither list.
    for (const auto& d : std::vector<std::pair<const char*, const char*>>{
             {"/m/c1.mp4", "copy"}, {"/m/t1.jpg", "thumb"}, {"/m/p.mov", "proxy"}, {"/m/c2.mp4", "copy"},
             {"/m/t2.jpg", "thumb"}, {"/m/c0.mp4", "copy"}})
        ASSERT_EQ(0, db->AddCopyDerivative(stored, d.first, d.second)) << d.first;
    std::vector<KXSerializableMedia> listed;
    ASSERT_EQ(0, db->GetMediaByZemis({"zmix"}, listed));
    ASSERT_EQ(1u, listed.size());
    // The same checks run on both ways of reading, the list by zemi and the single item by id; the
    // lambda is called on the spot to supply the second record.
    for (const KXSerializableMedia& m : {listed[0], [&] {
             KXSerializableMedia one;
             EXPECT_EQ(0, db->GetMediaById(id, one));
             return one;
         }()}) {
        EXPECT_EQ((std::vector<std::string>{"/m/c1.mp4", "/m/c2.mp4", "/m/c0.mp4"}), m.alternateUrls.get());
        std::vector<std::string> thumbs;
        for (size_t i = thumbsBefore; i < m.thumbnails.get().size(); ++i) thumbs.push_back(m.thumbnails.get()[i].url.get());
        EXPECT_EQ((std::vector<std::string>{"/m/t1.jpg", "/m/t2.jpg"}), thumbs);
    }
}

TEST_F(MediaDb, UpdateMediaWithNewZemiKeepsACopyUnderTheOldOne) {
    int64_t id = add(media("zold", "/m/a.mp4"));
    KXSerializableMedia stored;
    ASSERT_EQ(0, db->GetMediaById(id, stored));
    ASSERT_EQ(0, db->AddCopyDerivative(stored, "/m/a.orig.mp4", "copy"));
    // A path already recorded as a copy of the item is refused with -1.
    EXPECT_EQ(-1, db->AddCopyDerivative(stored, "/m/a.orig.mp4", "copy"));
    EXPECT_EQ(0, db->AddCopyDerivative(stored, "/m/extra.jpg", "thumb"));
    EXPECT_EQ(0, db->AddCopyDerivative(stored, "/m/extra.jpg", "thumb"));  // thumbs are never refused
    KXSerializableMedia viaCopy;
    // The path of a copy finds the item it belongs to, not just the path on the item's own row.
    ASSERT_EQ(0, db->GetMediaByZemiOrFilename("/m/a.orig.mp4", viaCopy));
    EXPECT_EQ(id, viaCopy.localId.get());
    EXPECT_EQ(std::vector<std::string>{"/m/a.orig.mp4"}, viaCopy.alternateUrls.get());

    KXSerializableMedia rekey = media("znew", "/m/a.mp4");
    rekey.localId.set(static_cast<int32_t>(id));
    // Since a copy exists, the old row keeps zold and now points to /m/a.orig.mp4, while a new row
    // takes znew and /m/a.mp4. The copy has become an item's own file, so its derivative row is
    // gone.
    ASSERT_EQ(0, db->UpdateMedia(rekey));
    EXPECT_EQ("zold|/m/a.orig.mp4\nznew|/m/a.mp4\n", sql("SELECT zemi, filename FROM media ORDER BY media_id"));
    EXPECT_EQ("0\n", sql("SELECT count(*) FROM media_derivatives WHERE type='copy'"));

    // Without a copy the row itself takes the new zemi; its Lumitags stay under the old one.
    ASSERT_EQ(0, db->AddLumitag("znew", 5));
    KXSerializableMedia again;
    ASSERT_EQ(0, db->GetMediaByZemiOrFilename("znew", again));
    // The record was read from the znew row and carries its id, so the update changes that row's
    // zemi.
    again.zemi.set("zthird");
    ASSERT_EQ(0, db->UpdateMedia(again));
    EXPECT_EQ("zold\nzthird\n", sql("SELECT zemi FROM media ORDER BY media_id"));
    EXPECT_EQ("znew\n", sql("SELECT zemi FROM media_lumitags"));
    // -3 means that no item was found; an empty name gets the same answer as an unknown one.
    EXPECT_EQ(-3, db->GetMediaByZemiOrFilename("nothing", again));
    EXPECT_EQ(-3, db->GetMediaByZemiOrFilename("", again));
}

TEST_F(MediaDb, LumitagsKeepTheCountOnTheRow) {
    add(media("z1", "/m/a.mp4"));
    EXPECT_EQ(0, db->AddLumitag("z1", 1000));
    EXPECT_EQ(0, db->AddLumitag("z1", 1000));  // repeated: one row
    EXPECT_EQ(0, db->AddLumitag("z1", 2000));
    // The count on the row follows the distinct Lumitags: three calls, one of them a repeat, make
    // 2. The second column is 1 when the update time ends in Z.
    EXPECT_EQ("2|1\n", sql("SELECT lumitag_tags, updated_at LIKE '%Z' FROM media"));
    EXPECT_EQ(0, db->DeleteLumitag("z1", 1000));
    EXPECT_EQ("1\n", sql("SELECT lumitag_tags FROM media"));
    EXPECT_EQ(0, db->DeleteLumitagsForZemi("z1"));
    // Removing all Lumitags of an item must bring its count to 0 as well, or the row would promise
    // tags that are gone.
    EXPECT_EQ("0|1\n", sql("SELECT count(*), (SELECT lumitag_tags FROM media) FROM media_lumitags"));
}

TEST_F(MediaDb, GroupTotalsCountOnlyActiveChildren) {
    KXSerializableMedia parent = media("p", "/m/p.mp4");
    parent.size.set("100");
    add(parent);
    // Without children the parent itself is the whole group.
    EXPECT_EQ(1, db->GetGroupCount("p"));
    for (int i = 0; i < 3; ++i) {
        KXSerializableMedia child = media("c" + std::to_string(i), "/m/c" + std::to_string(i), "video",
                                          "2016-05-04T10:00:00", "p");
        child.size.set("10");
        // The third child gets state 1 and must count in neither total. That leaves the parent and
        // two children: a count of 3 and a size of 100 + 10 + 10 = 120.
        child.state.set(i == 2 ? 1 : 0);
        add(child);
    }
    EXPECT_EQ(3, db->GetGroupCount("p"));
    EXPECT_EQ(120, db->GetGroupTotalSize("p"));
    EXPECT_EQ(0, db->GetGroupTotalSize("unknown"));
    KXSerializableMedia out;
    ASSERT_EQ(0, db->GetMediaByZemiOrFilename("p", out));
    EXPECT_EQ(3, out.childCount.get());
    EXPECT_EQ("120", out.totalSize.get());
    // A count that cannot run still counts the item itself; the size sum says
    // it failed with QueryInt64's statuses: -4 for the kept statement that no
    // longer steps, -3 for one that does not prepare.
    sql("ALTER TABLE media RENAME TO media_moved");
    EXPECT_EQ(1, db->GetGroupCount("p"));
    // The statement was prepared by the calls above, while the table still had its name, so here
    // it fails only when stepped.
    EXPECT_EQ(-4, db->GetGroupTotalSize("p"));
    db->setStatementReuse(false);
    // With reuse off the query is prepared anew, and that already fails because the table is
    // missing.
    EXPECT_EQ(-3, db->GetGroupTotalSize("p"));
}

TEST_F(MediaDb, UploadRowsDecideSyncStatusAndHiding) {
    int64_t id = add(media("z1", "/m/a.mp4"));
    // Writes upload rows directly in SQL, so a test can give an item a status for users who are
    // not signed in.
    auto status = [&](const std::string& user, int s) {
        sql("INSERT INTO media_uploaded VALUES (" + std::to_string(id) + ", '" + user + "', '" + std::to_string(s) + "')");
    };
    status("alice", 2);
    status("bob", 8);  // uploaded by another user
    KXSerializableMedia out;
    ASSERT_EQ(0, db->GetMediaById(id, out));
    EXPECT_TRUE(out.hideMedia.get());  // nobody signed in, uploaded by someone

    db->SetUserId("carol");
    // A new record for each read, so that a key left over from the read before cannot pass for one
    // set by this read.
    out = KXSerializableMedia();
    ASSERT_EQ(0, db->GetMediaById(id, out));
    // Carol has no upload row of her own while others do, so the item is hidden from her and no
    // status is given.
    EXPECT_TRUE(out.hideMedia.get());
    EXPECT_FALSE(out.syncStatus.isSet());

    db->SetUserId("alice");
    out = KXSerializableMedia();
    ASSERT_EQ(0, db->GetMediaById(id, out));
    // A row of the user's own makes the item visible again and supplies the status, 2, whatever
    // bob's row says.
    EXPECT_FALSE(out.hideMedia.get());
    EXPECT_EQ(2, out.syncStatus.get());

    // A signed-in user's status is written on add and on update.
    KXSerializableMedia m = media("z2", "/m/b.mp4");
    m.syncStatus.set(4);
    int64_t id2 = add(m);
    m.localId.set(static_cast<int32_t>(id2));
    m.syncStatus.set(6);
    ASSERT_EQ(0, db->UpdateMedia(m));
    // Just one row is expected: the update replaces status 4 with 6 and adds no second row for the
    // same user.
    EXPECT_EQ("alice|6\n", sql("SELECT kavex_user_id, upload_status FROM media_uploaded WHERE media_id=" +
                              std::to_string(id2)));
}

// The item's row, memberships and derivatives go; of the upload rows only the
// signed-in user's own, and its Lumitag rows stay (they are keyed by zemi).
TEST_F(MediaDb, DeleteMediaByIdRemovesItsOwnRows) {
    struct Case {
        const char* user;
        const char* uploadsLeft;
    } cases[] = {
        {"", "alice|8\nbob|2\n"},
        {"alice", "bob|2\n"},
    };
    for (const Case& c : cases) {
        // Both cases share one database file. Derivatives and collection members are not cleared
        // here, so the second case also relies on the first delete having removed them.
        sql("DELETE FROM media; DELETE FROM media_lumitags; DELETE FROM media_uploaded; DELETE FROM collections;");
        db->SetUserId("");
        KXSerializableMedia m = media("z1", "/m/a.mp4");
        m.thumbnails.edit() = {thumb("/t/a.jpg", 0)};
        m.lumitags.edit() = {7};
        int64_t id = add(m);
        add(media("z2", "/m/b.mp4"));
        int64_t coll = 0;
        ASSERT_EQ(0, db->CreateCollection("trip", coll));
        ASSERT_EQ(0, db->AddMediaToCollection(coll, id));
        sql("INSERT INTO media_uploaded VALUES (" + std::to_string(id) + ", 'alice', '8'), (" + std::to_string(id) +
            ", 'bob', '2')");
        // The user signs in after the rows are in place, so the two cases differ only in who does
        // the delete.
        db->SetUserId(c.user);
        ASSERT_EQ(0, db->DeleteMediaById(id)) << c.user;
        EXPECT_EQ("z2\n", sql("SELECT zemi FROM media"));
        // The thumbnail and the collection membership are gone, but the Lumitag row is still
        // there.
        EXPECT_EQ("0|1|0\n", sql("SELECT (SELECT count(*) FROM media_derivatives), (SELECT count(*) FROM media_lumitags), "
                                 "(SELECT count(*) FROM media_collection)"));
        EXPECT_EQ(c.uploadsLeft, sql("SELECT kavex_user_id, upload_status FROM media_uploaded ORDER BY kavex_user_id"))
            << c.user;
        KXSerializableMedia gone;
        EXPECT_EQ(-3, db->GetMediaById(id, gone));
    }
}

TEST_F(MediaDb, UpdateMediaTypeStoresBoth) {
    int64_t id = add(media("z1", "/m/a.mp4"));
    KXSerializableMedia m;
    // The id is all the call needs to find the row; the new type is written back to the record
    // too.
    m.localId.set(static_cast<int32_t>(id));
    ASSERT_EQ(0, db->UpdateMediaType(m, "photo", "burst"));
    EXPECT_EQ("photo", m.mediaType.get());
    EXPECT_EQ("photo|burst\n", sql("SELECT type, subtype FROM media"));
}

TEST_F(MediaDb, FailedQueriesPassTheDatabaseCodeOn) {
    add(media("z1", "/m/a.mp4"));
    // Another connection holds the write lock: writes fail with SQLite's code and
    // nothing is answered as an empty success. With the write-ahead log a reader
    // never waits on the writer: the list still reads.
    sqlite3* other = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &other));
    // With a timeout of 0 a locked database fails at once instead of being tried again for a
    // while.
    sqlite3_busy_timeout(db->handle(), 0);
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr));
    KXSerializableMedia m = media("z2", "/m/b.mp4");
    // SQLite's own text goes to standard output, as ExecuteQuery prints it.
    testing::internal::CaptureStdout();
    // The mask keeps the primary code in the low byte, so an extended code passes too: 517,
    // SQLite's snapshot variant of busy, gives 517 & 0xff = 5, which is SQLITE_BUSY.
    EXPECT_EQ(SQLITE_BUSY, db->AddMedia(m) & 0xff);
    EXPECT_EQ("error: database is locked\n", testing::internal::GetCapturedStdout());
    std::vector<KXSerializableMedia> list;
    EXPECT_EQ(0, db->GetMediaList(KXMsgMediaFilter(), list));
    EXPECT_EQ(1u, list.size());
    EXPECT_EQ(SQLITE_BUSY, db->AddLumitag("z1", 3) & 0xff);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The same record goes in once the lock is released, so the failed attempt left nothing behind
    // that would make z2 count as known.
    EXPECT_EQ(0, db->AddMedia(m));
}

TEST_F(MediaDb, RolledBackOperationNeverTakesAnotherThreadsRows) {
    // All threads share one connection, so a savepoint rolled back by one
    // operation would also undo whatever another thread wrote meanwhile.
    db->ExecuteQuery("PRAGMA synchronous = OFF");  // durability is not what this test is about
    int64_t id = add(media("old", "/m/a.mp4"));
    add(media("taken", "/m/b.mp4"));
    KXSerializableMedia stored;
    ASSERT_EQ(0, db->GetMediaById(id, stored));
    // The copy is what makes UpdateMedia start writing before it finds the new zemi taken, so that
    // there is something to roll back.
    ASSERT_EQ(0, db->AddCopyDerivative(stored, "/m/a.orig.mp4", "copy"));
    std::thread rekeyer([&] {
        for (int i = 0; i < 300; ++i) {
            // Re-points the row to its copy, then finds the new zemi taken and rolls back.
            KXSerializableMedia m = media("taken", "/m/a.mp4");
            m.localId.set(static_cast<int32_t>(id));
            EXPECT_EQ(-1, db->UpdateMedia(m));
        }
    });
    // These adds run while the other thread rolls back again and again; any row lost to a foreign
    // rollback shows in the final count.
    for (int i = 0; i < 150; ++i) {
        KXSerializableMedia m = media("n" + std::to_string(i), "/m/n" + std::to_string(i));
        EXPECT_EQ(0, db->AddMedia(m));
    }
    // Both threads must be done before the rows are counted, and destroying a thread that was not
    // joined would end the program.
    rekeyer.join();
    // 152 rows are old, taken and the 150 added here. The old row's file name and its copy must be
    // as they were, which shows that all 300 attempts were undone completely.
    EXPECT_EQ("152|/m/a.mp4|1\n", sql("SELECT count(*), (SELECT filename FROM media WHERE zemi='old'), "
                                      "(SELECT count(*) FROM media_derivatives WHERE type='copy') FROM media"));
    EXPECT_EQ("ok\n", sql("PRAGMA integrity_check"));
}

}  // namespace
}  // namespace mediatest

/*
 * Drives the media service through adds, updates, date changes, derivatives and user switches, and
 * checks both the callbacks it sends and the rows it leaves in SQLite. Each fixture test starts
 * with a database in its own temporary folder and user u1 signed in. A recording callback object
 * turns every answer it overrides into one line of text, and the tests compare those lines, then
 * read the tables through the sqlite3 program. The checks follow each call directly, so they rely
 * on the answer having arrived and the rows being committed when the call returns. The URL helpers
 * are tested without a service.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app-desktop/mediaservice/media_service.h"
#include "app-desktop/mediaservice/media_urls.h"
#include "testsupport/testsupport.h"

using namespace KXMessageBus;
using namespace KXMessageBus::MediaService;

namespace {

// Events are flattened to text so that one comparison covers code, count and reason. An empty
// reason still leaves the separator, which is why expected strings such as "updated 0 1 " end in a
// space.
struct Updates : KXMediaServiceCallbackDummy {
    void onMediaAdded(int code, const Media& m, const std::string& debug) override {
        events.push_back("added " + std::to_string(code) + " " + debug);
        last = m;
    }
    void onMediaUpdatedWithReason(int code, const MediaList& m, const std::string& reason) override {
        events.push_back("updated " + std::to_string(code) + " " + std::to_string(m.size()) + " " + reason);
        updated = m;
    }
    void onMediaRemoved(int code, const Media& m) override {
        events.push_back("removed " + std::to_string(code) + " " + m.getZemi());
    }
    void onDerivativeResult(int code, const std::string& debug) override {
        events.push_back("derivative " + std::to_string(code) + " " + debug);
    }
    // Grows over the whole test, in order of arrival, so back() is the answer to the latest call
    // only if that call sent one.
    std::vector<std::string> events;
    Media last;
    MediaList updated;
};

// Runs in a separate process, so it sees only what the service has committed. Trailing newlines
// are cut but inner ones stay: two rows come back as "first\nsecond".
std::string sql(const std::string& db, const std::string& query) {
    std::string out = kztest::runCommand({"sqlite3", db, query}).output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class MediaUpdates : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from here before the service exists, and TearDown still runs, hence its
        // null check.
        if (!kztest::haveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
        // Dates in these tests carry no zone; a fixed one keeps any local-time conversion the same
        // on every machine.
        setenv("TZ", "UTC", 1);
        MediaServiceOptions options;
        options.databasePath = m_db;
        options.cacheFolder = m_dir.file("cache");
        // The same recorder is passed for both callback arguments, so all answers land in one
        // ordered list.
        m_service.reset(new KXMediaService(&m_answers, &m_answers, std::move(options)));
        m_service->SetCurrentUser("u1");
    }
    void TearDown() override {
        if (m_service) m_service->stop();
    }
    // Builds a valid item owned by u1, with both addresses derived from the zemi; tests then spoil
    // single fields of it.
    KXMsgAddCloudMediaReq cloud(const std::string& zemi, const std::string& date = "2015-01-01T10:00:00") {
        KXMsgAddCloudMediaReq r;
        r.setZemi(zemi);
        r.setPath("https://cloud.example/" + zemi + ".mp4");
        r.setThumbURL("https://cloud.example/" + zemi + ".jpg");
        r.setType("video");
        r.setCreationDate(date);
        r.setDuration("12");
        r.setSyncstatus(8);
        r.setKavexUserID("u1");
        return r;
    }
    kztest::TempDir m_dir;
    // Initialised from m_dir, so it must stay declared after it. Likewise m_service comes last, so
    // it is destroyed before the recorder it points to.
    std::string m_db = m_dir.file("media.db");
    Updates m_answers;
    std::unique_ptr<KXMediaService> m_service;
};

}  // namespace

TEST(MediaUrls, CredentialParametersAreStrippedIgnoringCase) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"https://h/a.mp4", "https://h/a.mp4"},
        {"https://h/a.mp4?Access_Token=s3cr3t", "https://h/a.mp4"},
        {"https://h/a.mp4?w=1&ACCESS_TOKEN=x&h=2", "https://h/a.mp4?w=1&h=2"},
        {"https://h/a.mp4?X-Amz-Signature=abc&X-Amz-Credential=k&v=3", "https://h/a.mp4?v=3"},
        {"https://h/cb#access_token=x&state=7", "https://h/cb#state=7"},
        {"https://h/a.mp4?tokenish=1", "https://h/a.mp4?tokenish=1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mediaurls::stripCredentialParams(c.in), c.out) << c.in;
        // A credential is expected exactly when stripping changes the address. The std::string
        // makes this compare text, not pointers.
        EXPECT_EQ(mediaurls::hasCredentialParams(c.in), std::string(c.in) != c.out) << c.in;
    }
    EXPECT_TRUE(mediaurls::isHttpUrl("HTTPS://h/x"));
    EXPECT_FALSE(mediaurls::isHttpUrl("file:///etc/passwd"));
    EXPECT_FALSE(mediaurls::isHttpUrl("/home/u/x.jpg"));
}

// Cloud items join the library only for the signed-in user; tokens never
// reach the rows and a non-web thumbnail address is refused.
TEST_F(MediaUpdates, CloudAddsFollowTheUserAndStoreNoCredentials) {
    // An item of another user is dropped without any callback, not even an error code.
    auto other = cloud("z-other");
    other.setKavexUserID("u2");
    m_service->AddCloudMedia(other);
    EXPECT_TRUE(m_answers.events.empty());

    auto mine = cloud("z1");
    // Three odd fields in one request: the add still succeeds with code 0, the address keeps only
    // v=2, and the refused thumbnail leaves no derivative row.
    mine.setPath("https://cloud.example/z1.mp4?Access_Token=s3cr3t&v=2");
    mine.setThumbURL("file:///etc/passwd");
    mine.setDuration("12s");
    m_service->AddCloudMedia(mine);
    ASSERT_EQ(m_answers.events.back(), "added 0 ");
    EXPECT_EQ(sql(m_db, "SELECT filename FROM media WHERE zemi='z1'"), "https://cloud.example/z1.mp4?v=2");
    EXPECT_EQ(sql(m_db, "SELECT count(*) FROM media_derivatives"), "0");
    EXPECT_EQ(sql(m_db, "SELECT count(*) FROM media WHERE zemi='z-other'"), "0");

    m_service->AddCloudMedia(cloud("z1"));
    EXPECT_EQ(m_answers.events.back(), "added 1 Media already existed in database");
    EXPECT_EQ(m_answers.last.getState(), 3);
    m_service->AddCloudMedia(cloud(""));
    EXPECT_EQ(m_answers.events.back(), "added 5 Zemi missing for cloud media add");
}

// Which "path" of a cloud update becomes the item's address, and its sync bits.
TEST_F(MediaUpdates, CloudUpdatesChooseTheAddressSafely) {
    m_service->AddCloudMedia(cloud("z1"));
    const std::string local = m_dir.file("z1.mp4");
    kztest::writeFile(local, "not really a movie");
    // The steps build on each other, so their order matters. A credential address leaves the old
    // one in place, a clean one replaces it, and a local file replaces that and turns sync 8 into
    // 9. After that a web address no longer displaces the file, and an explicit status of 4
    // replaces 9 outright instead of merging with it.
    const struct {
        std::string path;
        bool setSync;
        std::string url;
        int sync;
    } steps[] = {
        {"https://cloud.example/z1b.mp4?ACCESS_token=x", false, "https://cloud.example/z1.mp4", 8},
        {"https://cloud.example/z1b.mp4", false, "https://cloud.example/z1b.mp4", 8},
        {local, false, local, 9},
        {"HTTPS://cloud.example/z1c.mp4", false, local, 9},
        {local, true, local, 4},
    };
    for (const auto& s : steps) {
        KXMsgUpdateMediaReq r;  // an http path is routed to the cloud update
        r.setZemi("z1");
        r.setPath(s.path);
        if (s.setSync) r.setSyncstatus(4);
        if (mediaurls::startsWithNoCase(s.path, "http")) {
            m_service->UpdateMedia(r);
        } else {
            KXMsgUpdateCloudMediaReq c;
            // Assigns only the base part; fields that the cloud request adds keep their defaults.
            static_cast<KXMsgUpdateMediaReq&>(c) = r;
            m_service->UpdateCloudMedia(c);
        }
        // Fatal on mismatch, because the count of 1 in this text is what makes updated[0] valid
        // below.
        ASSERT_EQ(m_answers.events.back(), "updated 0 1 ") << s.path;
        EXPECT_EQ(sql(m_db, "SELECT filename FROM media WHERE zemi='z1'"), s.url) << s.path;
        EXPECT_EQ(m_answers.updated[0].getSyncStatus(), s.sync) << s.path;
    }
    KXMsgUpdateCloudMediaReq quiet;
    quiet.setZemi("z1");
    quiet.setTitle("Ridge");
    // The update is still answered; only the reason text changes.
    quiet.setSendUIUpdate(false);
    m_service->UpdateCloudMedia(quiet);
    EXPECT_EQ(m_answers.events.back(), "updated 0 1 noUIUpdate");

    // An unknown zemi gives code 4 and an empty one code 2, both with an empty list.
    KXMsgUpdateMediaReq missing;
    missing.setZemi("nope");
    m_service->UpdateMedia(missing);
    EXPECT_EQ(m_answers.events.back(), "updated 4 0 ");
    missing.setZemi("");
    m_service->UpdateMedia(missing);
    EXPECT_EQ(m_answers.events.back(), "updated 2 0 ");
}

// The first item moves to the new moment, the rest keep their spacing; a
// missing item or a bad date changes nothing at all.
TEST_F(MediaUpdates, CaptureDateChangesAreAllOrNothing) {
    m_service->AddCloudMedia(cloud("a", "2015-01-01T10:00:00"));
    m_service->AddCloudMedia(cloud("b", "2015-01-01T12:30:00"));
    KXSerializableMediaDateTime change;
    // One known and one unknown item: the known one must not move either, which the date query
    // after both failures confirms.
    change.setChangeZEMIs({"a", "nope"});
    change.setChangeDateTime("2016-05-01T00:00:00");
    m_service->ChangeMediaDateTime(change);
    EXPECT_EQ(m_answers.events.back(), "updated 4 0 ");
    change.setChangeZEMIs({"a", "b"});
    change.setChangeDateTime("yesterday");
    m_service->ChangeMediaDateTime(change);
    EXPECT_EQ(m_answers.events.back(), "updated 2 0 ");
    EXPECT_EQ(sql(m_db, "SELECT creation_date FROM media ORDER BY zemi"), "2015-01-01T10:00:00\n2015-01-01T12:30:00");

    change.setChangeDateTime("2016-05-01T00:00:00");
    // The valid change goes in as a JSON message, so command dispatch and decoding are covered
    // too.
    m_service->HandleMessage("kavex/media/command/mediareq",
                             "{\"msgGUID\":\"MediaService::ChangeMediaDateTime\",\"MediaDateTime\":{\"ChangeZEMIs\":"
                             "[\"a\",\"b\"],\"ChangeDateTime\":\"2016-05-01T00:00:00\"}}");
    EXPECT_EQ(m_answers.events.back(), "updated 0 2 changed_date_time");
    // The rows take the day from the request and still read 10:00 and 12:30, keeping their two and
    // a half hours apart.
    EXPECT_EQ(sql(m_db, "SELECT creation_date FROM media ORDER BY zemi"), "2016-05-01T10:00:00\n2016-05-01T12:30:00");
}

TEST_F(MediaUpdates, DerivativesKeepTheirKindAndNeverTheOriginal) {
    m_service->AddCloudMedia(cloud("z1"));
    // This path equals the item's own address, so it is refused with code 1.
    m_service->AddDerivative("z1", "https://cloud.example/z1.mp4", "copy");
    EXPECT_EQ(m_answers.events.back(), "derivative 1 media was original, derivative not added");
    m_service->AddDerivative("z1", m_dir.file("z1_720.mp4"), "transcode");
    EXPECT_EQ(m_answers.events.back(), "derivative 0 ");
    // The leading % skips the temporary folder, whose name differs between runs.
    EXPECT_EQ(sql(m_db, "SELECT type FROM media_derivatives WHERE path LIKE '%z1_720.mp4'"), "transcode");
    m_service->AddDerivative("nope", m_dir.file("x.mp4"), "copy");
    EXPECT_NE(m_answers.events.back().find("Could not find media in database"), std::string::npos);
}

// Signing out takes the user's cloud-only items off the pages; signing in, or
// switching straight to another user, brings that user's items back.
TEST_F(MediaUpdates, UserChangesAnnounceCloudOnlyItems) {
    m_service->AddCloudMedia(cloud("z1"));
    // Clears the list first, so the result holds just what this one switch announced.
    auto announced = [&](const std::string& user) {
        m_answers.events.clear();
        m_service->SetCurrentUser(user);
        return m_answers.events;
    };
    using V = std::vector<std::string>;
    // Choosing the current user again announces nothing.
    EXPECT_EQ(announced("u1"), V{});
    // u2 owns no items here, so the switch yields a removal and no add.
    EXPECT_EQ(announced("u2"), V{"removed 0 z1"});
    EXPECT_EQ(announced("u1"), V{"added 0 "});
    EXPECT_EQ(announced(""), V{"removed 0 z1"});
    EXPECT_EQ(announced("u1"), V{"added 0 "});
}

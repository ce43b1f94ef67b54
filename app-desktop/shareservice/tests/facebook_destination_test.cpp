// The social network destination against the HTTPS fake scripted as its Graph API.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app-desktop/shareservice/upload_item.h"
#include "facebook/facebook_share_plugin.h"
#include "web_site_fixture.h"

using namespace kxshare;
using A = kztest::HttpsFakeAnswer;

namespace {

// Builds the JSON in which the site names the byte range it wants next: rangeAnswer(0, 100) gives
// {"start_offset":"0","end_offset":"100"}, the numbers as quoted strings. extra is pasted in front
// as it is, so it must consist of whole members and end in a comma.
std::string rangeAnswer(size_t start, size_t end, const std::string& extra = "") {
    return "{" + extra + "\"start_offset\":\"" + std::to_string(start) + "\",\"end_offset\":\"" + std::to_string(end) +
           "\"}";
}

// Scripts answers per method and path, runs the real destination against them and then checks the
// requests the fake recorded. Answers in a list are served one per request and the last one
// repeats, so a list has to follow the order in which the destination sends.
class FacebookTest : public WebSiteTest {
protected:
    std::unique_ptr<FacebookSharePluginImpl> destination() {
        auto fb = std::make_unique<FacebookSharePluginImpl>(settings);
        fb->setClientInfo("", "app-id", kClientSecret, "", "");
        fb->setCredentials(kToken, "", false);
        return fb;
    }
    // A file inside an item, so that its share link can be read back.
    std::shared_ptr<MediaFile> itemFile(std::shared_ptr<MediaFile> file) {
        // The fixture keeps the item because a media file holds its item only weakly: a local one
        // would be gone before the upload could set the share link. A second call replaces it, so
        // getShareUrl() answers for the latest file.
        item = std::make_shared<SimpleUploadItem>(kShareFacebook, "t", "d", "", "", 0,
                                                  ShareMediaRecord({file->getUploadPath()}, 1, ""));
        item->addMediaFile(file);
        return file;
    }
    // Scripts the whole video road: the start asks for [0, half), the first
    // chunk's answer for the rest, then the transfer is over.
    void routeVideoRoad(std::vector<A> extraStatus = {}) {
        // An odd size leaves the extra byte to the second chunk: 1001 bytes split into [0, 500)
        // and [500, 1001).
        const size_t half = clip.size() / 2;
        // One path serves the whole transfer: the four answers go to the start, the first chunk,
        // the second chunk and the finish. Equal offsets in the third say that no bytes are left
        // to send.
        fake.route("POST", "/video/v2.5/me/videos",
                   {A(200, rangeAnswer(0, half, R"("video_id":"v1","upload_session_id":"s1",)")),
                    A(200, rangeAnswer(half, clip.size())), A(200, rangeAnswer(clip.size(), clip.size())),
                    A(200, R"({"success":true})")});
        fake.route("POST", "/video/v2.5/v1", A(200, R"({"success":true})"));
        // The permalink and the status polls read the same path, so the permalink answer has to
        // come first. Extra statuses go between it and the final ready, and each costs the
        // destination one more poll.
        std::vector<A> gets = {A(200, R"({"permalink_url":"/u/videos/1/","id":"v1"})")};
        gets.insert(gets.end(), extraStatus.begin(), extraStatus.end());
        gets.push_back(A(200, R"({"id":"v1","status":{"video_status":"ready"}})"));
        fake.route("GET", "/video/v2.5/v1", gets);
    }
    // The clip as the site put it together from the transfer chunks.
    StoredFile storedChunks() const {
        StoredFile stored;
        // A chunk is written at the offset its own request names, not in order of arrival, so a
        // wrong start_offset shows up in the bytes. An empty chunk carries the text @chunk in
        // place of data and is left out.
        for (const auto& r : requestsTo("POST", "/video/v2.5/me/videos")) {
            auto fields = formFields(r);
            if (fields["upload_phase"] == "transfer" && fields["video_file_chunk"] != "@chunk")
                stored.write(std::stoul(fields["start_offset"]), fields["video_file_chunk"]);
        }
        return stored;
    }
    // Lists tries, not steps: a transfer that is refused and sent again appears twice.
    std::vector<std::string> phases() const {
        std::vector<std::string> out;
        for (const auto& r : requestsTo("POST", "/video/v2.5/me/videos"))
            out.push_back(formFields(r)["upload_phase"]);
        return out;
    }

    std::shared_ptr<SimpleUploadItem> item;
};

TEST_F(FacebookTest, AlbumsAreCreatedLinkedAndRefused) {
    fake.route("POST", "/graph/v2.5/me/albums", A(200, R"({"id":"alb1"})"));
    fake.route("GET", "/graph/v2.5/alb1", A(200, R"({"link":"https://www.social.test/album/1"})"));
    auto fb = destination();
    std::shared_ptr<ShareCollection> album;
    // The empty name stays empty in the collection, while the site is sent "unknown" for it.
    ASSERT_EQ(0, fb->createCollection("", "about", "x,y", 5, &album));
    EXPECT_EQ("", album->getName());
    EXPECT_EQ("alb1", album->getCollectionId());
    EXPECT_EQ("https://www.social.test/album/1", album->getUrl());
    EXPECT_EQ(5, album->getPrivacy());

    const auto create = requestsTo("POST", "/graph/v2.5/me/albums");
    ASSERT_EQ(1u, create.size());
    // Comparing the whole map also catches an extra field: the tags x,y are not sent, and share
    // level 5 becomes SELF.
    EXPECT_EQ((std::map<std::string, std::string>{{"access_token", kToken},
                                                  {"message", "about"},
                                                  {"name", "unknown"},
                                                  {"privacy", "{ \"value\" : \"SELF\" }"}}),
              formFields(create[0]));
    const auto link = requestsTo("GET", "/graph/v2.5/alb1");
    ASSERT_EQ(1u, link.size());
    EXPECT_EQ("/graph/v2.5/alb1?fields=link", link[0].target());
    // Here the token travels in the bearer header; the create request carried it as a form field.
    EXPECT_EQ(std::string("Bearer ") + kToken, link[0].header("Authorization"));

    // A bad token shows in two ways, as a 401 or as a 400 whose error type is OAuthException. Both
    // must give the same result.
    for (const A& refused : {A(401, "{}"), A(400, R"({"error":{"type":"OAuthException"}})")}) {
        fake.route("POST", "/graph/v2.5/me/albums", refused);
        EXPECT_EQ(kUploadError_CollectionCreateErrorAuthentication, fb->createCollection("n", "", "", 0, &album));
    }
    // Success without an id still counts as a failure, since the link request needs the id for its
    // path.
    fake.route("POST", "/graph/v2.5/me/albums", A(200, R"({"name":"no id"})"));
    EXPECT_EQ(kUploadError_InternalServerError, fb->createCollection("n", "", "", 0, &album));
    EXPECT_EQ(kUploadError_InvalidParam, fb->createCollection("n", "", "", 0, nullptr));
}

TEST_F(FacebookTest, PhotosAreLinkedOrDeletedWhenTheLinkFails) {
    // The destination asks for /me before it sends a photo, so a test that wants to reach the
    // upload has to answer it.
    fake.route("GET", "/me", A(200, R"({"id":"me"})"));
    fake.route("POST", "/graph/v2.5/me/photos", A(200, R"({"id":"ph1"})"));
    fake.route("DELETE", "/graph/v2.5/ph1", A(200, "{}"));
    struct Case {
        A link;
        int result;
        size_t deletions;
        const char* url;
    } cases[] = {
        {A(200, R"({"link":"https://www.social.test/p/1"})"), 0, 0, "https://www.social.test/p/1"},
        // The photo is up: an answer without a link leaves it there, unlinked.
        {A(200, "{}"), 0, 0, ""},
        {A(500, "{}"), kUploadError_InternalServerError, 1, ""},
    };
    for (const Case& c : cases) {
        // Drops the recorded requests but keeps the routes, so the counts below belong to this
        // case alone.
        fake.clearRequests();
        fake.route("GET", "/graph/v2.5/ph1", c.link);
        auto fb = destination();
        // A new item per case, so that a link set in the case before cannot pass for this one's.
        auto file = itemFile(photoFile());
        EXPECT_EQ(c.result, fb->uploadFile(file, "title", "caption", "", "", "", 0, "", ""));
        const auto upload = requestsTo("POST", "/graph/v2.5/me/photos");
        ASSERT_EQ(1u, upload.size());
        auto fields = formFields(upload[0]);
        EXPECT_EQ(kztest::readFile(photoPath()), fields["source"]);
        EXPECT_EQ("caption", fields["caption"]);
        EXPECT_EQ("{ \"value\" : \"EVERYONE\" }", fields["privacy"]);
        const auto deletions = requestsTo("DELETE", "/graph/v2.5/ph1");
        ASSERT_EQ(c.deletions, deletions.size());
        if (c.deletions) {
            EXPECT_EQ("/graph/v2.5/ph1?pid=ph1", deletions[0].target());
        } else {
            EXPECT_EQ(c.url, item->getShareUrl());
        }
    }

    // A photo in an album is never deleted.
    fake.clearRequests();
    // GET on ph1 still answers the 500 of the last case, so the link request fails once the photo
    // is in the album. The DELETE route is also still there, so a deletion would be answered and
    // recorded.
    fake.route("POST", "/graph/v2.5/alb1/photos", A(200, R"({"id":"ph1"})"));
    auto album = std::make_shared<ShareCollection>("Trip", "days", "");
    album->setCollectionId("alb1");
    EXPECT_EQ(kUploadError_InternalServerError, destination()->uploadFileToCollection(album, photoFile()));
    EXPECT_EQ(1u, requestsTo("POST", "/graph/v2.5/alb1/photos").size());
    EXPECT_TRUE(requestsTo("DELETE", "/graph/v2.5/ph1").empty());

    // A refused token stops before the photo goes up.
    fake.clearRequests();
    fake.route("GET", "/me", A(401, "{}"));
    EXPECT_EQ(kUploadError_Authentication, destination()->uploadFile(photoFile(), "", "", "", "", "", 0, "", ""));
    EXPECT_TRUE(requestsTo("POST", "/graph/v2.5/me/photos").empty());
}

TEST_F(FacebookTest, AVideoGoesUpInTheSitesChunksAndWaitsUntilReady) {
    // Neither status ends the wait: the first is not ready, and the second is ready but belongs to
    // another id.
    routeVideoRoad({A(200, R"({"id":"v1","status":{"video_status":"processing"}})"),
                    A(200, R"({"id":"other","status":{"video_status":"ready"}})")});
    auto fb = destination();
    auto file = itemFile(videoFile());
    ASSERT_EQ(0, fb->uploadFile(file, "My ride", "fast", "Alps", "ski", "", 1, "", ""));

    EXPECT_EQ((std::vector<std::string>{"start", "transfer", "transfer", "finish"}), phases());
    const auto posts = requestsTo("POST", "/video/v2.5/me/videos");
    auto start = formFields(posts[0]);
    EXPECT_EQ(std::to_string(clip.size()), start["file_size"]);
    EXPECT_EQ("{ \"value\" : \"ALL_FRIENDS\" }", start["privacy"]);
    EXPECT_EQ(kToken, start["access_token"]);
    EXPECT_EQ("s1", formFields(posts[3])["upload_session_id"]);

    const StoredFile stored = storedChunks();
    EXPECT_FALSE(stored.conflict);
    EXPECT_EQ(clip, stored.bytes);
    kztest::TempDir out;
    ASSERT_TRUE(kztest::writeFile(out.file("stored"), stored.bytes));
    EXPECT_EQ(sha256Of(clipPath()), sha256Of(out.file("stored")));

    const auto update = requestsTo("POST", "/video/v2.5/v1");
    ASSERT_EQ(1u, update.size());
    EXPECT_EQ("My ride", formFields(update[0])["name"]);
    EXPECT_EQ("fast", formFields(update[0])["description"]);
    // Permalink, then three status polls: processing, another video's, ready.
    EXPECT_EQ(4u, requestsTo("GET", "/video/v2.5/v1").size());
    // The permalink is only a path, so the site's host is put in front of it, without a scheme.
    EXPECT_EQ("www.social.test/u/videos/1/", item->getShareUrl());
    EXPECT_EQ(clip.size(), file->getBytesUploaded());

    // Done is done: nothing more is sent.
    fake.clearRequests();
    // The state saved for the media file is what the second call finds, and it returns 0 on that
    // basis.
    EXPECT_EQ("complete", readSavedState(*file)["uploadState"]);
    EXPECT_EQ(0, fb->uploadFile(file, "My ride", "fast", "", "", "", 1, "", ""));
    EXPECT_TRUE(fake.requests().empty());
}

// A try refused (400) in the middle of a video chunk or of the photo: the
// repeated try's body starts at the request's own offset again.
TEST_F(FacebookTest, ARetriedTryStartsItsBodyAtTheRequestsOffset) {
    const size_t half = clip.size() / 2;
    A refused(400, "{}");
    // The fake answers after this many bytes instead of at the end of the body. With a 4000-byte
    // clip that is 1000 bytes into a chunk of 2000, so part of the chunk has been read when the
    // refusal arrives.
    refused.answerAfter = static_cast<long long>(half / 2);
    // Sets the update, permalink and status answers; the route below then replaces just the list
    // for the transfer.
    routeVideoRoad();
    // The second chunk's first try is refused half way.
    fake.route("POST", "/video/v2.5/me/videos",
               {A(200, rangeAnswer(0, half, R"("video_id":"v1","upload_session_id":"s1",)")),
                A(200, rangeAnswer(half, clip.size())), refused, A(200, rangeAnswer(clip.size(), clip.size())),
                A(200, R"({"success":true})")});
    ASSERT_EQ(0, destination()->uploadFile(itemFile(videoFile()), "t", "", "", "", "", 0, "", ""));
    // Three transfers for two chunks, because the refused try is recorded too.
    EXPECT_EQ((std::vector<std::string>{"start", "transfer", "transfer", "transfer", "finish"}), phases());
    const StoredFile stored = storedChunks();
    EXPECT_FALSE(stored.conflict);
    // Had the repeated try read on from where the first one stopped, bytes from the start of the
    // second half would be missing here.
    EXPECT_EQ(clip, stored.bytes);

    fake.clearRequests();
    fake.route("GET", "/me", A(200, R"({"id":"me"})"));
    A photoRefused(400, "{}");
    photoRefused.answerAfter = 1500;
    fake.route("POST", "/graph/v2.5/me/photos", {photoRefused, A(200, R"({"id":"ph1"})")});
    fake.route("GET", "/graph/v2.5/ph1", A(200, R"({"link":"https://www.social.test/p/1"})"));
    ASSERT_EQ(0, destination()->uploadFile(itemFile(photoFile()), "", "caption", "", "", "", 0, "", ""));
    const auto photos = requestsTo("POST", "/graph/v2.5/me/photos");
    ASSERT_EQ(2u, photos.size());
    EXPECT_EQ(kztest::readFile(photoPath()), formFields(photos[1])["source"]);
}

TEST_F(FacebookTest, EachPhaseIsSavedAndAFailedOneIsRepeated) {
    routeVideoRoad();
    // The 503 hits the update, which follows the finish phase, so the first upload fails with the
    // whole clip already at the site.
    fake.route("POST", "/video/v2.5/v1", {A(503, "{}"), A(200, "{}")});
    auto fb = destination();
    auto file = videoFile();
    EXPECT_EQ(kUploadError_InternalServerError, fb->uploadFile(file, "t", "", "", "", "", 0, "", ""));
    SavedState saved = readSavedState(*file);
    // With this state and the two ids saved, the next attempt can go straight to the update.
    EXPECT_EQ("updating", saved["uploadState"]);
    EXPECT_EQ("v1", saved["videoID"]);
    EXPECT_EQ("s1", saved["uploadSessionID"]);

    fake.clearRequests();
    EXPECT_EQ(0, fb->uploadFile(file, "t", "", "", "", "", 0, "", ""));
    EXPECT_TRUE(phases().empty());
    EXPECT_EQ(1u, requestsTo("POST", "/video/v2.5/v1").size());

    // Equal offsets still send one (empty) chunk before the finish; share level 5 goes as "SELF".
    fake.clearRequests();
    fake.route("POST", "/video/v2.5/me/videos",
               {A(200, rangeAnswer(0, 0, R"("video_id":"v1","upload_session_id":"s1",)")), A(200, rangeAnswer(0, 0)),
                A(200, "{}")});
    // A new list is needed because the earlier one has run down to its last answer, a status
    // without a permalink.
    fake.route("GET", "/video/v2.5/v1",
               {A(200, R"({"permalink_url":"/v/1"})"), A(200, R"({"id":"v1","status":{"video_status":"ready"}})")});
    EXPECT_EQ(0, fb->uploadFile(videoFile(), "t", "", "", "", "", 5, "", ""));
    EXPECT_EQ((std::vector<std::string>{"start", "transfer", "finish"}), phases());
    const auto posts = requestsTo("POST", "/video/v2.5/me/videos");
    EXPECT_EQ("@chunk", formFields(posts[1])["video_file_chunk"]);
    EXPECT_EQ("{ \"value\" : \"SELF\" }", formFields(posts[0])["privacy"]);

    // An unknown saved state starts over; a site that keeps asking for the same range is left with 11.
    fake.clearRequests();
    auto odd = videoFile();
    writeSavedState(*odd, {{"uploadState", "weird"}});
    // The second answer repeats for each further chunk, so the range stays at [0, 100) and the
    // upload makes no headway.
    fake.route("POST", "/video/v2.5/me/videos",
               {A(200, rangeAnswer(0, 100, R"("video_id":"v1","upload_session_id":"s1",)")), A(200, rangeAnswer(0, 100))});
    EXPECT_EQ(kUploadError_Upload, fb->uploadFile(odd, "t", "", "", "", "", 0, "", ""));
    EXPECT_EQ("start", phases().at(0));
    // One start, one first chunk, then maxIdleResumes repeats: a limit of 3 would give 5 requests.
    EXPECT_EQ(1u + 1u + static_cast<size_t>(settings.maxIdleResumes), phases().size());

    // A refused token.
    fake.route("POST", "/video/v2.5/me/videos", A(401, "{}"));
    EXPECT_EQ(kUploadError_Authentication, fb->uploadFile(videoFile(), "t", "", "", "", "", 0, "", ""));
    // An unset token has its own error, apart from that of a token the site refused.
    fb->setCredentials("", "", false);
    EXPECT_EQ(kUploadError_AccessTokenUnset, fb->uploadFile(videoFile(), "t", "", "", "", "", 0, "", ""));
}

// Runs the upload on a second thread, interrupts it during the first chunk and compares what a
// cancel and a pause leave behind.
TEST_F(FacebookTest, ACancelDeletesTheVideoAPauseResumesIt) {
    for (const bool pause : {false, true}) {
        SCOPED_TRACE(pause ? "pause" : "cancel");
        fake.clearRequests();
        routeVideoRoad();
        A slowChunk(200, rangeAnswer(clip.size() / 2, clip.size()));
        // Holds back the first chunk's answer for 20 seconds, so that the interruption comes while
        // the destination is waiting for it.
        slowChunk.delayMs = 20000;
        fake.route("POST", "/video/v2.5/me/videos",
                   {A(200, rangeAnswer(0, clip.size() / 2, R"("video_id":"v1","upload_session_id":"s1",)")),
                    slowChunk});
        fake.route("DELETE", "/video/v2.5/v1", A(200, "{}"));
        auto fb = destination();
        auto file = videoFile();
        SharePluginPriorityList queue;
        std::atomic<int> result{-1};
        std::thread upload([&] { result = fb->uploadFile(file, "t", "", "", "", "", 0, "", ""); });
        // Two recorded requests mean that the start was answered and the first chunk is under way.
        // The wait gives up after 4000 rounds of 5 ms, about 20 seconds.
        for (int i = 0; i < 4000 && phases().size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (pause)
            fb->pauseTransfer();
        else
            fb->abortUpload(file, queue);
        // The join has to come before the checks: until then the thread may still send the
        // deletion and has not stored its result.
        upload.join();

        const auto deletions = requestsTo("DELETE", "/video/v2.5/v1");
        if (!pause) {
            EXPECT_EQ(kUploadError_Canceled, result);
            ASSERT_EQ(1u, deletions.size());
            EXPECT_EQ("/video/v2.5/v1?id=v1", deletions[0].target());
            continue;
        }
        // A pause returns 0 just as a finished upload does, so only the saved state tells the two
        // apart.
        EXPECT_EQ(0, result);
        EXPECT_TRUE(deletions.empty());
        SavedState saved = readSavedState(*file);
        EXPECT_EQ("uploading", saved["uploadState"]);
        // The first chunk got no answer, so the saved offset is still the one from the start phase
        // and the chunk is sent again from byte 0.
        EXPECT_EQ("0", saved["startOffset"]);

        // The next attempt resumes from the saved offsets without a new start.
        fake.clearRequests();
        routeVideoRoad();
        // This list has no answer for a start: the first request has to be the transfer at offset
        // 0.
        fake.route("POST", "/video/v2.5/me/videos",
                   {A(200, rangeAnswer(clip.size() / 2, clip.size())), A(200, rangeAnswer(clip.size(), clip.size())),
                    A(200, "{}")});
        EXPECT_EQ(0, fb->uploadFile(file, "t", "", "", "", "", 0, "", ""));
        EXPECT_EQ((std::vector<std::string>{"transfer", "transfer", "finish"}), phases());
        // The chunk of the paused try was dropped by clearRequests(), so these bytes come from the
        // resumed attempt alone.
        EXPECT_EQ(clip, storedChunks().bytes);
    }
}

TEST_F(FacebookTest, TheInstalledShareSettingsNameTheSites) {
    kztest::TempDir dir;
    const std::string config = dir.file("com.kavex.share.json");
    ASSERT_TRUE(kztest::writeFile(config, "{\"facebook_graph_url\": \"" + settings.facebookGraphUrl +
                                              "\", \"facebook_video_url\": \"" + settings.facebookVideoUrl +
                                              "\", \"ca_file\": \"" + fake.caFile() + "\"}"));
    setenv("KAVEX_SHARE_CONFIG", config.c_str(), 1);
    auto fb = createSharePluginImpl(kShareFacebook);
    EXPECT_NE(nullptr, createSharePluginImpl(kShareYouTube));
    // Cleared before the first check that can end the test, so that the variable does not leak
    // into other tests. The settings must have been read by now, since the album request below
    // still has to reach the fake.
    unsetenv("KAVEX_SHARE_CONFIG");
    ASSERT_NE(nullptr, fb);
    fake.route("POST", "/graph/v2.5/me/albums", A(200, R"({"id":"alb1"})"));
    fake.route("GET", "/graph/v2.5/alb1", A(200, R"({"link":"l"})"));
    fb->setCredentials(kToken, "", false);
    std::shared_ptr<ShareCollection> album;
    EXPECT_EQ(0, fb->createCollection("n", "", "", 0, &album));
}

}  // namespace

// The video site destination against the HTTPS fake scripted as its API.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <algorithm>

#include "app-desktop/shareservice/upload_item.h"
#include "youtube/youtube_share_plugin.h"
#include "web_site_fixture.h"

using namespace kxshare;
using A = kztest::HttpsFakeAnswer;

namespace {

// The text at a path of member names in a JSON text ("" when absent, "<array>"
// for an array, "<other>" for anything else).
std::string jsonAt(const std::string& json, std::vector<const char*> path) {
    cJSON* root = cJSON_Parse(json.c_str());
    const cJSON* node = root;
    // A missing member turns the node into null and the remaining keys keep it null. Text that
    // can't be parsed takes the same path and gives an empty string.
    for (const char* key : path)
        node = node ? cJSON_GetObjectItemCaseSensitive(node, key) : nullptr;
    std::string out;
    // A string comes back bare and an array as its elements in brackets, so ["a",""] gives "[a][]"
    // and an element that isn't a string shows as "?". An empty array gives "", the same as a
    // missing member.
    if (cJSON_IsString(node))
        out = node->valuestring;
    else if (cJSON_IsArray(node))
        for (const cJSON* e = node->child; e; e = e->next)
            out += std::string("[") + (cJSON_IsString(e) ? e->valuestring : "?") + "]";
    else if (node)
        out = "<other>";
    // The text was copied into out before this, because the node's memory goes with the tree.
    cJSON_Delete(root);
    return out;
}

TEST(YoutubeBodiesTest, VideoAndPlaylistResources) {
    struct {
        // Filled by position. The last number selects the visibility: 0 gives public, 1 unlisted
        // and 7 private.
        UploadMetadata metadata;
        std::string title, tags, privacy;
    } videos[] = {
        {{"", "d", "Alps", "", "", {}, 7}, "", "", "private"},
        {{"Ride", "d", "Alps", "a,b", "", {"a", "b"}, 1}, "Ride", "[a][b]", "unlisted"},
        {{"Ride", "d", "", "", "", {}, 0}, "Ride", "", "public"},
    };
    for (const auto& v : videos) {
        const std::string json = Youtube::YoutubeRequestGenerator::videoResource(v.metadata);
        EXPECT_EQ(v.title, jsonAt(json, {"snippet", "title"})) << json;
        EXPECT_EQ(v.tags, jsonAt(json, {"snippet", "tags"}));
        EXPECT_EQ("22", jsonAt(json, {"snippet", "categoryId"}));
        EXPECT_EQ(v.privacy, jsonAt(json, {"status", "privacyStatus"}));
        EXPECT_EQ("false", jsonAt(json, {"status", "embeddable"}));  // a string, not a boolean
        EXPECT_EQ(v.metadata.location, jsonAt(json, {"recordingDetails", "locationDescription"}));
    }
    // An empty title is replaced by a default one, and the empty entry between the two commas
    // stays as an empty tag.
    const std::string playlist = Youtube::YoutubeRequestGenerator::playlist("", "days", "x,,y", 7);
    EXPECT_EQ("Kavex Playlist", jsonAt(playlist, {"snippet", "title"}));
    EXPECT_EQ("[x][][y]", jsonAt(playlist, {"snippet", "tags"}));
    EXPECT_EQ("private", jsonAt(playlist, {"status", "privacyStatus"}));
    // With no activities at all there is nothing to list, so the result must not be a list with
    // one empty tag.
    EXPECT_EQ("", jsonAt(Youtube::YoutubeRequestGenerator::playlist("n", "", "", 0), {"snippet", "tags"}));

    const std::string entry = Youtube::YoutubeRequestGenerator::playlistItem("pl1", "vid1");
    EXPECT_EQ("youtube#video", jsonAt(entry, {"snippet", "resourceId", "kind"}));
    EXPECT_EQ("vid1", jsonAt(entry, {"snippet", "resourceId", "videoId"}));

    // An empty piece between commas is kept, one after a trailing comma is dropped, and an empty
    // text gives no pieces at all.
    EXPECT_EQ((std::vector<std::string>{"a", "", "b"}), splitActivities("a,,b"));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), splitActivities("a,b,"));
    EXPECT_TRUE(splitActivities("").empty());
}

class YoutubeTest : public WebSiteTest {
protected:
    // Makes a new destination from the current settings, so a test that changes the settings has
    // to do so before calling this.
    std::unique_ptr<YouTubeSharePluginImpl> destination() {
        auto yt = std::make_unique<YouTubeSharePluginImpl>(settings);
        // The client values may arrive after the tokens; a renewal still sends them.
        yt->setCredentials(kToken, kRefresh, false);
        yt->setClientInfo("", "cid", kClientSecret, "", "");
        return yt;
    }
    void routeStart(const std::string& location) {
        fake.route("POST", "/upload/youtube/v3/videos", A(200, "", {{"Location", location}}));
    }
    // Status queries and data go to the same path with the same method. The zero Content-Length is
    // what tells them apart, so the two kinds can have separate scripts.
    void routeStatus(const std::vector<A>& answers) { fake.routeWhen("Content-Length", "0", "PUT", "/up/s1", answers); }
    // The first poll finds the video still in progress and the second finds it done, so an upload
    // that ends well polls twice.
    void routeProcessed() {
        fake.route("GET", "/youtube/v3/videos",
                   {A(200, R"({"items":[{"id":"vid1","processingDetails":{"processingStatus":"processing"}}]})"),
                    A(200, R"({"items":[{"id":"vid1","processingDetails":{"processingStatus":"succeeded"}}]})")});
    }
    // Data requests of the upload session (status requests carry no body).
    std::vector<kztest::HttpsFakeRequest> dataRequests() const {
        std::vector<kztest::HttpsFakeRequest> out;
        for (const auto& r : requestsTo("PUT", "/up/s1"))
            if (r.header("Content-Length") != "0")
                out.push_back(r);
        return out;
    }
};

// Runs a whole upload for each case: session start, status query, data, then polling. The status
// answer alone decides where the data begins.
TEST_F(YoutubeTest, AnUploadResumesWhereTheSiteStopped) {
    // With n = 30001, half is 15000. The site then reports "bytes=0-14999", and the data request
    // must carry bytes 15000 to 30000.
    const size_t n = clip.size(), half = n / 2;
    struct {
        std::vector<std::pair<std::string, std::string>> statusHeaders;
        size_t from;
    } cases[] = {
        {{{"Range", "bytes=0-" + std::to_string(half - 1)}}, half},
        {{}, 0},  // no Range: the whole file again
    };
    for (const auto& c : cases) {
        // The counts below are exact, so the requests of the previous case have to go.
        fake.clearRequests();
        routeStart(fake.url("/up/s1?upload_id=xyz"));
        routeStatus({A(308, "", c.statusHeaders)});
        fake.route("PUT", "/up/s1", A(200, R"({"id":"vid1"})"));
        routeProcessed();
        auto file = videoFile();
        auto yt = destination();
        ASSERT_EQ(0, yt->uploadFile(file, "Ride", "fast", "Alps", "ski,snow", "", 0, "", ""));

        const auto start = requestsTo("POST", "/upload/youtube/v3/videos");
        ASSERT_EQ(1u, start.size());
        // The commas in the part list are sent as they are, so the whole target is compared as
        // text.
        EXPECT_EQ("/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status,recordingDetails",
                  start[0].target());
        EXPECT_EQ(std::string("Bearer ") + kToken, start[0].header("Authorization"));
        // The bearer line comes before the request's other header lines.
        const auto& lines = start[0].headerLines;
        // Gives the position of the first header line with this prefix, or the end if there is
        // none. A missing Authorization line therefore fails the comparison below.
        auto at = [&lines](const std::string& prefix) {
            return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        };
        EXPECT_LT(at("Authorization:"), at("Content-Type:"));
        EXPECT_EQ(std::to_string(n), start[0].header("X-Upload-Content-Length"));
        EXPECT_EQ("video/mp4", start[0].header("X-Upload-Content-Type"));
        EXPECT_EQ("[ski][snow]", jsonAt(start[0].body, {"snippet", "tags"}));

        const auto status = requestsTo("PUT", "/up/s1");
        ASSERT_EQ(2u, status.size());
        // The query names no range, just the total size, which asks the site how much it already
        // holds.
        EXPECT_EQ("bytes */" + std::to_string(n), status[0].header("Content-Range"));
        const auto data = dataRequests();
        ASSERT_EQ(1u, data.size());
        // The end offset is inclusive, hence n - 1, while the number after the slash is the full
        // size even when the upload resumes half way.
        EXPECT_EQ("bytes " + std::to_string(c.from) + "-" + std::to_string(n - 1) + "/" + std::to_string(n),
                  data[0].header("Content-Range"));
        EXPECT_EQ(clip.substr(c.from), data[0].body);
        EXPECT_EQ(2u, requestsTo("GET", "/youtube/v3/videos").size());
        EXPECT_EQ("/youtube/v3/videos?id=vid1&part=processingDetails", requestsTo("GET", "/youtube/v3/videos")[0].target());
        SavedState saved = readSavedState(*file);
        // The saved state holds the video's id once the upload is done. Adding the video to a
        // playlist later takes the id from there.
        EXPECT_EQ("complete", saved["uploadState"]);
        EXPECT_EQ("vid1", saved["uploadID"]);
        // Progress covers the whole file, including the part the site already held before the data
        // request.
        EXPECT_EQ(n, file->getBytesUploaded());
    }
}

// A try refused (400) in the middle of the data: every later try's body starts
// at the request's own offset again, so what the site keeps is the file.
TEST_F(YoutubeTest, ARetriedTryStartsItsBodyAtTheRequestsOffset) {
    const size_t n = clip.size(), half = n / 2;
    A refused(400, "{}");
    // The refusal comes after about a quarter of the file, when the provider has already moved on.
    // With n = 40000, the resumed case starts at 20000 and is refused near 30000, and the next try
    // must go back to 20000, not to 30000 or 0.
    refused.answerAfter = static_cast<long long>(half / 2);
    struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> statusHeaders;
        size_t from;
    } cases[] = {
        {"from the start", {}, 0},
        {"resumed half way", {{"Range", "bytes=0-" + std::to_string(half - 1)}}, half},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearRequests();
        routeStart(fake.url("/up/s1"));
        routeStatus({A(308, "", c.statusHeaders)});
        fake.route("PUT", "/up/s1", {refused, A(200, R"({"id":"vid1"})")});
        routeProcessed();
        // A single uploadFile call covers both tries. The retry happens inside the request and
        // opens no new session.
        ASSERT_EQ(0, destination()->uploadFile(videoFile(), "Ride", "", "", "", "", 0, "", ""));
        const auto data = dataRequests();
        ASSERT_EQ(2u, data.size());
        StoredFile stored;
        for (const auto& r : data) {
            const std::string range = r.header("Content-Range");
            EXPECT_EQ("bytes " + std::to_string(c.from) + "-" + std::to_string(n - 1) + "/" + std::to_string(n), range);
            // Both tries claim the same range, so both are written at the same offset. A second
            // body that started elsewhere would disagree with the first and set conflict.
            stored.write(c.from, r.body);
        }
        EXPECT_LT(data[0].body.size(), n - c.from) << "the first try was cut short";
        EXPECT_FALSE(stored.conflict);
        // In the resumed case the bytes before the offset were never sent in this test and are
        // zeros in StoredFile, so the comparison starts at the offset.
        EXPECT_EQ(clip.substr(c.from), stored.bytes.substr(c.from));
        EXPECT_EQ(clip.substr(c.from), data[1].body);
    }
}

TEST_F(YoutubeTest, ARefusedTokenIsRenewedOnce) {
    routeStart(fake.url("/up/s1"));
    routeStatus({A(308)});
    // The first data request is refused because of its token, and the second is the repeat after
    // the renewal.
    fake.route("PUT", "/up/s1", {A(401, "{}"), A(200, R"({"id":"vid1"})")});
    routeProcessed();
    fake.route("POST", "/oauth2/v3/token", A(200, R"({"access_token":"new-SECRET-4","expires_in":3600})"));
    ASSERT_EQ(0, destination()->uploadFile(videoFile(), "t", "", "", "", "", 0, "", ""));
    const auto refresh = requestsTo("POST", "/oauth2/v3/token");
    ASSERT_EQ(1u, refresh.size());
    // Compared as a whole: the fields are in alphabetical order and carry the client values that
    // were set after the tokens.
    EXPECT_EQ(std::string("client_id=cid&client_secret=") + kClientSecret +
                  "&grant_type=refresh_token&refresh_token=" + kRefresh,
              refresh[0].body);
    // The renewal proves itself with the refresh token in its body, so the refused access token
    // must not go along.
    EXPECT_EQ("", refresh[0].header("Authorization"));
    const auto data = dataRequests();
    ASSERT_EQ(2u, data.size());
    EXPECT_EQ(std::string("Bearer ") + kToken, data[0].header("Authorization"));
    EXPECT_EQ("Bearer new-SECRET-4", data[1].header("Authorization"));
    // The refused request counts as not stored, so the repeat carries the full clip from the first
    // byte.
    EXPECT_EQ(clip, data[1].body);

    // Two ways for a renewal to fail to help. In the second the new token is refused as well, and
    // the upload must end with an authentication error, not renew again and again.
    struct {
        std::vector<A> start;
        A refresh;
    } refused[] = {
        {{A(401)}, A(400, R"({"error":"invalid_grant"})")},              // the renewal refused
        {{A(401), A(401)}, A(200, R"({"access_token":"new-SECRET-4"})")},  // refused right after renewal
    };
    for (const auto& r : refused) {
        fake.route("POST", "/upload/youtube/v3/videos", r.start);
        fake.route("POST", "/oauth2/v3/token", r.refresh);
        EXPECT_EQ(kUploadError_Authentication, destination()->uploadFile(videoFile(), "t", "", "", "", "", 0, "", ""));
    }
}

// Two separate limits end the wait: the number of polls that don't find the video, and the total
// time spent while it is still in progress.
TEST_F(YoutubeTest, ProcessingWaitsAreBounded) {
    struct {
        A answer;
        int64_t timeoutMs;
        // The first case is exact, since its 600000 ms can't run out during 31 polls at 1 ms
        // intervals. In the second the 100 ms limit decides, so the number of polls depends on the
        // machine and has wide bounds.
        size_t minPolls, maxPolls;
    } cases[] = {
        {A(200, R"({"items":[]})"), 600000, 31, 31},  // not found 31 times
        {A(200, R"({"items":[{"id":"vid1","processingDetails":{"processingStatus":"processing"}}]})"), 100, 1, 100000},
    };
    for (const auto& c : cases) {
        fake.clearRequests();
        // Has to be set before destination() is called below, which builds the plugin from these
        // settings.
        settings.processingTimeoutMs = c.timeoutMs;
        fake.route("GET", "/youtube/v3/videos", c.answer);
        auto file = videoFile();
        // A saved state of "processing" makes uploadFile go straight to the polling. No session
        // start is scripted here because none is needed.
        writeSavedState(*file, {{"uploadID", "vid1"}, {"uploadState", "processing"}});
        EXPECT_EQ(kUploadError_ProcessingTimeout, destination()->uploadFile(file, "t", "", "", "", "", 0, "", ""));
        EXPECT_LE(c.minPolls, requestsTo("GET", "/youtube/v3/videos").size());
        EXPECT_GE(c.maxPolls, requestsTo("GET", "/youtube/v3/videos").size());
        // The state stays as it was after the timeout, so a later attempt can go on waiting for
        // the same video and need not send the data again.
        EXPECT_EQ("processing", readSavedState(*file)["uploadState"]);
    }
    // The video is found but the answer has no processing details. That is reported as a server
    // error and not treated as still in progress.
    fake.route("GET", "/youtube/v3/videos", A(200, R"({"items":[{"id":"vid1"}]})"));
    auto file = videoFile();
    writeSavedState(*file, {{"uploadID", "vid1"}, {"uploadState", "processing"}});
    EXPECT_EQ(kUploadError_InternalServerError, destination()->uploadFile(file, "t", "", "", "", "", 0, "", ""));
}

// The data requests carry the bearer token, so an upload address on another host or without TLS
// must be turned down before anything is sent to it.
TEST_F(YoutubeTest, TheUploadAddressMustBeOnTheApiHost) {
    for (const std::string& location :
         {fake.url("/up/s1", kztest::HttpsFake::kSecondHost), "http://127.0.0.1:" + std::to_string(fake.port()) + "/up/s1",
          std::string()}) {
        fake.clearRequests();
        routeStart(location);
        const int rc = destination()->uploadFile(videoFile(), "t", "", "", "", "", 0, "", "");
        // An empty address means that the site gave no usable answer and counts as a server error.
        // An address that is present but points elsewhere is an invalid parameter.
        EXPECT_EQ(location.empty() ? kUploadError_InternalServerError : kUploadError_InvalidServerParam, rc);
        EXPECT_TRUE(requestsTo("PUT", "/up/s1").empty());
    }
}

TEST_F(YoutubeTest, PlaylistsAndTheirEntries) {
    fake.route("POST", "/youtube/v3/playlists", A(200, R"({"id":"pl1"})"));
    fake.route("POST", "/youtube/v3/playlistItems", A(200, "{}"));
    auto yt = destination();
    std::shared_ptr<ShareCollection> playlist;
    // The empty title is replaced by the default one, which the request body below confirms.
    ASSERT_EQ(0, yt->createCollection("", "days", "a", 7, &playlist));
    EXPECT_EQ("pl1", playlist->getCollectionId());
    // Built from the web address in the settings and not from the API address, because this link
    // is for people to open.
    EXPECT_EQ("https://watch.test/playlist?list=pl1", playlist->getUrl());
    const auto create = requestsTo("POST", "/youtube/v3/playlists");
    ASSERT_EQ(1u, create.size());
    // Here the comma and the space are sent escaped, unlike in the upload start, so the exact text
    // matters.
    EXPECT_EQ("/youtube/v3/playlists?part=snippet%2C+status", create[0].target());
    EXPECT_EQ("Kavex Playlist", jsonAt(create[0].body, {"snippet", "title"}));

    // Only videos can go into a playlist. The photo is refused before any request is made, as the
    // next check shows.
    EXPECT_EQ(kUploadError_InvalidParam, yt->uploadFileToCollection(playlist, photoFile()));
    EXPECT_TRUE(requestsTo("POST", "/youtube/v3/playlistItems").empty());

    auto file = videoFile();
    // Supplies the video id by hand, so the entry can be made without running an upload first. The
    // id turns up again as videoId in the request body.
    writeSavedState(*file, {{"uploadID", "vid1"}, {"uploadState", "complete"}});
    ASSERT_EQ(0, yt->uploadFileToCollection(playlist, file));
    const auto entry = requestsTo("POST", "/youtube/v3/playlistItems");
    ASSERT_EQ(1u, entry.size());
    EXPECT_EQ("pl1", jsonAt(entry[0].body, {"snippet", "playlistId"}));
    EXPECT_EQ("vid1", jsonAt(entry[0].body, {"snippet", "resourceId", "videoId"}));
    // The playlist's id is kept on the file as its extra text once the entry has been made.
    EXPECT_EQ("pl1", file->getExtraText());
}

}  // namespace

// The cloud component against the loopback HTTPS fake: listing with paging
// and readiness, details, zemi search (not found against failed) and the
// metadata update's body.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <memory>
#include <set>
#include <sstream>

#include "app-desktop/mediaservice/sync/cloud_download_names.h"
#include "app-desktop/mediaservice/sync/cloud_sync.h"
#include "cloudsdk/kxsdk.h"
#include "cloudsdk/msgbus/settings_msgbus.h"
#include "testsupport/https_fake.h"
#include "testsupport/nginx_server.h"
#include "testsupport/testsupport.h"

namespace {

kztest::HttpsFakeAnswer json(const std::string& body, int status = 200) {
    return kztest::HttpsFakeAnswer(status, body, {{"Content-Type", "application/json"}});
}

// The block claims one page of one item whatever page() holds. The listing test still expects a
// second request after 100 items, so paging has to go by the number of items received, not by
// total_pages.
const char* const kPages = R"("_pages":{"current_page":1,"per_page":100,"total_items":1,"total_pages":1})";

// extra is pasted in as raw JSON members without braces, so the caller does the quoting; an empty
// extra leaves an object with the id alone.
std::string mediaItem(const std::string& id, const std::string& extra) {
    return R"({"id":")" + id + R"(")" + (extra.empty() ? "" : "," + extra) + "}";
}

std::string page(const std::vector<std::string>& items) {
    std::string body = R"({"_embedded":{"media":[)";
    for (size_t i = 0; i < items.size(); ++i)
        body += (i ? "," : "") + items[i];
    return body + "]}," + kPages + "}";
}

// The fixture is its own callback receiver: it hands itself to CloudSync, ignores progress and
// counts pauses, which the pause test waits on.
class CloudSyncTest : public ::testing::Test, public CloudSyncCallbackInterface {
protected:
    // GTEST_SKIP only leaves this function, with fake, settings and cloud still null. A derived
    // SetUp therefore has to check IsSkipped before it touches them.
    void SetUp() override {
        if (!kztest::HttpsFake::available())
            GTEST_SKIP() << "python3 or openssl missing";
        fake = std::make_unique<kztest::HttpsFake>();
        ASSERT_TRUE(fake->running()) << fake->error();
        // The fake's certificate is signed by its own throw-away CA, so that CA has to be the
        // default bundle before the first HTTPS request.
        kxsdk_morvane_set_default_ca_bundle(fake->caFile().c_str());
        settings = std::make_unique<KXSDKMorvane::SettingsMsgBus>(nullptr);
        settings->setBaseUrl(fake->url());
        settings->setUserAgent("SyncTest/1.0");
        settings->setClientCredentials("cid", "csecret");
        settings->setOAuth2Tokens("access", "refresh");
        ASSERT_NE(nullptr, settings->handle());
        cloud = std::make_unique<CloudSync>(this);
        cloud->setAuthentication(fake->url(), "cid", "csecret", "access", "refresh", settings.get());
    }
    void TearDown() override {
        // cloud was given a raw pointer to settings, so it goes first. TearDown also runs after a
        // skipped SetUp, where both resets act on null pointers and do nothing. The fake lives on
        // until the fixture is destroyed.
        cloud.reset();
        settings.reset();
        kxsdk_morvane_set_default_ca_bundle(nullptr);
    }
    void onDownloadProgress(const std::string&, uint64_t, uint64_t, int32_t, int32_t) override {}
    void onDownloadPaused(const std::string&) override { ++pausedCount; }
    // Returns copies of the recorded requests whose target, query included, starts with prefix.
    // The match is on text, not on path segments: /media/M1 also picks up /media/M1/moments, and a
    // trailing ? pins the end of the path.
    std::vector<kztest::HttpsFakeRequest> requests(const std::string& prefix) {
        std::vector<kztest::HttpsFakeRequest> out;
        for (const auto& r : fake->requests())
            if (r.target().rfind(prefix, 0) == 0)
                out.push_back(r);
        return out;
    }

    std::unique_ptr<kztest::HttpsFake> fake;
    std::unique_ptr<KXSDKMorvane::SettingsMsgBus> settings;
    std::unique_ptr<CloudSync> cloud;
    // Atomic because the pause callback can run on the downloading thread while the test thread
    // polls the count.
    std::atomic<int> pausedCount{0};
};

// The long field list is pinned by its length alone, so adding or dropping a field means changing
// 417 here as well; the two short lists are pinned word for word.
TEST_F(CloudSyncTest, FieldListsAreTheCloudsTexts) {
    EXPECT_EQ(417u, std::string(kCloudMediaFields).size());
    EXPECT_EQ("medium_id,available,updated_at,label,type", std::string(kCloudZemiSearchFields));
    EXPECT_EQ("ready_to_view,updated_at", std::string(kCloudReadinessFields));
}

// One full page of 100 media covers the filter and the field mapping together. Items 1 to 4 are
// replaced by special cases; the other 96 are plain ready bursts with a zemi of their own.
TEST_F(CloudSyncTest, ListingPagesAtExactlyOneHundredAndKeepsReadyMediaWithAZemi) {
    std::vector<std::string> first;
    for (int i = 0; i < 100; ++i)
        first.push_back(mediaItem("m" + std::to_string(i), R"("ready_to_view":"Ready","source_zemi":"z)" +
                                                               std::to_string(i) + R"(","type":"Burst")"));
    // Three of the replaced items must drop out: m1 is still processing, m2 has no readiness at
    // all, and nozemi is ready but has neither a source_zemi nor a Source derivative to take one
    // from.
    first[1] = mediaItem("m1", R"("ready_to_view":"processing","source_zemi":"z1")");
    first[2] = mediaItem("m2", R"("source_zemi":"z2")");
    first[3] = mediaItem("nozemi", R"("ready_to_view":"ready")");
    // This one has no source_zemi either but is kept, because its Source derivative supplies the
    // zemi, the width and the item count.
    first[4] = mediaItem("viaderiv", R"("ready_to_view":"ready","type":"TimeLapseVideo","source_duration":12345,)"
                                     R"("orientation":0,"revision_number":0,"play_as":"Video")");
    // The answers are given out in order: the full page first, then an empty one that ends the
    // paging.
    fake->route("GET", "/media/search",
                std::vector<kztest::HttpsFakeAnswer>{json(page(first)), json(page({}))});
    fake->route("GET", "/media/nozemi/derivatives",
                json(R"({"_embedded":{"derivatives":[{"id":"d","type":"thumbnail","zemi":"t"}]}})"));
    fake->route("GET", "/media/viaderiv/derivatives",
                json(R"({"_embedded":{"derivatives":[{"id":"d1","type":"Source","zemi":"zs","height":1080,)"
                     R"("width":1920,"item_count":3}]}})"));
    std::vector<CloudMediaRecord> list;
    EXPECT_EQ(0, cloud->fetchIndex(&list));
    EXPECT_EQ(2u, requests("/media/search").size());
    // 100 items less m1, m2 and nozemi. The order of the server is kept, so viaderiv, fifth in the
    // page, becomes list[1].
    ASSERT_EQ(97u, list.size());
    EXPECT_EQ("z0", list[0].zemi);
    // The server's single word Burst is split into a type and a lower-case subtype. Its readiness
    // was spelled Ready, so that comparison ignores case too.
    EXPECT_EQ("photo", list[0].type);
    EXPECT_EQ("burst", list[0].subtype);
    EXPECT_EQ("0.000000", list[0].duration);
    const CloudMediaRecord& d = list[1];
    EXPECT_EQ("zs", d.zemi);
    EXPECT_EQ("video", d.type);
    EXPECT_EQ("timelapse", d.subtype);
    // source_duration is in milliseconds and the record holds seconds as text with six decimals:
    // 12345 becomes 12.345000, and a missing duration 0.000000.
    EXPECT_EQ("12.345000", d.duration);
    // The server sent orientation 0, which the record turns into 1, while revision 0 stays 0.
    EXPECT_EQ(1, d.orientation);
    EXPECT_EQ(0, d.revisionNumber);
    EXPECT_EQ(1920, d.width);
    EXPECT_EQ(3, d.itemCount);
    EXPECT_FALSE(d.detailsLoaded);

    // Routing the same path again replaces the earlier answers. A server error has to show in the
    // return value, or a failed listing would look like an empty cloud.
    fake->route("GET", "/media/search", json("oops", 500));
    list.clear();
    EXPECT_NE(0, cloud->fetchIndex(&list));
}

// Covers three records in turn: a known medium, an id the server does not know, and a medium whose
// answer names no type.
TEST_F(CloudSyncTest, DetailsUseTheShortKindRuleAndAnUnknownMediumEmptiesItsId) {
    fake->route("GET", "/media",
                json(page({mediaItem("M1", R"("type":"TimeLapseVideo","source_zemi":"sz","content_title":"T",)"
                                           R"("play_as":"video","ready_to_view":"ready")")})));
    fake->route("GET", "/media/M1/moments", json(R"({"_embedded":{"moments":[{"id":1,"time":500},{"id":2,"time":900}]},)" + std::string(kPages) + "}"));
    fake->route("GET", "/media/M1/derivatives", json(R"({"_embedded":{"derivatives":[]}})"));
    CloudMediaRecord r;
    r.mediumId = "M1";
    cloud->fetchDetails(r);
    EXPECT_TRUE(r.detailsLoaded);
    EXPECT_EQ("video", r.type);
    // The listing test turns the same TimeLapseVideo into timelapse; the details keep the whole
    // word in lower case. Code that compares subtypes has to expect both forms.
    EXPECT_EQ("timelapsevideo", r.subtype);
    EXPECT_EQ("sz", r.zemi);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<int32_t>{500, 900}), r.momentTimes);

    fake->route("GET", "/media", json(page({})));
    CloudMediaRecord unknown;
    unknown.mediumId = "nope";
    cloud->fetchDetails(unknown);
    // An unknown medium is reported through the record itself: the id is emptied and the record
    // counts as loaded, so the second call below sends no request.
    EXPECT_EQ("", unknown.mediumId);
    EXPECT_TRUE(unknown.detailsLoaded);
    const size_t before = fake->requests().size();
    cloud->fetchDetails(unknown);
    EXPECT_EQ(before, fake->requests().size());

    // A record without a type keeps the kind it had.
    fake->route("GET", "/media", json(page({mediaItem("M2", R"("ready_to_view":"ready")")})));
    fake->route("GET", "/media/M2/moments", json(R"({"_embedded":{"moments":[]},)" + std::string(kPages) + "}"));
    fake->route("GET", "/media/M2/derivatives", json(R"({"_embedded":{"derivatives":[]}})"));
    // The kind is set beforehand because the answer for M2 has no type; overwriting it with empty
    // text would lose what the listing had found.
    CloudMediaRecord known;
    known.mediumId = "M2";
    known.type = "photo";
    known.subtype = "burst";
    cloud->fetchDetails(known);
    EXPECT_TRUE(known.detailsLoaded);
    EXPECT_EQ("photo", known.type);
    EXPECT_EQ("burst", known.subtype);
}

// Failed means that nothing is known about the medium, NotFound that the server answered and has
// none. Mixing them up would let a server error pass for a medium missing from the cloud, so a 500
// and a 403 both have to give Failed.
TEST_F(CloudSyncTest, ZemiSearchTellsNotFoundFromFailed) {
    struct Case {
        const char* name;
        kztest::HttpsFakeAnswer answer;
        CloudLookup lookup;
    } cases[] = {
        {"empty", json(R"({"_embedded":{"derivatives":[]}})"), CloudLookup::NotFound},
        {"server error", json("{}", 500), CloudLookup::Failed},
        {"refused", json("{}", 403), CloudLookup::Failed},
        {"found", json(R"({"_embedded":{"derivatives":[{"id":"d","medium_id":"M7"}]}})"), CloudLookup::Found},
    };
    // A hit in the derivative search only yields the medium's id; readiness comes from this second
    // answer, where READY in capitals counts as ready.
    fake->route("GET", "/media", json(page({mediaItem("M7", R"("ready_to_view":"READY")")})));
    for (const Case& c : cases) {
        fake->route("GET", "/derivatives/search", c.answer);
        bool ready = false;
        std::string id = "untouched";
        EXPECT_EQ(c.lookup, cloud->findMedium("Z", &ready, &id)) << c.name;
        if (c.lookup == CloudLookup::Found) {
            EXPECT_EQ("M7", id);
            EXPECT_TRUE(ready);
        }
        // A failed lookup leaves the caller's id as it was. For NotFound the test makes no promise
        // about the id.
        if (c.lookup == CloudLookup::Failed) {
            EXPECT_EQ("untouched", id) << c.name;
        }
    }
    // Read in full, this body means NotFound. Cut after three bytes it must give Failed although
    // the status is 200, so a broken transfer cannot pass for an empty result.
    kztest::HttpsFakeAnswer cut = json(R"({"_embedded":{"derivatives":[]}})");
    cut.cutAfter = 3;
    fake->route("GET", "/derivatives/search", cut);
    bool ready = false;
    std::string id;
    EXPECT_EQ(CloudLookup::Failed, cloud->findMedium("Z", &ready, &id));
}

// The update finds the medium by its zemi, sends one PUT and then copies the id and the new
// revision into the record. The body must not mention on_public_profile at all, since sending any
// value could change the user's setting.
TEST_F(CloudSyncTest, TheUpdateLeavesThePublicProfileAloneAndTakesTheNewRevision) {
    fake->route("GET", "/derivatives/search", json(R"({"_embedded":{"derivatives":[{"id":"d","medium_id":"M1"}]}})"));
    fake->route("GET", "/media", json(page({mediaItem("M1", R"("ready_to_view":"ready")")})));
    fake->route("PUT", "/media/M1", json(R"({"id":"M1","revision_number":8})"));
    CloudMediaRecord r;
    r.zemi = "Z";
    r.title = "Holiday";
    r.orientation = 6;
    r.derivativeKind = "clip";
    cloud->updateCloudMedia(r);
    const auto puts = requests("/media/M1");
    ASSERT_EQ(1u, puts.size());
    EXPECT_EQ(std::string::npos, puts[0].body.find("on_public_profile")) << puts[0].body;
    EXPECT_NE(std::string::npos, puts[0].body.find("Holiday"));
    // The record began without an id; the search supplied M1, and the PUT's answer supplied
    // revision 8.
    EXPECT_EQ("M1", r.mediumId);
    EXPECT_EQ(8, r.revisionNumber);

    // Not found in the search: nothing is sent.
    fake->clearRequests();
    // The record still carries M1 from the first update, yet an empty search result must stop the
    // PUT: the search decides, not the remembered id.
    fake->route("GET", "/derivatives/search", json(R"({"_embedded":{"derivatives":[]}})"));
    cloud->updateCloudMedia(r);
    EXPECT_TRUE(requests("/media/M1").empty());
}

// Moments 11 and 12 share the time 500, and only the later one, 12, may go. Moment 13 has another
// time and must not appear in the request.
TEST_F(CloudSyncTest, DeleteMomentRemovesTheLastOfEqualTimes) {
    fake->route("GET", "/media/M1/moments",
                json(R"({"_embedded":{"moments":[{"id":11,"time":500},{"id":12,"time":500},{"id":13,"time":7}]},)" +
                     std::string(kPages) + "}"));
    fake->route("DELETE", "/moments", kztest::HttpsFakeAnswer(200, ""));
    cloud->deleteMoment("M1", 500);
    const auto deletes = requests("/moments?");
    ASSERT_EQ(1u, deletes.size());
    EXPECT_NE(std::string::npos, deletes[0].target().find("ids=12"));
}

// A file that cannot be opened reads as empty text, so the comparisons below use bodies that are
// not empty.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Opening follows links and needs read permission, so this tells whether a readable file is
// reached; the link test uses lstat instead.
bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

// The names in a folder, sorted; {"(no folder)"} when it is not there.
std::vector<std::string> folderEntries(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return {"(no folder)"};
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
    ::closedir(dir);
    // readdir gives names in no fixed order; sorting lets the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Two fetches share one cache file. The first zemi tries to climb out of the cache folder and is
// cut down to Z1, so the second record, whose zemi is plain Z1, maps to the same path and can show
// what a failure does to it.
TEST_F(CloudSyncTest, ThumbnailsLandInTheCacheUnderASafeNameAndAFailureKeepsTheOldFile) {
    fake->route("GET", "/thumbnails/kxtoken/fit-in/480x270/tok", kztest::HttpsFakeAnswer(200, "JPEG-1"));
    fake->route("GET", "/playurl/tok",
                json(R"({"url":"https://cdn/v.mp4","width":1920,"height":1080,"type":"mp4"})"));
    CloudMediaRecord r;
    r.zemi = "../../Z1";
    r.token = "tok";
    r.type = "video";
    cloud->fetchThumbnail(r);
    ASSERT_FALSE(r.thumbnailPath.empty());
    // The address asks for 480x270, width first, while the cache name puts the height first:
    // 270x480.
    EXPECT_EQ(thumbnailCachePath("Z1_270x480.jpg"), r.thumbnailPath);
    EXPECT_NE(std::string::npos, r.thumbnailPath.find("/cache/Z1_270x480.jpg"));
    EXPECT_EQ("JPEG-1", fileText(r.thumbnailPath));
    // For a video the fetch also fills in the play address from /playurl.
    EXPECT_EQ("https://cdn/v.mp4", r.cloudUrl);
    auto sent = requests("/thumbnails/");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("Bearer access", sent[0].header("Authorization"));

    // A refused fetch leaves the cached file as it was and no temporary beside it.
    fake->route("GET", "/thumbnails/kxtoken/fit-in/480x270/tok", kztest::HttpsFakeAnswer(500, "error body"));
    CloudMediaRecord again;
    again.zemi = "Z1";
    again.token = "tok";
    again.type = "other";
    again.cloudUrl = "kept";
    cloud->fetchThumbnail(again);
    // An empty path tells the caller that this fetch brought no picture, even though an older one
    // is still on disk.
    EXPECT_TRUE(again.thumbnailPath.empty());
    EXPECT_EQ("kept", again.cloudUrl);
    EXPECT_EQ("JPEG-1", fileText(r.thumbnailPath));
    EXPECT_FALSE(fileExists(r.thumbnailPath + ".part"));
}

// A photo's address is built from its token as a 4000x3000 picture, while a video's comes from the
// download listing. There the first file's url is taken, not its head address, which serves for
// size requests.
TEST_F(CloudSyncTest, AddressesFollowTheKindOfMedium) {
    fake->route("GET", "/thumbnails/kxtoken/fit-in/4000x3000/ptok", kztest::HttpsFakeAnswer(200, "big"));
    fake->route("GET", "/media/M9/download",
                json(R"({"filename":"KAVX0001.mp4","_embedded":{"files":[{"url":"https://f/1","head":"https://h/1"},)"
                     R"({"url":"https://f/2","head":"https://h/2"}]}})"));
    CloudMediaRecord photo;
    photo.type = "photo";
    photo.token = "ptok";
    cloud->fetchDownloadUrl(photo);
    EXPECT_NE(std::string::npos, photo.cloudUrl.find("/thumbnails/kxtoken/fit-in/4000x3000/ptok")) << photo.cloudUrl;
    CloudMediaRecord video;
    video.type = "video";
    video.mediumId = "M9";
    cloud->fetchDownloadUrl(video);
    EXPECT_EQ("https://f/1", video.cloudUrl);
}

// Photos are estimated at a flat 2500000 bytes each, so 30 of them give 75000000 without asking
// the server; for videos the sizes of the files are fetched and added up.
TEST_F(CloudSyncTest, MediaSizeCountsPhotosAndAsksTheServerForVideos) {
    fake->route("GET", "/media", json(page({mediaItem("M7", R"("ready_to_view":"ready")")})));
    fake->route("GET", "/derivatives/search", json(R"({"_embedded":{"derivatives":[{"id":"d","medium_id":"M7"}]}})"));
    const std::string base = fake->url();
    std::string burst = R"({"filename":"K0000001.jpg","_embedded":{"files":[)";
    // The capital .JPG followed by a query checks that the extension is recognised in any case and
    // without the text after the question mark.
    for (int i = 0; i < 30; ++i)
        burst += std::string(i ? "," : "") + R"({"url":"u","head":")" + base + "/h/" + std::to_string(i) + R"(.JPG?x=1"})";
    fake->route("GET", "/media/M7/download", json(burst + "]}}"));
    auto sizeOf = [&](const std::string& zemi) {
        // Starting from 1 shows that mediaSize writes the result itself: the 0 expected at the end
        // cannot be a value left from before.
        uint64_t bytes = 1;
        cloud->mediaSize(zemi, &bytes);
        return bytes;
    };
    EXPECT_EQ(75000000u, sizeOf("Z"));
    EXPECT_TRUE(requests("/h/").empty());

    fake->route("GET", "/v/1.mp4", kztest::HttpsFakeAnswer(200, std::string(12345, 'x')));
    // The size is given only in a lower-case content-length header. noContentLength keeps the fake
    // from adding its usual one, which would hide a lookup that depends on case.
    kztest::HttpsFakeAnswer lowerCase(200, "", {{"content-length", "777"}});
    lowerCase.noContentLength = true;
    fake->route("HEAD", "/v/2.mp4", lowerCase);
    fake->route("GET", "/media/M7/download",
                json(R"({"filename":"KAVX0001.mp4","_embedded":{"files":[{"url":"u","head":")" + base +
                     R"(/v/1.mp4"},{"url":"u","head":")" + base + R"(/v/2.mp4"},{"url":"u","head":")" + base +
                     R"(/v/missing.mp4"}]}})"));
    // The third file has no route and adds nothing, so the sum is 12345 + 777 = 13122: one missing
    // chapter does not spoil the estimate.
    EXPECT_EQ(12345u + 777u, sizeOf("Z"));
    EXPECT_EQ(12345, cloud->serverFileSize(base + "/v/1.mp4"));
    // The estimate has no stop of its own: once stopped it still counts.
    cloud->stop();
    EXPECT_EQ(12345u + 777u, sizeOf("Z"));

    // A medium that the search does not find has size 0.
    fake->route("GET", "/derivatives/search", json(R"({"_embedded":{"derivatives":[]}})"));
    EXPECT_EQ(0u, sizeOf("Z"));
}

// The folder name is the date as written, with no shift to UTC. 23:59:59-10:00 would already be 13
// May in UTC and 00:00:01+14:00 still 11 May, yet both must give 2017-05-12. A text without a time
// part gives no folder name.
TEST(CloudDownloadNames, DateFoldersSequencesAndSafeNames) {
    struct DateCase {
        const char* time;
        const char* folder;
    } dates[] = {
        {"2017-05-12T10:11:12Z", "2017-05-12"},
        {"2017-05-12T23:59:59-10:00", "2017-05-12"},
        {"2017-05-12T00:00:01+14:00", "2017-05-12"},
        {"2017-05-12", ""},
        {"", ""},
    };
    for (const DateCase& d : dates)
        EXPECT_EQ(d.folder, dateFolderName(d.time)) << d.time;

    using Names = std::vector<std::string>;
    // The number counts further files, so 2 gives three names. From the second on, a two-digit
    // chapter counted from 00 goes before the file number: KX, 00, 0001 and then KX, 01, 0001.
    EXPECT_EQ((Names{"KAVX0001.mp4", "KX000001.mp4", "KX010001.mp4"}), makeSequenceNames("KAVX0001.mp4", 2));
    // Past 100 chapters the number grows a digit: no two chapters share a name.
    const Names many = makeSequenceNames("KAVX0001.mp4", 101);
    // The 101st further file has chapter 100, so KX, 100 and 0001 are joined to KX1000001.
    EXPECT_EQ("KX1000001.mp4", many.back());
    EXPECT_EQ(many.size(), std::set<std::string>(many.begin(), many.end()).size());
    // Names with K and seven digits count up in the number itself and carry over: 0010009 is
    // followed by 0010010.
    EXPECT_EQ((Names{"K0010009.mp4", "K0010010.mp4"}), makeSequenceNames("K0010009.mp4", 1));
    EXPECT_EQ((Names{"K0000001.jpg", "K0000002.jpg", "K0000003.jpg"}), makeSequenceNames("K0000001.jpg", 2));
    // A name that fits no pattern, here through its capital extension or a folder part, comes back
    // alone whatever the count. The caller therefore has to check how many names it got.
    EXPECT_EQ((Names{"K0000001.JPG"}), makeSequenceNames("K0000001.JPG", 29));
    EXPECT_EQ((Names{"x/KAVX0001.mp4"}), makeSequenceNames("x/KAVX0001.mp4", 2));

    // Only the part after the last slash or backslash survives. When that part is empty or ..
    // there is no name at all, and the caller has to handle the missing value.
    EXPECT_EQ("x", cloudFileName("../x").value_or(""));
    EXPECT_EQ("b.mp4", cloudFileName("a\\b.mp4").value_or(""));
    EXPECT_FALSE(cloudFileName("..").has_value());
    EXPECT_FALSE(cloudFileName("dir/").has_value());
    EXPECT_TRUE(thumbnailCachePath("..").empty());
}

// Adds a medium M7 that is ready to download and a fresh target folder. A test only has to say
// which files M7 consists of, through serve, before it calls download.
class CloudDownloadTest : public CloudSyncTest {
protected:
    void SetUp() override {
        CloudSyncTest::SetUp();
        // After a skipped base SetUp fake is null, and the routes below would go through it.
        if (IsSkipped())
            return;
        root = std::make_unique<kztest::TempDir>();
        fake->route("GET", "/derivatives/search",
                    json(R"({"_embedded":{"derivatives":[{"id":"d","medium_id":"M7"}]}})"));
        // In UTC this capture time falls on 13 May at 09:30. dayFolder expects 12 May, so each
        // download here also checks that the local date names the folder.
        fake->route("GET", "/media", json(page({mediaItem("M7", R"("ready_to_view":"ready","source_zemi":"Z",)"
                                                                R"("captured_at":"2017-05-12T23:30:00-10:00")")})));
    }
    // Serves files 0..n-1 of the given names and bodies under /f/.
    void serve(const std::string& filename, const std::vector<std::string>& bodies) {
        std::string list;
        for (size_t i = 0; i < bodies.size(); ++i) {
            const std::string url = fake->url() + "/f/" + std::to_string(i);
            list += std::string(i ? "," : "") + R"({"url":")" + url + R"(","head":")" + url + R"("})";
            fake->route("GET", "/f/" + std::to_string(i), kztest::HttpsFakeAnswer(200, bodies[i]));
            // The size estimate's HEAD requests keep off the scripted GET answers.
            fake->route("HEAD", "/f/" + std::to_string(i), kztest::HttpsFakeAnswer(200, bodies[i]));
        }
        // The listing is routed last, once the text for each file is complete. Calling serve again
        // replaces it along with the routes of the files it names.
        fake->route("GET", "/media/M7/download",
                    json(R"({"filename":")" + filename + R"(","_embedded":{"files":[)" + list + "]}}"));
    }
    // Each call starts from a new record, so nothing found by an earlier download can help the
    // next one. files receives the finished paths, and under names a folder below the root.
    int download(std::vector<std::string>* files, const std::string& under = "") {
        CloudMediaRecord r;
        return cloud->download("Z", root->path() + under, files, r);
    }
    std::string dayFolder() { return root->path() + "/2017-05-12/Cloud Media"; }
    // Downloads one file into a fresh root with these HEAD and GET answers; the
    // Range header of each GET, in order.
    std::vector<std::string> downloadOne(const kztest::HttpsFakeAnswer& head,
                                         const std::vector<kztest::HttpsFakeAnswer>& gets, int* result,
                                         std::vector<std::string>* files) {
        // A new root for each run keeps leftovers of one case from deciding the next.
        root = std::make_unique<kztest::TempDir>();
        serve("KAVX0006.mp4", {"x"});
        // serve has set plain answers for both methods, so these two routes must come after it to
        // replace them.
        fake->route("HEAD", "/f/0", head);
        fake->route("GET", "/f/0", gets);
        // Cleared just before the download, so the ranges returned belong to this run alone.
        fake->clearRequests();
        *result = download(files);
        std::vector<std::string> ranges;
        for (const auto& r : requests("/f/0"))
            if (r.method() == "GET")
                ranges.push_back(r.header("Range"));
        return ranges;
    }
    // A finished download holds the served bytes; a failed one left no file of
    // the medium, only the folders it made.
    void expectOutcome(int result, const std::string& served, const std::vector<std::string>& files) {
        // The result is trusted only together with the disk: success needs exactly one file equal
        // to the served bytes, and failure an empty list and an empty day folder. A day folder
        // that was not made would fail too, since folderEntries then returns its marker text.
        if (result == 0) {
            ASSERT_EQ(1u, files.size());
            EXPECT_EQ(0, kztest::runCommand({"cmp", served, files[0]}).exitCode);
        } else {
            EXPECT_TRUE(files.empty());
            EXPECT_EQ(std::vector<std::string>{}, folderEntries(dayFolder()));
        }
    }

    std::unique_ptr<kztest::TempDir> root;
};

// i * 7 alone repeats after 256 bytes; adding i / 251 shifts the pattern along the file. Byte 256,
// for instance, is seed + 1 rather than seed again, so bytes written at a wrong offset show up in
// a comparison.
std::string bodyOf(size_t size, char seed) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>(seed + i * 7 + i / 251);
    return body;
}

TEST_F(CloudDownloadTest, OneFileLandsInItsDateFolderUnderASafeNameAndReplacesAFileOfThatName) {
    const std::string body = bodyOf(200000, 'a');
    // The server's file name tries to leave the day folder; only x.mp4 may be used. A single file
    // goes straight into that folder, without a sequence folder.
    serve("../x.mp4", {body});
    std::vector<std::string> files;
    ASSERT_EQ(0, download(&files));
    ASSERT_EQ(std::vector<std::string>{dayFolder() + "/x.mp4"}, files);
    EXPECT_EQ(body, fileText(files[0]));

    // The same name again replaces the file; a link there is replaced, never followed.
    const std::string outside = root->path() + "/outside.bin";
    ASSERT_TRUE(kztest::writeFile(outside, "keep"));
    // symlink fails when the name is taken, so the first download has to go before the link can
    // stand in its place.
    ASSERT_EQ(0, ::unlink(files[0].c_str()));
    ASSERT_EQ(0, ::symlink(outside.c_str(), files[0].c_str()));
    serve("x.mp4", {bodyOf(1000, 'b')});
    files.clear();
    ASSERT_EQ(0, download(&files));
    ASSERT_EQ(std::vector<std::string>{dayFolder() + "/x.mp4"}, files);
    struct stat st;
    // lstat looks at the entry itself. stat would follow a link and report its target, which is a
    // regular file as well.
    ASSERT_EQ(0, ::lstat(files[0].c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(bodyOf(1000, 'b'), fileText(files[0]));
    EXPECT_EQ("keep", fileText(outside));
    // The same name must replace the file, not add a numbered copy beside it.
    EXPECT_FALSE(fileExists(dayFolder() + "/x (1).mp4"));

    // A download of that name that fails leaves the file it would have replaced.
    fake->route("GET", "/f/0", kztest::HttpsFakeAnswer(404, "not here"));
    files.clear();
    EXPECT_NE(0, download(&files));
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(bodyOf(1000, 'b'), fileText(dayFolder() + "/x.mp4"));
    // The old file survives because the new bytes go to a .kxpart file first; after a failure that
    // one has to be gone.
    EXPECT_FALSE(fileExists(dayFolder() + "/x.mp4.kxpart"));
}

// Folders 1 and 2 exist beforehand, so the three chapters must go together into media sequence 3.
// Each body has its own length and seed, so swapped chapters would be noticed.
TEST_F(CloudDownloadTest, ChaptersGoToTheNextFreeSequenceFolder) {
    ASSERT_EQ(0, ::system(("mkdir -p '" + dayFolder() + "/media sequence 1' '" + dayFolder() + "/media sequence 2'").c_str()));
    serve("KAVX0001.mp4", {bodyOf(3000, 'c'), bodyOf(5000, 'd'), bodyOf(7000, 'e')});
    std::vector<std::string> files;
    ASSERT_EQ(0, download(&files));
    const std::string folder = dayFolder() + "/media sequence 3/";
    EXPECT_EQ((std::vector<std::string>{folder + "KAVX0001.mp4", folder + "KX000001.mp4", folder + "KX010001.mp4"}),
              files);
    EXPECT_EQ(bodyOf(5000, 'd'), fileText(folder + "KX000001.mp4"));
    EXPECT_EQ(bodyOf(7000, 'e'), fileText(folder + "KX010001.mp4"));
}

TEST_F(CloudDownloadTest, AResetResumesByRangeAndASecondResetSoonAfterCleansUp) {
    // Served from a file, so the fake cuts, ranges and compares real bytes.
    const std::string served = root->path() + "/../served-" + std::to_string(::getpid()) + ".bin";
    ASSERT_TRUE(kztest::writeFile(served, bodyOf(12 << 20, 'f')));
    serve("KAVX0002.mp4", {"x"});
    kztest::HttpsFakeAnswer whole(200);
    whole.bodyFile = served;
    kztest::HttpsFakeAnswer cut = whole;
    // The connection is reset after 10485760 of 12582912 bytes, far enough in for a resume to make
    // sense.
    cut.cutAfter = 10 << 20;
    cut.reset = true;
    fake->route("HEAD", "/f/0", whole);
    // The first GET is cut and the second is served properly, so one resume is enough to finish.
    fake->route("GET", "/f/0", std::vector<kztest::HttpsFakeAnswer>{cut, whole});
    std::vector<std::string> files;
    ASSERT_EQ(0, download(&files));
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ(0, kztest::runCommand({"cmp", served, files[0]}).exitCode);
    std::vector<std::string> ranges;
    for (const auto& r : requests("/f/0"))
        if (r.method() == "GET")
            ranges.push_back(r.header("Range"));
    // A reset drops what was still in flight, so the resume starts at or before 10 MB.
    ASSERT_EQ(2u, ranges.size());
    EXPECT_EQ("", ranges[0]);
    // This has to hold before the next line skips the six characters of bytes= to read the number.
    ASSERT_EQ(0u, ranges[1].rfind("bytes=", 0)) << ranges[1];
    const long long from = std::atoll(ranges[1].c_str() + 6);
    // Building the header again from the parsed number proves that it is one open-ended range with
    // nothing after it. A start of 0 would mean that the file was fetched anew instead of resumed.
    EXPECT_TRUE(from > 0 && from <= (10 << 20) && ranges[1] == "bytes=" + std::to_string(from) + "-") << ranges[1];

    // Two resets in a row: the second retry is too soon; nothing of it stays.
    root = std::make_unique<kztest::TempDir>();
    fake->route("GET", "/f/0", std::vector<kztest::HttpsFakeAnswer>{cut, cut});
    files.clear();
    EXPECT_EQ(-1, download(&files));
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(std::vector<std::string>{}, folderEntries(dayFolder()));
    std::remove(served.c_str());
}

// A resumed file whose answer is not the bytes asked for never takes them at
// the wrong place: a 206 that starts elsewhere or names no range starts the
// file over once, a 200 is written from the first byte, and a server that
// keeps sending other bytes fails the file cleanly.
TEST_F(CloudDownloadTest, AResumedAnswerLandsOnlyWhereItsRangeSays) {
    using A = kztest::HttpsFakeAnswer;
    const std::string body = bodyOf(3 << 20, 'm');
    kztest::TempDir site;
    const std::string served = site.file("served.bin");
    ASSERT_TRUE(kztest::writeFile(served, body));
    // The same file without its first five bytes, so its contents agree with the Content-Range of
    // bytes 5- that the elsewhere answer gives.
    ASSERT_TRUE(kztest::writeFile(site.file("elsewhere.bin"), body.substr(5)));
    // Served from files: a scripted body this large would make every request slow.
    auto from = [](int status, const std::string& file, std::vector<std::pair<std::string, std::string>> headers = {}) {
        A a(status, "", std::move(headers));
        a.bodyFile = file;
        return a;
    };
    const std::string total = "/" + std::to_string(body.size());
    // The shared first answer: 1 MB arrives and then the connection breaks, which makes the second
    // request a resume.
    A cut = from(200, served);
    cut.cutAfter = 1 << 20;
    cut.reset = true;
    // This answer has status 206 and the right bytes, but starts at 0 where a later offset was
    // asked for. Appending it would repeat the beginning of the file.
    const A fromStart = from(206, served, {{"Content-Range", "bytes 0-" + std::to_string(body.size() - 1) + total}});
    // Without a Content-Range nothing tells where these bytes belong, so they cannot be used
    // either.
    const A noRange = from(206, served);
    const A elsewhere =
        from(206, site.file("elsewhere.bin"), {{"Content-Range", "bytes 5-" + std::to_string(body.size() - 1) + total}});
    const A all = from(200, served);
    struct {
        const char* name;
        std::vector<A> answers;
        int result;
        size_t gets;
    } cases[] = {
        {"a 206 from byte 0", {cut, fromStart, all}, 0, 3},
        {"a 206 that names no range", {cut, noRange, all}, 0, 3},
        {"a 200 to the range request", {cut, all}, 0, 2},
        {"other bytes every time", {cut, elsewhere}, -1, 3},
    };
    // The last scripted answer repeats once the list runs out. That is why the final case, with
    // two answers, still sees three GETs: the cut one, the refused resume and a fresh start that
    // gets bytes 5- again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> files;
        // A starting value of 1 is neither success nor the expected failure, so a result that was
        // never set would be noticed.
        int result = 1;
        const std::vector<std::string> ranges = downloadOne(all, c.answers, &result, &files);
        EXPECT_EQ(c.result, result);
        // An ASSERT, because the lines below index into ranges.
        ASSERT_EQ(c.gets, ranges.size());
        EXPECT_EQ(0u, ranges[1].rfind("bytes=", 0)) << "the second attempt resumes";
        if (c.gets == 3) {
            EXPECT_EQ("", ranges[2]) << "the third starts over";
        }
        expectOutcome(result, served, files);
    }
}

// A file is finished only when its bytes reach the size the answer (or the
// HEAD) announces: a short answer resumes from where it stopped once, and a
// second short one soon after fails the file and leaves nothing behind.
TEST_F(CloudDownloadTest, AShortAnswerIsResumedOrFailsButNeverFinishesTheFile) {
    using A = kztest::HttpsFakeAnswer;
    const std::string body = bodyOf(3 << 20, 'n');
    kztest::TempDir site;
    const std::string served = site.file("served.bin");
    ASSERT_TRUE(kztest::writeFile(served, body));
    A all(200);
    all.bodyFile = served;
    const std::string size = std::to_string(body.size());
    // A 206 although no range was asked for: its Content-Range gives the full 3145728 bytes, so
    // 100 received bytes are not the whole file.
    const A first100(206, body.substr(0, 100), {{"Content-Range", "bytes 0-99/" + size}});
    // Fits the resume exactly but brings the file to only 200 bytes. This is the second short
    // answer in a row, so the file fails and the complete answer listed after it is not requested.
    const A next100(206, body.substr(100, 100), {{"Content-Range", "bytes 100-199/" + size}});
    // The star leaves the total open, so only the size from the HEAD shows that 100 bytes are too
    // few.
    const A unknownTotal(206, body.substr(0, 100), {{"Content-Range", "bytes 0-99/*"}});
    A closedEarly(200, body.substr(0, 100));
    // Without a length the closing of the connection looks like a normal end of the body, and
    // again only the HEAD tells otherwise.
    closedEarly.noContentLength = true;
    struct {
        const char* name;
        std::vector<A> answers;
        int result;
    } cases[] = {
        {"a 206 of the first 100 bytes to a whole-file request", {first100, all}, 0},
        {"a 206 whose total is unknown, short of the HEAD's size", {unknownTotal, all}, 0},
        {"a 200 that ends early without a length", {closedEarly, all}, 0},
        {"two short answers in a row", {first100, next100, all}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> files;
        int result = 1;
        const std::vector<std::string> ranges = downloadOne(all, c.answers, &result, &files);
        EXPECT_EQ(c.result, result);
        ASSERT_EQ(2u, ranges.size());
        // These answers end without a reset, so nothing in flight is lost and the resume starts at
        // exactly byte 100. After a reset only an upper limit can be checked.
        EXPECT_EQ("bytes=100-", ranges[1]);
        expectOutcome(result, served, files);
    }
}

// Chapters served by nginx (TLS from the fake's throw-away CA): every file
// lands byte for byte as served, also under a first name the chapter
// patterns do not know (upper-case extension).
TEST_F(CloudDownloadTest, ChaptersServedByNginxLandByteForByte) {
    if (!kztest::NginxServer::available() || !kztest::haveProgram("ffmpeg"))
        GTEST_SKIP() << "nginx or ffmpeg missing";
    kztest::TempDir site;
    const std::vector<std::string> names = {"c0.mp4", "c1.mp4", "c2.mp4"};
    // The clips last 0.5, 1.0 and 1.5 seconds, so the files differ and a mix-up would fail the
    // comparison.
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_TRUE(kztest::makeTestMp4(site.file(names[i]), 0.5 + 0.5 * static_cast<double>(i), 320, 240, 25, i == 1));
    // nginx uses the certificate of the fake, so the CA bundle set in SetUp covers it as well.
    kztest::NginxServer nginx(site.path(), fake->serverCertFile(), fake->serverKeyFile());
    ASSERT_TRUE(nginx.running()) << nginx.error();
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string url = nginx.url("/" + names[i]);
        list += std::string(i ? "," : "") + R"({"url":")" + url + R"(","head":")" + url + R"("})";
    }
    fake->route("GET", "/media/M7/download",
                json(R"({"filename":"KAVX0007.MP4","_embedded":{"files":[)" + list + "]}}"));
    std::vector<std::string> files;
    ASSERT_EQ(0, download(&files));
    const std::string folder = dayFolder() + "/media sequence 1/";
    // KAVX0007.MP4 does not fit the chapter patterns because of its capital extension. The further
    // files then take the first name with _01 and _02 added, so that they do not overwrite one
    // another.
    ASSERT_EQ((std::vector<std::string>{folder + "KAVX0007.MP4", folder + "KAVX0007_01.MP4", folder + "KAVX0007_02.MP4"}),
              files);
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(0, kztest::runCommand({"cmp", site.file(names[i]), files[i]}).exitCode) << files[i];
    int gets = 0;
    // Counts GET lines with status 200 only. HEAD requests for the sizes stay out, and a resumed
    // part would be logged as 206, so 3 means that each file came whole in one request.
    for (const std::string& line : nginx.accessLog())
        gets += line.rfind("GET /c", 0) == 0 && line.find(" 200 ") != std::string::npos;
    EXPECT_EQ(3, gets);
}

// After a failed file, a worker deletes each file it finishes from then on; a
// file finished before the failure and the folders made stay.
TEST_F(CloudDownloadTest, AnErrorBodyNeverLandsAndAFailedFileTakesAlongOnlySiblingsFinishedAfterIt) {
    // Worked out on each call because root is replaced in the loop.
    auto folder = [this] { return root->path() + "/Pictures/Kavex/2017-05-12/Cloud Media/media sequence 1"; };
    struct {
        const char* name;
        bool failAfterFirst;  // the failing file's answer waits until the first file is in place
        int firstFileDelayMs;
        std::vector<std::string> left;  // in the sequence folder
    } cases[] = {
        {"the sibling finished first", true, 0, {"KAVX0003.mp4"}},
        {"the sibling finished after the failure", false, 1500, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        root = std::make_unique<kztest::TempDir>();
        serve("KAVX0003.mp4", {bodyOf(4000, 'g'), bodyOf(4000, 'h')});
        kztest::HttpsFakeAnswer first(200, bodyOf(4000, 'g'));
        // In the second case the good file is held back for 1500 ms, long enough for the 404 of
        // the other one to come first.
        first.delayMs = c.firstFileDelayMs;
        fake->route("GET", "/f/0", first);
        kztest::HttpsFakeAnswer refused(404, "not here");
        // The refusal waits for the finished file under its final name, which fixes the order
        // without relying on a delay.
        if (c.failAfterFirst)
            refused.holdUntil = folder() + "/KAVX0003.mp4";
        fake->route("GET", "/f/1", refused);
        std::vector<std::string> files;
        // A download folder that does not exist yet is made.
        EXPECT_EQ(KXSDK_ERR_NOT_FOUND, download(&files, "/Pictures/Kavex"));
        // The list stays empty even in the first case, where a finished file remains on disk: a
        // failed download reports no files.
        EXPECT_TRUE(files.empty());
        EXPECT_EQ(c.left, folderEntries(folder()));
    }
    fake->route("GET", "/f/1", kztest::HttpsFakeAnswer(200, bodyOf(4000, 'h')));
    std::vector<std::string> files;
    ASSERT_EQ(0, download(&files, "/Pictures/Kavex"));
    // The last case left media sequence 1 behind empty. It still counts as taken, so the repeated
    // download goes into media sequence 2.
    EXPECT_EQ(bodyOf(4000, 'h'), fileText(root->path() + "/Pictures/Kavex/2017-05-12/Cloud Media/media sequence 2/KX000003.mp4"));
}

TEST_F(CloudDownloadTest, AServerErrorBetweenAttemptsFailsTheFileAndItsBodyNeverLands) {
    const std::string body = bodyOf(3 << 20, 'k');
    serve("KAVX0005.mp4", {body});
    kztest::HttpsFakeAnswer cut(200, body);
    cut.cutAfter = 1 << 20;
    cut.reset = true;
    // The complete answer in third place is bait: a download that went on after the 500 would
    // fetch it and succeed.
    fake->route("GET", "/f/0",
                std::vector<kztest::HttpsFakeAnswer>{cut, kztest::HttpsFakeAnswer(500, "upstream broke"),
                                                     kztest::HttpsFakeAnswer(200, body)});
    std::vector<std::string> files;
    EXPECT_NE(0, download(&files));
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(std::vector<std::string>{}, folderEntries(dayFolder()));
    // The error ended the file without a third try.
    size_t gets = 0;
    for (const auto& r : requests("/f/0"))
        gets += r.method() == "GET";
    // The cut request and the one answered with 500. HEAD requests go to the same path and are
    // left out of the count.
    EXPECT_EQ(2u, gets);
}

TEST_F(CloudDownloadTest, APausedDownloadWaitsUntilACancelOrAStopEndsIt) {
    serve("KAVX0004.mp4", {bodyOf(1 << 20, 'i')});
    // Called once, before a download exists. The second round pauses again without another call,
    // so a cancel ends the download but does not lift the pause.
    cloud->pauseDownloads();
    for (bool stopping : {false, true}) {
        SCOPED_TRACE(stopping ? "stop" : "cancel");
        // The count runs on from round to round, so each round waits for it to rise above its own
        // starting value.
        const int pausedBefore = pausedCount;
        std::atomic<int> result{1};
        // download does not return while paused, so it needs a thread of its own; the test thread
        // then does the cancelling or stopping.
        std::thread downloader([&] {
            std::vector<std::string> files;
            result = download(&files);
        });
        ASSERT_TRUE(kztest::eventually([&] { return pausedCount > pausedBefore; }));
        // Still the starting value: the download has announced its pause but has not returned.
        EXPECT_EQ(1, result.load());
        if (stopping) {
            cloud->stop();
            // stop returns once the download has ended and cleaned up.
            EXPECT_EQ(std::vector<std::string>{}, folderEntries(dayFolder()));
        } else {
            cloud->cancelDownload();
        }
        downloader.join();
        // Read after the join, when the thread has stored its result. Cancel and stop both end as
        // -1 and leave the day folder empty.
        EXPECT_EQ(-1, result.load());
        EXPECT_EQ(std::vector<std::string>{}, folderEntries(dayFolder()));
    }
}

}  // namespace

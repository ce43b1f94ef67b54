// The cloud's records as the destination keeps them: media found by ZEMI,
// duplicates, refused creations, collections and the medium-complete mark.
#include <gtest/gtest.h>

#include "cloudsdk/kxsdk.h"
#include "kavex_cloud_fixture.h"

using namespace kxshare;
using kavextest::json;

namespace {

class KavexRecords : public kavextest::KavexCloud {
protected:
    std::shared_ptr<MediaFile> sourceOf(const std::string& zemi = "SRCZEMI") {
        const std::string path = randomFile("s" + zemi + ".mp4", 100);
        auto item = makeItem(kMediaType_Video, {path}, zemi);
        item->setCaptureDate("2020-01-01T00:00:00");
        item->setDuration("1000");
        return addFile(item, path);
    }
    int count(const std::string& requestLine) const {
        int n = 0;
        for (const auto& l : kavextest::lines(api->requests()))
            n += l == requestLine;
        return n;
    }
};

const char* kFound = R"({"_embedded":{"derivatives":[)"
                     R"({"id":"e1","medium_id":"x","label":"source","item_count":3,"available":true},)"
                     R"({"id":"e2","medium_id":"y","item_count":1,"available":true},)"
                     R"({"id":"e3","medium_id":"m7","label":"source","item_count":1,"available":%s}]}})";

std::string found(bool available) {
    char text[512];
    std::snprintf(text, sizeof text, kFound, available ? "true" : "false");
    return text;
}

}  // namespace

TEST(KavexResults, SdkResultsMapToUploadErrors) {
    const int cases[][2] = {
        {0, 0},   {-37, 20}, {-19, 20}, {-35, 17}, {-34, 17}, {-21, 13}, {-17, 8},
        {-3, 3},  {-2, 19},  {-18, 1},  {-70, 1},  {-1000, 1}, {-1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KavexSharePluginImpl::mapSdkError(c[0]), c[1]) << c[0];
}

TEST_F(KavexRecords, AvailableDerivativeIsNotSentAgain) {
    auto file = sourceOf();
    api->route("GET", "/derivatives/search", json(found(true)));
    api->route("GET", "/media/m7/derivatives",
               json(R"({"_embedded":{"derivatives":[{"id":"d0","label":"source","item_count":1,"width":1920,)"
                    R"("height":720,"available":false},{"id":"d7","label":"source","item_count":1,"width":1920,)"
                    R"("height":1080,"available":true}]}})"));
    EXPECT_EQ(dest->uploadFile(file, "", "", "", "", "", 1, "", ""), kUploadError_DuplicateRequest);
    EXPECT_TRUE(file->isSkipUpload());
    EXPECT_EQ(file->getDerivativeId(), "d7") << "the one of the file's size";
    EXPECT_EQ(count("POST /media"), 0);
    EXPECT_EQ(count("POST /user-uploads"), 0);
    EXPECT_TRUE(storage->requests().empty());
}

// A medium found by ZEMI replaces the item's own id for a proxy; a source
// whose medium is there without its derivative drops the local id.
TEST_F(KavexRecords, FoundMediumReplacesTheLocalId) {
    api->route("GET", "/derivatives/search", json(found(false)));
    auto proxyItem = makeItem(kMediaType_Video, {dir.file("a.mp4")});
    auto proxy = addFile(proxyItem, randomFile("p.mp4", 10), "proxy_mp4", 0, true);
    bool found = false, available = true;
    std::string mediumId = "kept";
    ASSERT_EQ(dest->checkForSourceZemiOnCloud("SRCZEMI", 1, &found, &available, &mediumId), 0);
    EXPECT_TRUE(found);
    EXPECT_FALSE(available);
    EXPECT_EQ(mediumId, "m7") << "derivatives without a label or of another count are passed over";
    scriptAuthorizations("d1", 10);
    ASSERT_EQ(dest->uploadFile(proxy, "", "", "", "", "", 1, "", ""), 0);
    EXPECT_EQ(proxyItem->getSourceMediumId(), "m7");
    EXPECT_EQ(count("POST /media"), 0);

    auto source = sourceOf("OTHER");
    EXPECT_EQ(dest->uploadFile(source, "", "", "", "", "", 1, "", ""), kUploadError_Registration);
    EXPECT_EQ(std::dynamic_pointer_cast<KavexUploadItem>(source->getParentItem())->getSourceMediumId(), "");
}

TEST_F(KavexRecords, RefusedCreationsMapTheirCodes) {
    // The cloud lists a medium's errors under "_embedded", an upload's at the top.
    const auto refusal = [](int code, bool embedded = true) {
        const std::string errors = R"("errors":[{"code":)" + std::to_string(code) + R"(,"description":"no"}])";
        return json(embedded ? "{\"_embedded\":{" + errors + "}}" : "{" + errors + "}", 422);
    };
    for (const auto& c : std::vector<std::pair<int, int>>{
             {1003, kUploadError_BadMediaMetadata}, {5009, kUploadError_DuplicateRequest},
             {5011, kUploadError_UnsupportedMediaType}, {6104, kUploadError_CloudQuotaExceeded}, {7, kUploadError_Create}}) {
        api->route("POST", "/media", refusal(c.first));
        EXPECT_EQ(dest->uploadFile(sourceOf(), "", "", "", "", "", 1, "", ""), c.second) << c.first;
    }
    api->route("POST", "/media", json("oops", 500));
    EXPECT_EQ(dest->uploadFile(sourceOf(), "", "", "", "", "", 1, "", ""), kUploadError_Create);
    api->route("POST", "/media", json(R"({"id":"m1","token":"t"})", 201));
    for (const auto& c : std::vector<std::pair<int, int>>{{6101, kUploadError_TryItemLater},
                                                          {6102, kUploadError_DuplicateRequest},
                                                          {6103, kUploadError_APIBusy},
                                                          {6104, kUploadError_CloudQuotaExceeded},
                                                          {9999, kUploadError_Create}}) {
        api->route("POST", "/user-uploads", refusal(c.first, false));
        EXPECT_EQ(dest->uploadFile(sourceOf(), "", "", "", "", "", 1, "", ""), c.second) << c.first;
    }
}

TEST_F(KavexRecords, Collections) {
    api->route("POST", "/collections", json(R"({"id":"c9"})", 201));
    for (int type : {0, 1, 2, 3}) {
        std::shared_ptr<ShareCollection> made;
        ASSERT_EQ(dest->createCollection("Trip", "Days", "sea", type, &made), 0);
        EXPECT_EQ(made->getCollectionId(), "c9");
        EXPECT_EQ(made->getPrivacy(), type);
        const std::string body = api->requests().back().body;
        EXPECT_NE(body.find(type == 2 ? "\"LibraryCollection\"" : "\"HiddenShareCollection\""), std::string::npos)
            << body;
    }
    EXPECT_EQ(dest->createCollection("x", "", "", 1, nullptr), kUploadError_InvalidParam);
    const std::string base = api->url();
    std::shared_ptr<ShareCollection> made;
    ASSERT_EQ(dest->createCollection("Trip", "", "", 1, &made), 0);
    EXPECT_EQ(made->getUrl(), base + "/v/c9");
    // Only the first "api." goes.
    auto apiDest = std::make_unique<KavexSharePluginImpl>();
    apiDest->setClientInfo(api->url("/api.v2/api.x"), "cid", "cs", "dev", "n");
    api->route("POST", "/api.v2/api.x/collections", json(R"({"id":"c5"})", 201));
    ASSERT_EQ(apiDest->createCollection("Trip", "", "", 1, &made), 0);
    EXPECT_EQ(made->getUrl(), api->url("/v2/api.x/v/c5"));
    apiDest->setClientOpaqueSettings(nullptr);
    EXPECT_EQ(apiDest->createCollection("Trip", "", "", 1, &made), kUploadError_InvalidServerParam)
        << "no handle: the SDK's missing parameter";

    // Members: one with its medium id is skipped, one found by ZEMI is added
    // without keeping that id, one unknown is created with its source derivative.
    api->route("PUT", "/collections/*",
               json(R"({"_embedded":{"media":[]},"_pages":{"current_page":1,"per_page":1,"total_items":0,"total_pages":0}})"));
    api->route("GET", "/derivatives/search", {json(found(false)), json(R"({"_embedded":{"derivatives":[]}})")});
    auto collection = std::make_shared<MediaUploadCollection>(0, "Trip", 1, "", "");
    auto known = makeItem(kMediaType_Photo, {dir.file("k.jpg")}, "KNOWN");
    known->setSourceMediumId("mk");
    auto byZemi = makeItem(kMediaType_Video, {dir.file("z.mp4")}, "SRCZEMI");
    auto fresh = makeItem(kMediaType_Photo, {dir.file("f.jpg")}, "FRESH");
    fresh->setCaptureDate("2020-01-01T00:00:00");
    for (const auto& m : {known, byZemi, fresh})
        collection->addItem(m);
    api->clearRequests();
    std::shared_ptr<ShareCollection> target;
    ASSERT_EQ(dest->createCollectionWithMedia("Trip", collection, &target), 0);
    EXPECT_EQ(kavextest::lines(api->requests()),
              (std::vector<std::string>{"POST /collections", "GET /derivatives/search", "PUT /collections/c9",
                                        "GET /derivatives/search", "POST /media", "POST /derivatives",
                                        "PUT /collections/c9"}));
    EXPECT_EQ(byZemi->getSourceMediumId(), "");
    EXPECT_EQ(fresh->getSourceMediumId(), "m1");
    EXPECT_NE(api->requests()[2].body.find("\"m7\""), std::string::npos);

    EXPECT_EQ(dest->destroyCollection(""), kUploadError_InvalidParam);
    api->route("DELETE", "/collections/*", json("", 204));
    EXPECT_EQ(dest->destroyCollection("c9"), 0);
}

TEST_F(KavexRecords, MediumCompleteMark) {
    api->route("GET", "/media", json(R"({"_embedded":{"media":[{"id":"m1","upload_completed_at":"2020-01-01"}]}})"));
    EXPECT_EQ(dest->updateMediumComplete("m1"), 0);
    EXPECT_EQ(count("PUT /media/m1"), 0) << "already complete";
    api->route("GET", "/media", json(R"({"_embedded":{"media":[{"id":"other"}]}})"));
    EXPECT_EQ(dest->updateMediumComplete("m1"), kUploadError_Complete);
    api->route("GET", "/media", json(R"({"_embedded":{"media":[{"id":"m1","revision_number":4}]}})"));
    EXPECT_EQ(dest->updateMediumComplete("m1"), 0);
    EXPECT_NE(api->requests().back().body.find("\"revision_number\":4"), std::string::npos);

    api->clearRequests();
    EXPECT_EQ(dest->setUploadCompleteByZemi("UNKNOWN", 1), kUploadError_Unknown);
    EXPECT_EQ(kavextest::lines(api->requests()), std::vector<std::string>{"GET /derivatives/search"});
    api->route("GET", "/derivatives/search", json(found(true)));
    api->route("GET", "/media", json(R"({"_embedded":{"media":[{"id":"m7"}]}})"));
    EXPECT_EQ(dest->setUploadCompleteByZemi("SRCZEMI", 1), 0);
    EXPECT_EQ(count("PUT /media/m7"), 1);
    auto simple = std::make_shared<MediaUploadCollection>(0, "x", 1, "", "");
    EXPECT_EQ(dest->setUploadComplete(simple), kUploadError_InvalidParam);
}

// A session file is a "Session" medium without duration or moments; a file
// uploaded into a collection joins it by its derivative id and keeps the
// collection's id, leaving the item's request collection as it was.
TEST_F(KavexRecords, SessionFileIntoACollection) {
    const std::string path = randomFile("trip.ses", 500);
    auto item = makeItem(kMediaType_SessionFile, {path});
    auto file = addFile(item, path);
    scriptAuthorizations("d1", 500);
    api->route("PUT", "/collections/*",
               json(R"({"_embedded":{"media":[]},"_pages":{"current_page":1,"per_page":1,"total_items":0,"total_pages":0}})"));
    item->setCollectionId("request-col");
    auto collection = std::make_shared<ShareCollection>("Trip", "", "");
    collection->setCollectionId("c3");
    collection->setPrivacy(0);
    ASSERT_EQ(dest->uploadFileToCollection(collection, file), 0);
    const auto requests = api->requests();
    EXPECT_EQ(count("POST /moments"), 0);
    ASSERT_EQ(kavextest::line(requests[1]), "POST /media");
    const std::string media = requests[1].body;
    EXPECT_NE(media.find("\"type\":\"Session\""), std::string::npos) << media;
    EXPECT_NE(media.find("\"file_extension\":\"ses\""), std::string::npos) << media;
    EXPECT_NE(media.find("\"on_public_profile\":true"), std::string::npos) << "the collection's privacy 0";
    EXPECT_EQ(media.find("source_duration"), std::string::npos) << media;
    EXPECT_EQ(kavextest::line(requests.back()), "PUT /collections/c3");
    EXPECT_NE(requests.back().body.find("\"d1\""), std::string::npos);
    EXPECT_EQ(file->getExtraText(), "c3");
    EXPECT_EQ(item->getCollectionId(), "request-col") << "a cancel destroys the request's collection";
}

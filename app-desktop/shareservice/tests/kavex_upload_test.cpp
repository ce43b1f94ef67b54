// One media file to the cloud: the record calls of a first upload, parts to
// storage, resumption after pauses and failures, and the completion marks.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "kavex_cloud_fixture.h"
#include "kavex_media_fixtures.h"

using namespace kxshare;
using kavextest::json;

namespace {

std::string sha256(const std::string& path) {
    const auto r = kztest::runCommand({"sha256sum", path});
    return r.output.substr(0, 64);
}

std::string sha256Text(kztest::TempDir& dir, const std::string& bytes) {
    const std::string path = dir.file("joined.bin");
    kztest::writeFile(path, bytes);
    return sha256(path);
}

class KavexUpload : public kavextest::KavexCloud {
protected:
    std::vector<std::string> storageLines() const { return kavextest::lines(storage->requests()); }
};

}  // namespace

TEST_F(KavexUpload, FirstUploadOfSourceAndProxy) {
    const std::string source = dir.file("KAVX0042.MP4");
    ASSERT_TRUE(kavextest::cameraChapter(source, 1.0, kavextest::kCreation1904, {400, 800}, 6 * 1024 * 1024));
    const std::string proxyPath = randomFile("proxy.mp4", 2 * uint64_t(KavexSharePluginImpl::kPartSize) + 17);
    const uint64_t sourceSize = kztest::readFile(source).size();
    auto item = makeItem(kMediaType_Video, {source});
    auto sourceFile = addFile(item, source);
    auto proxy = addFile(item, proxyPath, "high_res_proxy_mp4", 0, true);
    scriptAuthorizations("d1", sourceSize);
    scriptAuthorizations("d2", 2 * uint64_t(KavexSharePluginImpl::kPartSize) + 17);

    ASSERT_EQ(dest->uploadFile(sourceFile, "Surf", "Waves", "Beach", "surf,sea", "board", 1, "Song", "Band"), 0);
    ASSERT_EQ(dest->uploadFile(proxy, "Surf", "Waves", "Beach", "surf,sea", "board", 1, "Song", "Band"), 0);
    ASSERT_EQ(dest->setUploadComplete(item), 0);

    const std::vector<std::string> expected = {
        "GET /derivatives/search", "POST /media",         "POST /moments",          "POST /derivatives",
        "POST /user-uploads",      "GET /user-uploads/d1", "PUT /user-uploads/d1",  "PUT /derivatives/d1",
        "GET /media/m1/derivatives", "POST /derivatives",  "POST /user-uploads",    "GET /user-uploads/d2",
        "PUT /user-uploads/d2",    "PUT /derivatives/d2", "GET /media",             "PUT /media/m1",
    };
    const auto requests = api->requests();
    EXPECT_EQ(kavextest::lines(requests), expected);
    EXPECT_EQ(storageLines(), (std::vector<std::string>{"PUT /store/d1/1", "PUT /store/d1/2", "PUT /store/d2/1",
                                                        "PUT /store/d2/2", "PUT /store/d2/3"}));
    EXPECT_EQ(sha256Text(dir, reassembled("d1", 2)), sha256(source));
    EXPECT_EQ(sha256Text(dir, reassembled("d2", 3)), sha256(proxyPath));
    for (const auto& part : storage->requests()) {
        EXPECT_FALSE(part.header("Content-Length").empty());
        for (const char* banned : {"Transfer-Encoding", "Expect", "Content-Type", "Authorization"})
            EXPECT_EQ(part.header(banned), "") << banned;
    }
    EXPECT_EQ(storage->requests()[4].header("Content-Length"), "17");

    // The medium's fields, as jq reads the bodies.
    auto field = [&](size_t n, const std::string& filter) {
        const std::string path = dir.file("body.json");
        kztest::writeFile(path, requests[n].body);
        std::string out = kztest::runCommand({"jq", "-r", filter, path}).output;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    EXPECT_EQ(field(1, ".type,.file_extension,.filename,.content_title,.content_source,.on_public_profile,"
                       ".captured_at,.music_track_name"),
              "Video\nmp4\n" + source + "\nSurf\nKavexZuno\nfalse\n2021-06-15T08:30:00\nSong");
    EXPECT_EQ(field(1, "has(\"revision_number\")"), "false");
    EXPECT_EQ(field(2, ".medium_id,(.time|tostring)"), "m1\n[400,800]");
    EXPECT_EQ(field(3, ".type,.label,.item_count,.medium_id,.transcode_source,.file_extension"),
              "Source\nsource\n1\nm1\nKavexZuno:kzdesk\nmp4");
    EXPECT_EQ(field(9, ".type,.label,.zemi"), "ProxyVideo\nhigh_res_proxy_mp4\nPROXYZEMI");
    EXPECT_EQ(field(7, ".available,.revision_number"), "true\n1");
    EXPECT_EQ(field(15, ".upload_complete,.revision_number"), "true\n1");
    const std::string show = requests[5].target();
    for (const char* key : {"part_size=5345280", "per_page=10000", "exp_minute=15", "item_number=1", "id=u1",
                            "camera_position=default"})
        EXPECT_NE(show.find(key), std::string::npos) << key << " in " << show;
    EXPECT_EQ(sourceFile->getBytesUploaded(), sourceSize);
    EXPECT_EQ(item->getSourceMediumId(), "m1");
    EXPECT_EQ(item->getMediumToken(), "mtok");
}

// A proxy without a source on the cloud makes the medium and the source
// derivative first.
TEST_F(KavexUpload, ProxyAloneMakesTheSourceDerivative) {
    const std::string path = randomFile("p.mp4", 1000);
    auto item = makeItem(kMediaType_Photo, {dir.file("none.jpg")});
    item->setCaptureDate("2020-01-02T03:04:05");
    auto proxy = addFile(item, path, "proxy_jpg", 0, true);
    scriptAuthorizations("d2", 1000);
    ASSERT_EQ(dest->uploadFile(proxy, "", "", "", "", "", 0, "", ""), 0);
    EXPECT_EQ(kavextest::lines(api->requests()),
              (std::vector<std::string>{"GET /derivatives/search", "POST /media", "POST /derivatives",
                                        "POST /derivatives", "POST /user-uploads", "GET /user-uploads/d2",
                                        "PUT /user-uploads/d2", "PUT /derivatives/d2"}));
    EXPECT_EQ(proxy->getDerivativeId(), "d2");
}

// Cuts, 503s and refused authorisations: the same part goes again after a
// refresh, and storage keeps every byte range exactly once.
TEST_F(KavexUpload, FailedPartsAreSentAgain) {
    const uint64_t size = 20 * 1000 * 1000;
    const std::string path = randomFile("big.bin", size);
    auto item = makeItem(kMediaType_Video, {path});
    auto file = addFile(item, path);
    scriptAuthorizations("d1", size);
    kztest::HttpsFakeAnswer cut;
    cut.dropRequestAfter = 1000000;
    storage->route("PUT", kavextest::KavexCloud::partPath("d1", 1), {cut, kavextest::storeAnswer()});
    storage->route("PUT", kavextest::KavexCloud::partPath("d1", 2),
                   {json("busy", 503), kavextest::storeAnswer()});
    storage->route("PUT", kavextest::KavexCloud::partPath("d1", 3), {json("no", 401), kavextest::storeAnswer()});
    ASSERT_EQ(dest->uploadFile(file, "", "", "", "", "", 1, "", ""), 0);
    EXPECT_EQ(sha256Text(dir, reassembled("d1", 4)), sha256(path));
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(storage->storeWrites(kavextest::KavexCloud::partPath("d1", k)), 1) << k;
    int shows = 0;
    for (const auto& l : kavextest::lines(api->requests()))
        shows += l == "GET /user-uploads/d1";
    EXPECT_EQ(shows, 4) << "one fetch and three refreshes";
    EXPECT_EQ(file->getBytesUploaded(), size);
}

// A pause during part 2 stops with 0 and nothing marked; the next attempt
// starts at part 2. A cancel gives 15.
TEST_F(KavexUpload, PauseResumesAtTheUnfinishedPart) {
    const uint64_t part = KavexSharePluginImpl::kPartSize, size = 3 * part;
    const std::string path = randomFile("three.bin", size);
    auto item = makeItem(kMediaType_Video, {path});
    auto file = addFile(item, path);
    scriptAuthorizations("d1", size);
    std::atomic<int> stops{0};
    bool cancel = false;
    UploadCallbacks callbacks;
    SharePluginPriorityList noRequests;
    GlobalCallerCallType_double_double_string progress([&](double done, double, const std::string&) {
        if (done > part + 1000 && stops.load() == 0) {
            ++stops;
            if (cancel)
                dest->abortUpload(file, noRequests);
            else
                dest->pauseTransfer();
        }
    });
    callbacks.progress = &progress;
    file->setCallbacks(callbacks);

    ASSERT_EQ(dest->uploadFile(file, "", "", "", "", "", 1, "", ""), 0);
    EXPECT_EQ(stops.load(), 1);
    EXPECT_EQ(file->getBytesUploaded(), part);
    EXPECT_FALSE(file->isUploadFileOpen());
    for (const auto& l : kavextest::lines(api->requests()))
        EXPECT_TRUE(l.rfind("PUT", 0) != 0) << "nothing marked: " << l;

    stops = 2;
    ASSERT_EQ(dest->uploadFile(file, "", "", "", "", "", 1, "", ""), 0);
    int firstParts = 0;
    for (const auto& l : storageLines())
        firstParts += l == "PUT /store/d1/1";
    EXPECT_EQ(firstParts, 1) << "the second attempt starts at part 2";
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(storage->storeWrites(kavextest::KavexCloud::partPath("d1", k)), 1) << k;
    EXPECT_EQ(sha256Text(dir, reassembled("d1", 3)), sha256(path));

    // A cancel during the first part of another file.
    auto other = addFile(makeItem(kMediaType_Video, {path}, "OTHER"), path);
    other->setCallbacks(callbacks);
    api->route("POST", "/derivatives", json(R"({"id":"d9"})", 201));
    scriptAuthorizations("d9", size);
    cancel = true;
    stops = 0;
    EXPECT_EQ(dest->uploadFile(other, "", "", "", "", "", 1, "", ""), kUploadError_Canceled);
    EXPECT_EQ(other->getBytesUploaded(), part);
}

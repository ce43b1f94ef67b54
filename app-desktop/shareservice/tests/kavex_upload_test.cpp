// One media file to the cloud: the record calls of a first upload, parts to
// storage, resumption after pauses and failures, and the completion marks.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app-desktop/shareservice/media/file_io_factory.h"
#include "app-desktop/shareservice/share_plugin_interface.h"
#include "kavex_cloud_fixture.h"
#include "kavex_media_fixtures.h"
#include "testsupport/log_capture.h"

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
              "Video\nmp4\nKAVX0042.MP4\nSurf\nKavexZuno\nfalse\n2021-06-15T08:30:00\nSong");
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

TEST_F(KavexUpload, PartArithmetic) {
    const uint64_t part = KavexSharePluginImpl::kPartSize;
    // A file of exactly one part, then one byte more: two parts, the second of 1 byte.
    const struct {
        uint64_t size;
        const char* derivative;
        std::vector<std::string> lengths;
    } sizes[] = {{part, "d1", {"5345280"}}, {part + 1, "d2", {"5345280", "1"}}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.size);
        const std::string path = randomFile(std::string(c.derivative) + ".bin", c.size);
        auto file = addFile(makeItem(kMediaType_Video, {path}, c.derivative), path);
        scriptAuthorizations(c.derivative, c.size);
        storage->clearRequests();
        ASSERT_EQ(dest->uploadFile(file, "", "", "", "", "", 1, "", ""), 0);
        std::vector<std::string> lengths;
        for (const auto& r : storage->requests())
            lengths.push_back(r.header("Content-Length"));
        EXPECT_EQ(lengths, c.lengths);
        EXPECT_EQ(sha256Text(dir, reassembled(c.derivative, int(c.lengths.size()))), sha256(path));
    }

    // Known records: resumption at part 3 (authorisation index 2), and a file
    // already sent is only marked complete.
    const std::string path = randomFile("resume.bin", 3 * part);
    auto resumed = addFile(makeItem(kMediaType_Video, {path}, "R"), path);
    auto done = addFile(makeItem(kMediaType_Video, {path}, "S"), path);
    for (const auto& [file, derivative] : {std::make_pair(resumed, "dR"), std::make_pair(done, "dS")}) {
        std::dynamic_pointer_cast<KavexUploadItem>(file->getParentItem())->setSourceMediumId("m1");
        file->setDerivativeId(derivative, false);
        file->setUploadId("u");
        scriptAuthorizations(derivative, 3 * part);
    }
    resumed->setBytesUploaded(2 * part);
    done->setBytesUploaded(3 * part);
    storage->clearRequests();
    api->clearRequests();
    ASSERT_EQ(dest->uploadFile(resumed, "", "", "", "", "", 1, "", ""), 0);
    ASSERT_EQ(dest->uploadFile(done, "", "", "", "", "", 1, "", ""), 0);
    EXPECT_EQ(storageLines(), std::vector<std::string>{"PUT /store/dR/3"});
    EXPECT_EQ(storage->storedBody(partPath("dR", 3)), kztest::readFile(path).substr(2 * part));
    EXPECT_EQ(kavextest::lines(api->requests()),
              (std::vector<std::string>{"GET /user-uploads/dR", "PUT /user-uploads/dR", "PUT /derivatives/dR",
                                        "GET /user-uploads/dS", "PUT /user-uploads/dS", "PUT /derivatives/dS"}));
}

TEST_F(KavexUpload, RefreshLimits) {
    const std::string path = randomFile("small.bin", 100);
    auto file = addFile(makeItem(kMediaType_Video, {path}), path);
    scriptAuthorizations("d1", 100);
    storage->route("PUT", partPath("d1", 1), json("busy", 503));
    EXPECT_EQ(dest->uploadFile(file, "", "", "", "", "", 1, "", ""), kUploadError_Upload);
    EXPECT_EQ(storage->requests().size(), 102u);
    int shows = 0;
    for (const auto& l : kavextest::lines(api->requests()))
        shows += l == "GET /user-uploads/d1";
    EXPECT_EQ(shows, 102) << "the first fetch and 101 refreshes";
    EXPECT_EQ(file->getBytesUploaded(), 0u);
    EXPECT_FALSE(file->isUploadFileOpen());

    // A refresh with another number of parts, and an authorisation for the wrong part.
    api->route("GET", "/user-uploads/d1", {json(authorizations("d1", 100)), json(authorizations("d1", 6000000))});
    EXPECT_EQ(dest->uploadFile(file, "", "", "", "", "", 1, "", ""), kUploadError_Authentication);
    std::string shifted = authorizations("d1", 100);
    shifted.replace(shifted.find("\"part\":1"), 8, "\"part\":2");
    api->route("GET", "/user-uploads/d1", json(shifted));
    EXPECT_EQ(dest->uploadFile(file, "", "", "", "", "", 1, "", ""), kUploadError_Authentication);
}

// Authorisations that run out before the file does: new ones are asked for
// once; when they do not reach further, the upload fails and nothing is marked
// complete.
TEST_F(KavexUpload, AuthorisationsThatRunOutAreRenewedOrTheUploadFails) {
    const uint64_t part = KavexSharePluginImpl::kPartSize, size = 2 * part + 100;
    const std::string path = randomFile("short.bin", size);
    struct {
        const char* name;
        std::vector<std::string> answers;  // sizes the authorisation lists cover, in turn
        int result;
    } cases[] = {
        {"the second set covers the file", {authorizations("d1", part), authorizations("d1", size)}, 0},
        {"the second set is no longer", {authorizations("d1", part), authorizations("d1", part)}, kUploadError_Upload},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = addFile(makeItem(kMediaType_Video, {path}, c.name), path);
        std::vector<kztest::HttpsFakeAnswer> answers;
        for (const std::string& a : c.answers)
            answers.push_back(json(a));
        api->route("GET", "/user-uploads/d1", answers);
        api->route("POST", "/derivatives", json(R"({"id":"d1"})", 201));
        api->clearRequests();
        EXPECT_EQ(c.result, dest->uploadFile(file, "", "", "", "", "", 1, "", ""));
        int marked = 0;
        for (const auto& l : kavextest::lines(api->requests()))
            marked += l == "PUT /user-uploads/d1";
        if (c.result == 0) {
            EXPECT_EQ(1, marked);
            EXPECT_EQ(sha256Text(dir, reassembled("d1", 3)), sha256(path));
        } else {
            EXPECT_EQ(0, marked) << "an upload with bytes missing is never marked complete";
            EXPECT_EQ(part, file->getBytesUploaded());
        }
    }
}

// The log holds no token, even with every level on and the SDK writing into it.
TEST_F(KavexUpload, TokensStayOutOfTheLog) {
    LogCapture log;
    kxsdk_log_use_sink(gcore::Logger::getInstance()->sink());
    const std::string path = randomFile("t.bin", 1000);
    auto file = addFile(makeItem(kMediaType_Video, {path}), path);
    scriptAuthorizations("d1", 1000);
    EXPECT_EQ(dest->uploadFile(file, "", "", "", "", "", 1, "", ""), 0);
    // Token setters that fail: a null handle handed in.
    KavexSharePluginImpl broken;
    broken.setClientOpaqueSettings(nullptr);
    broken.setCredentials(kavextest::kAccessToken, "dev-token-5b7c", true);
    broken.setClientInfo(api->url(), "cid", "csecret", kavextest::kDeviceId, kavextest::kClientName);
    broken.setCredentials(kavextest::kAccessToken, kavextest::kRefreshToken, false);
    broken.setClientInfo(api->url(), "cid", "csecret", kavextest::kDeviceId, kavextest::kClientName);
    kxsdk_log_use_sink(nullptr);
    bool saidWhich = false;
    for (const auto& l : capturedLines()) {
        for (const char* token : {kavextest::kAccessToken, kavextest::kRefreshToken, "dev-token-5b7c"})
            EXPECT_EQ(l.find(token), std::string::npos) << l;
        saidWhich |= l.find("access token of 14 bytes") != std::string::npos;
    }
    EXPECT_TRUE(saidWhich);
    EXPECT_GT(capturedLines().size(), 20u);
}

// A sign-out (empty credentials, either kind) leaves the handle no token to send.
TEST_F(KavexUpload, SignOutForgetsTheTokens) {
    api->route("POST", "/collections", json(R"({"id":"c9"})", 201));
    std::shared_ptr<ShareCollection> made;
    ASSERT_EQ(dest->createCollection("Trip", "", "", 1, &made), 0);
    EXPECT_EQ(api->requests().back().header("Authorization"), std::string("Bearer ") + kavextest::kAccessToken);
    for (bool deviceToken : {false, true}) {
        dest->setCredentials(kavextest::kAccessToken, kavextest::kRefreshToken, false);
        dest->setCredentials("", "", deviceToken);
        ASSERT_EQ(dest->createCollection("Trip", "", "", 1, &made), 0);
        EXPECT_EQ(api->requests().back().header("Authorization"), "") << deviceToken;
    }
}

// Credentials and client texts replaced on other threads while an upload runs.
TEST_F(KavexUpload, CredentialsChangeDuringAnUpload) {
    const uint64_t size = 3 * uint64_t(KavexSharePluginImpl::kPartSize);
    const std::string path = randomFile("c.bin", size);
    auto file = addFile(makeItem(kMediaType_Video, {path}), path);
    scriptAuthorizations("d1", size);
    std::atomic<bool> running{true};
    std::thread changer([&] {
        for (int i = 0; running; ++i) {
            dest->setCredentials(kavextest::kAccessToken, kavextest::kRefreshToken, i % 2 == 0);
            dest->setClientInfo(api->url(), "cid", "csecret", kavextest::kDeviceId, kavextest::kClientName);
            std::this_thread::yield();
        }
    });
    const int result = dest->uploadFile(file, "", "", "", "", "", 1, "", "");
    running = false;
    changer.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sha256Text(dir, reassembled("d1", 3)), sha256(path));
}

// Through the destination worker the share service makes: rules, the files
// queued, the worker's own thread uploading, then the medium marked complete.
TEST_F(KavexUpload, ThroughTheDestinationWorker) {
    api->route("GET", std::string("/pelorin/") + kavextest::kDeviceId + "/rules",
               json(R"({"rules":[{"rule_name":"src","match_criteria":{"media_types":["burst"]},)"
                    R"("task":{"preset":{"derivative_type":"source","container":"jpg"}},"labels":{"upload":"source"}}]})"));
    KXSharePluginInterface worker(kShareKavex);
    ASSERT_TRUE(worker.hasDestination());
    worker.setClientInfo(api->url(), "cid", "csecret", kavextest::kDeviceId, kavextest::kClientName);
    worker.setCredentials(kavextest::kAccessToken, kavextest::kRefreshToken, false);
    const std::vector<std::string> paths = {randomFile("b1.jpg", 3000), randomFile("b2.jpg", 4000)};
    auto item = makeItem(kMediaType_Burst, paths);
    item->setCaptureDate("2020-01-01T00:00:00");
    MediaFileList files;
    ASSERT_EQ(worker.getAndFillDerivativeList(item, &files, nullptr), 0);
    ASSERT_EQ(files.size(), 2u);

    std::mutex lock;
    std::condition_variable changed;
    int finished = 0;
    GlobalCallerCallType_uint32_uint32_string status([&](uint32_t state, uint32_t, const std::string&) {
        std::lock_guard<std::mutex> hold(lock);
        finished += isFinalMediaFileState(int(state));
        changed.notify_all();
    });
    UploadCallbacks callbacks;
    callbacks.status = &status;
    for (const auto& f : files) {
        f->setUploadPath(paths[size_t(f->getSourceFileIndex())]);
        f->setZemi(item->getSourceZemi());
        f->setCallbacks(callbacks);
    }
    // Each file's upload gets its own storage paths.
    api->route("GET", "/user-uploads/d1", {json(authorizations("b1", 3000)), json(authorizations("b2", 4000))});
    worker.startWorker();
    for (const auto& f : files)
        worker.enqueueUpload(f, "t", "", "", "", "", 1, "", "");
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return finished == 2; });
    }
    for (const auto& f : files)
        EXPECT_EQ(f->getState(), kMediaFileState_Uploaded);
    EXPECT_EQ(worker.setUploadComplete(item), 0);
    int derivativeMarks = 0, uploads = 0;
    for (const auto& l : kavextest::lines(api->requests())) {
        derivativeMarks += l == "PUT /derivatives/d1";
        uploads += l == "POST /user-uploads";
    }
    EXPECT_EQ(uploads, 2) << "one user upload per file of the burst";
    EXPECT_EQ(derivativeMarks, 1) << "only the last file marks the derivative";
    EXPECT_EQ(storage->storedBody(partPath("b1", 1)), kztest::readFile(paths[0]));
    EXPECT_EQ(storage->storedBody(partPath("b2", 1)), kztest::readFile(paths[1]));
}

namespace {

// Reads fail after the first 1000 bytes.
class FailingFile : public TessarinQuickTime64Atom::FileIO {
public:
    uint32_t Read(void* buffer, uint64_t length, uint64_t* count) override {
        if (Tell() >= 1000) {
            *count = 0;
            return 1;
        }
        return FileIO::Read(buffer, std::min<uint64_t>(length, 1000 - Tell()), count);
    }
};

class FailingFactory : public FileIOFactory {
public:
    std::unique_ptr<TessarinQuickTime64Atom::FileIO> Open(const std::string& path, const std::string&) override {
        auto file = std::make_unique<FailingFile>();
        file->Open(path);
        return file;
    }
};

}  // namespace

// A file that cannot be read ends the transfer: new authorisations would not help.
TEST_F(KavexUpload, UnreadableFileEndsTheTransfer) {
    const std::string path = randomFile("r.bin", 5000);
    auto file = addFile(makeItem(kMediaType_Video, {path}), path);
    file->setFileIOFactory(std::make_shared<FailingFactory>());
    scriptAuthorizations("d1", 5000);
    EXPECT_EQ(dest->uploadFile(file, "", "", "", "", "", 1, "", ""), kUploadError_FileIO);
    int shows = 0;
    for (const auto& l : kavextest::lines(api->requests()))
        shows += l == "GET /user-uploads/d1";
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(file->getBytesUploaded(), 0u);
    EXPECT_FALSE(file->isUploadFileOpen());
}

// The upload of one file as the share destination drives it: medium,
// derivative, upload, authorizations, parts to a second host (the storage
// fake on "localhost"), completion. Then the ways a single part fails.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "cloud_test_util.h"
#include "cloudsdk/kxsdk_morvane_media2_write.h"
#include "testsupport/testsupport.h"

namespace {

using cloudtest::jsonAnswer;
using cloudtest::Owned;
using kztest::HttpsFakeAnswer;

constexpr int64_t kPartSize = 5345280;
constexpr size_t kAnyCount = size_t(-1);

// Reads one part of a file; can be told to abort.
struct PartReader {
    FILE* file = nullptr;
    int64_t left = 0;
    bool abort = false;
    static size_t read(char* buffer, size_t size, size_t count, void* user) {
        auto* r = static_cast<PartReader*>(user);
        if (r->abort)
            return CURL_READFUNC_ABORT;
        const size_t want = size_t(std::min<int64_t>(int64_t(size * count), r->left));
        const size_t got = want ? std::fread(buffer, 1, want, r->file) : 0;
        r->left -= int64_t(got);
        return got;
    }
};

// Sums what the transfers report, as the destination does for its progress.
struct Progress {
    double sentBefore = 0, highest = 0;
    static int report(void* user, double, double, double, double uploaded) {
        auto* p = static_cast<Progress*>(user);
        p->highest = std::max(p->highest, p->sentBefore + uploaded);
        return 0;
    }
};

class PartUpload : public cloudtest::CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        storage = std::make_unique<kztest::HttpsFake>();
        ASSERT_TRUE(storage->running()) << storage->error();
        // One bundle trusts both fakes' CAs.
        bundle = dir.file("cas.pem");
        kztest::writeFile(bundle, kztest::readFile(fake->caFile()) + kztest::readFile(storage->caFile()));
        kxsdk_morvane_settings_destroy(settings);
        settings = nullptr;
        kxsdk_morvane_set_default_ca_bundle(bundle.c_str());
        ASSERT_EQ(0, kxsdk_morvane_settings_create(&settings, fake->url().c_str(), "cid", "csecret", "KavexTest/1.0"));
        kxsdk_morvane_settings_set_oauth2_tokens(settings, "access-1", "refresh-1");
    }
    std::string partUrl(int k) const { return storage->url("/part/" + std::to_string(k), "localhost"); }

    // Sends bytes [offset, offset + length) of path to the authorization.
    int sendPart(const std::string& path, int64_t offset, int32_t length, const kxsdk_morvane_upload_authorization* a,
                 int* status, Progress* progress = nullptr, bool abort = false, int32_t lowLimit = 100,
                 int32_t lowTime = 30) {
        PartReader reader{std::fopen(path.c_str(), "rb"), length, abort};
        if (!reader.file)
            return -99;
        fseeko(reader.file, offset, SEEK_SET);
        kxsdk_morvane_media2_upload_part_request r{};
        r.upload_id = "u1";
        r.file_path = path.c_str();
        r.bytes_to_send = length;
        r.authorization = a;
        r.read_callback = PartReader::read;
        r.read_callback_data = &reader;
        r.progress_callback = progress ? Progress::report : nullptr;
        r.progress_callback_data = progress;
        r.low_speed_limit = lowLimit;
        r.low_speed_time = lowTime;
        const int rc = kxsdk_morvane_media2_upload_part_v2(settings, &r, status);
        std::fclose(reader.file);
        return rc;
    }

    kztest::TempDir dir;
    std::string bundle;
    std::unique_ptr<kztest::HttpsFake> storage;
};

std::string authorizationsFor(const std::vector<std::string>& urls, int64_t size) {
    std::string list;
    for (size_t i = 0; i < urls.size(); ++i) {
        const int64_t length = std::min<int64_t>(kPartSize, size - int64_t(i) * kPartSize);
        list += std::string(i ? "," : "") + R"({"Content-Length":")" + std::to_string(length) + R"(","url":")" +
                urls[i] + R"(","part":)" + std::to_string(i + 1) + R"(,"method":"PUT"})";
    }
    return R"({"_embedded":{"authorizations":[)" + list +
           R"(]},"_pages":{"current_page":1,"per_page":10000,"total_items":)" + std::to_string(urls.size()) +
           R"(,"total_pages":1}})";
}

TEST_F(PartUpload, TwentyMegabytesArriveWholeAfterARefusedPart) {
    const int64_t size = 20 * 1000 * 1000;
    const std::string source = dir.file("clip.bin");
    {
        std::mt19937_64 random(36);
        std::string bytes(size_t(size), '\0');
        for (auto& b : bytes)
            b = char(random());
        ASSERT_TRUE(kztest::writeFile(source, bytes));
    }
    const int parts = int((size + kPartSize - 1) / kPartSize);
    std::vector<std::string> urls;
    for (int k = 1; k <= parts; ++k)
        urls.push_back(partUrl(k));
    fake->route("POST", "/media", jsonAnswer(R"({"id":"m1"})", 201));
    fake->route("POST", "/derivatives", jsonAnswer(R"({"id":"d1"})", 201));
    fake->route("POST", "/user-uploads", jsonAnswer(R"({"id":"u1"})", 201));
    fake->route("GET", "/user-uploads/d1", jsonAnswer(authorizationsFor(urls, size)));
    fake->route("PUT", "/user-uploads/d1", jsonAnswer("{}"));
    fake->route("PUT", "/derivatives/d1", jsonAnswer(R"({"id":"d1"})"));
    storage->route("PUT", "/part/*", HttpsFakeAnswer(200));
    storage->route("PUT", "/part/2", {HttpsFakeAnswer(403, "<Error>AccessDenied</Error>"), HttpsFakeAnswer(200)});

    // 1-3: medium, derivative, upload.
    auto medium = kxsdk_morvane_media2_create_request{};
    medium.on_public_profile = medium.revision_number = -1;
    medium.type = "Video";
    Owned<kxsdk_morvane_media2_create_response, kxsdk_morvane_media2_create_response_destroy> created;
    ASSERT_EQ(0, kxsdk_morvane_media2_create_v2(settings, &medium, created.out()));
    kxsdk_morvane_media2_derivative_create_request d{0, 8000000, "default", "2026-12-17T00:00:00Z", "mp4", 30.0,
                                                     "zemi-1", 1080, 1, "Source", created->media.id, nullptr, -1,
                                                     "source", "Source", 1920};
    Owned<kxsdk_morvane_media2_derivative_create_response, kxsdk_morvane_media2_derivative_create_response_destroy>
        derivative;
    ASSERT_EQ(0, kxsdk_morvane_media2_derivative_create_v2(settings, &d, derivative.out()));
    kxsdk_morvane_media2_upload_create_request u{derivative->derivative.id, 1, "default", "source"};
    Owned<kxsdk_morvane_media2_upload_create_response, kxsdk_morvane_media2_upload_create_response_destroy> upload;
    ASSERT_EQ(0, kxsdk_morvane_media2_upload_create_v2(settings, &u, upload.out()));

    // 4-5: authorizations, then every part; a refused part is sent again
    // after fresh authorizations.
    const std::string fileSize = std::to_string(size), partSize = std::to_string(kPartSize);
    kxsdk_morvane_media2_upload_show_request show{upload->id, "d1", 1, "default", fileSize.c_str(), partSize.c_str(),
                                                  0, 10000, 15};
    using Show = Owned<kxsdk_morvane_media2_upload_show_response, kxsdk_morvane_media2_upload_show_response_destroy>;
    auto auths = std::make_unique<Show>();
    ASSERT_EQ(0, kxsdk_morvane_media2_upload_show_v2(settings, &show, auths->out()));
    ASSERT_EQ(parts, (*auths)->num_parts);
    Progress progress;
    int refreshes = 0;
    for (int k = 1; k <= parts; ++k) {
        const auto& a = (*auths)->authorizations[k - 1];
        ASSERT_EQ(k, a.part);
        const int64_t offset = int64_t(k - 1) * kPartSize;
        const int32_t length = int32_t(std::min<int64_t>(kPartSize, size - offset));
        progress.sentBefore = double(offset);
        int status = 0;
        if (sendPart(source, offset, length, &a, &status, &progress) != 0) {
            ASSERT_LT(refreshes++, 2);
            auths = std::make_unique<Show>();
            ASSERT_EQ(0, kxsdk_morvane_media2_upload_show_v2(settings, &show, auths->out()));
            ASSERT_EQ(parts, (*auths)->num_parts);
            --k;
            continue;
        }
        EXPECT_EQ(200, status);
    }
    EXPECT_EQ(1, refreshes);
    EXPECT_EQ(double(size), progress.highest);

    // 6-7: completion.
    kxsdk_morvane_media2_upload_update_request done{"default", 1, "d1", fileSize.c_str(), upload->id, 1,
                                                    partSize.c_str()};
    Owned<kxsdk_morvane_media2_upload_update_response, kxsdk_morvane_media2_upload_update_response_destroy> updated;
    EXPECT_EQ(0, kxsdk_morvane_media2_upload_update_v2(settings, &done, updated.out()));
    kxsdk_morvane_media2_derivative_update_request available{1, 8000000, nullptr, "2026-12-17T00:01:00Z", nullptr,
                                                             30.0, nullptr, 1080, "d1", 1, nullptr, nullptr, 1,
                                                             "source", nullptr, 1920};
    Owned<kxsdk_morvane_media2_derivative_update_response, kxsdk_morvane_media2_derivative_update_response_destroy>
        finished;
    EXPECT_EQ(0, kxsdk_morvane_media2_derivative_update_v2(settings, &available, finished.out()));

    // The storage host got each part with its length and nothing else; the
    // last copy of each part, in order, is the file.
    std::map<std::string, std::string> lastBody;
    int partRequests = 0;
    for (const auto& r : storage->requests()) {
        ++partRequests;
        EXPECT_EQ("PUT", r.method());
        EXPECT_EQ(std::to_string(r.body.size()), r.header("Content-Length")) << r.target();
        for (const char* absent : {"Transfer-Encoding", "Expect", "Content-Type", "Accept", "Authorization"})
            EXPECT_EQ("", r.header(absent)) << absent << " on " << r.target();
        lastBody[r.target()] = r.body;
    }
    EXPECT_EQ(parts + 1, partRequests);
    std::string joined;
    for (int k = 1; k <= parts; ++k)
        joined += lastBody["/part/" + std::to_string(k)];
    const std::string received = dir.file("received.bin");
    ASSERT_TRUE(kztest::writeFile(received, joined));
    const auto sums = kztest::runCommand({"sha256sum", source, received});
    ASSERT_EQ(0, sums.exitCode) << sums.output;
    const std::string first = sums.output.substr(0, 64);
    EXPECT_EQ(first, sums.output.substr(sums.output.find('\n') + 1, 64));
    for (const auto& r : fake->requests())
        EXPECT_EQ("Bearer access-1", r.header("Authorization")) << r.target();
    EXPECT_EQ(2u, requestsFor("GET", "/user-uploads/d1?camera_position=default&file_size=20000000&id=u1&item_number=1"
                                     "&part_size=5345280&per_page=10000&exp_minute=15")
                      .size());
}

TEST_F(PartUpload, HowOnePartFails) {
    const std::string source = dir.file("small.bin");
    ASSERT_TRUE(kztest::writeFile(source, std::string(4096, 'k')));
    kxsdk_morvane_settings_set_refresh_modes(settings, KXSDK_REFRESH_MODE_REFRESH_TOKEN);
    fake->route("POST", "/v1/oauth2/token", jsonAnswer(R"({"access_token":"new","refresh_token":"r2"})"));
    struct Row {
        const char* name;
        HttpsFakeAnswer answer;
        const char* method;
        bool abort;
        int32_t lowLimit, lowTime;
        int rc, status;
        size_t requests;
    } rows[] = {
        {"stored", HttpsFakeAnswer(200), "PUT", false, 100, 30, 0, 200, 1},
        // The head has gone out before the first read: whether the fake logs the
        // cut request depends on timing, so its count is not checked.
        {"read abort", HttpsFakeAnswer(200), "PUT", true, 100, 30, -1000, 0, kAnyCount},
        {"timeout named in a 400", HttpsFakeAnswer(400, "<Error><Code>RequestTimeout</Code></Error>"), "PUT", false,
         100, 30, -21, 400, 1},
        {"other 400", HttpsFakeAnswer(400, "<Error><Code>BadDigest</Code></Error>"), "PUT", false, 100, 30, -63, 400,
         1},
        {"401 renews nothing", HttpsFakeAnswer(401), "PUT", false, 100, 30, -17, 401, 1},
        {"lower-case put", HttpsFakeAnswer(200), "put", false, 100, 30, -3, 0, 0},
        {"form POST", HttpsFakeAnswer(200), "POST", false, 100, 30, -3, 0, 0},
    };
    int part = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A part of its own per row: a cut request of an earlier row may reach
        // the fake's log late, and is not this row's.
        const std::string path = "/part/" + std::to_string(++part);
        const std::string url = partUrl(part);
        storage->route("PUT", path, row.answer);
        fake->clearRequests();
        const kxsdk_morvane_upload_authorization a{"4096", url.c_str(), 1, row.method};
        int status = -1;
        EXPECT_EQ(row.rc, sendPart(source, 0, 4096, &a, &status, nullptr, row.abort, row.lowLimit, row.lowTime));
        EXPECT_EQ(row.status, status);
        if (row.requests != kAnyCount) {
            size_t sent = 0;
            for (const auto& r : storage->requests()) sent += r.target() == path ? 1 : 0;
            EXPECT_EQ(row.requests, sent);
        }
        EXPECT_TRUE(fake->requests().empty());
    }
    // The transfer itself refuses a send method it does not take, before any traffic.
    for (int method : {int(KXSDK_REQUEST_FORM_POST), 999}) {
        SCOPED_TRACE(method);
        const std::string url = partUrl(++part), path = "/part/" + std::to_string(part);
        storage->route("PUT", path, HttpsFakeAnswer(200));
        kxsdk_http_response_buffer answer{nullptr, 0};
        int status = 0;
        EXPECT_EQ(-1, kxsdk_http_upload_file_multipart_direct(settings, method, url.c_str(), 0, nullptr, nullptr,
                                                              &status, &answer, nullptr, nullptr, 0, 0));
        for (const auto& r : storage->requests()) EXPECT_NE(path, r.target());
        kxsdk_free(answer.text);
    }
    // An empty part still announces its length.
    const std::string url = partUrl(++part), path = "/part/" + std::to_string(part);
    storage->route("PUT", path, HttpsFakeAnswer(200));
    const kxsdk_morvane_upload_authorization a{"0", url.c_str(), 1, "PUT"};
    int status = 0;
    EXPECT_EQ(0, sendPart(source, 0, 0, &a, &status));
    std::vector<kztest::HttpsFakeRequest> sent;
    for (const auto& r : storage->requests())
        if (r.target() == path) sent.push_back(r);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("0", sent[0].header("Content-Length"));
}

TEST_F(PartUpload, AStalledStorageHostTimesOutUnderTheLowSpeedLimit) {
    const std::string source = dir.file("small.bin");
    ASSERT_TRUE(kztest::writeFile(source, std::string(4096, 'k')));
    HttpsFakeAnswer stalled(200);
    stalled.delayMs = 120000;  // never answers within the test
    storage->route("PUT", "/part/1", stalled);
    const std::string url = partUrl(1);
    const kxsdk_morvane_upload_authorization a{"4096", url.c_str(), 1, "PUT"};
    int status = 0;
    EXPECT_EQ(-21, sendPart(source, 0, 4096, &a, &status, nullptr, false, 1000, 1));

    // Without a limit the same slow answer is waited for.
    HttpsFakeAnswer slow(200);
    slow.delayMs = 2500;
    storage->route("PUT", "/part/2", slow);
    const std::string second = partUrl(2);
    const kxsdk_morvane_upload_authorization b{"4096", second.c_str(), 2, "PUT"};
    EXPECT_EQ(0, sendPart(source, 0, 4096, &b, &status, nullptr, false, 0, 1));
    EXPECT_EQ(200, status);
}

}  // namespace

// The upload rules call and the music catalogue: cookies from the API fake,
// the catalogue and packages from a second fake as content-delivery host.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "cloud_test_util.h"
#include "cloudsdk/cloud_config.h"
#include "cloudsdk/kxsdk_morvane_media2_write.h"
#include "cloudsdk/kxsdk_morvane_music.h"
#include "cloudsdk/music_service.h"
#include "cloudsdk/settings.h"
#include "testsupport/testsupport.h"

namespace {

using cloudtest::jsonAnswer;
using cloudtest::Owned;
using kztest::HttpsFakeAnswer;

using Rules = Owned<kxsdk_morvane_rules_get_response, kxsdk_morvane_rules_get_response_destroy>;

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class RulesCall : public cloudtest::CloudTest {};

TEST_F(RulesCall, RulesOfADeviceTypeComeBackFormatted) {
    kxsdk_morvane_settings_set_oauth2_tokens(settings, "access-1", nullptr);
    const char* path = "/pelorin/Kavex%20Desktop/rules";
    const kxsdk_morvane_rules_get_request request{"Kavex Desktop"};
    struct Row {
        const char* name;
        HttpsFakeAnswer answer;
        int rc;
        const char* rules;  // NULL: none
        bool tree;          // the parsed answer kept in json
    } rows[] = {
        {"empty object", jsonAnswer("{}"), 0, "{}", true},
        {"members", jsonAnswer(R"({"presets":[{"label":"Source"}]})"), 0,
         "{\n    \"presets\": [\n        {\n            \"label\": \"Source\"\n        }\n    ]\n}", true},
        {"array", jsonAnswer("[1,2]"), 0, nullptr, true},
        {"not found", jsonAnswer(R"({"error":"x"})", 404), -18, nullptr, false},
        {"no body", HttpsFakeAnswer(200, ""), -3, nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake->route("GET", path, row.answer);
        fake->clearRequests();
        Rules out;
        EXPECT_EQ(row.rc, kxsdk_morvane_rules_get_v2(settings, &request, out.out()));
        if (row.rules) {
            ASSERT_NE(nullptr, out->rules);
            EXPECT_EQ(row.rules, std::string(out->rules));
            EXPECT_TRUE(cloudtest::jqAccepts(out->rules));
        } else {
            EXPECT_EQ(nullptr, out->rules);
        }
        EXPECT_EQ(row.tree, out->json != nullptr);
        const auto sent = requestsFor("GET", path);
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ("application/vnd.kavex.mq.preset+json; version=2.0", sent[0].header("Accept"));
    }
    Rules none;
    EXPECT_EQ(-3, kxsdk_morvane_rules_get_v2(settings, nullptr, none.out()));
}

// The API fake (cookies) and a content-delivery fake (catalogue, packages).
// The installed configuration names the three catalogues by host: qa is
// "localhost", staging 127.0.0.2 and production 127.0.0.1 of the second fake.
class Music : public cloudtest::CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        cdn = std::make_unique<kztest::HttpsFake>();
        ASSERT_TRUE(cdn->running()) << cdn->error();
        const std::string bundle = dir.file("cas.pem");
        kztest::writeFile(bundle, kztest::readFile(fake->caFile()) + kztest::readFile(cdn->caFile()));
        kxsdk_morvane_set_default_ca_bundle(bundle.c_str());
        writeConfig(cdn->url(kCatalogue));
        object = std::make_unique<KXSDKMorvane::Settings>();
        object->setBaseUrl(fake->url("/qa"));
        object->setUserAgent("Kavex Desktop App/2.0.0 (MusicService; Linux)");
        object->setOAuth2Tokens("access-1", "refresh-1");
        ASSERT_NE(nullptr, object->handle());
        music.settings = object.get();
        music.use_get_for_cookies = true;
        fake->route("GET", "/qa/music/authorize",
                    HttpsFakeAnswer(200, "{}",
                                    {{"Set-Cookie", "a=1 "},
                                     {"set-cookie", "b=2"},
                                     {"Set-Cookie", "c=3"},
                                     {"Set-Cookie", "d=4"},
                                     {"Content-Type", "application/json"}}));
    }
    void TearDown() override {
        object.reset();
        KXSDKMorvane::CloudConfig::setPath("");
        CloudTest::TearDown();
    }
    void writeConfig(const std::string& production) {
        const std::string file = dir.file(KXSDKMorvane::CloudConfig::kFileName);
        auto env = [&](const char* name, const std::string& catalogue) {
            return std::string("\"") + name + R"(":{"api_base_url":")" + fake->url() +
                   R"(","client_id":"c","client_secret":"s","music_catalogue_url":")" + catalogue + "\"}";
        };
        kztest::writeFile(file, "{\"environments\":{" + env("production", production) + "," +
                                    env("staging", cdn->url(kCatalogue, "127.0.0.2")) + "," +
                                    env("qa", cdn->url(kCatalogue, "localhost")) + "}}");
        KXSDKMorvane::CloudConfig::setPath(file);
    }
    static std::string song(const std::string& extra) {
        return R"({"package_url":"https://x/p.zip","package_size":5000,"id":"s1","version":2,"title":"T",)"
               R"("active":true,"default":false,"genre":"rock","vibes":["calm",3],"durations":[15,30],)"
               R"("effective_date":"2026-01-01","expiry_date":"2027-01-01")" +
               extra + "}";
    }
    static constexpr const char* kCatalogue = "/MusicServiceCatalog.json";

    kztest::TempDir dir;
    std::unique_ptr<kztest::HttpsFake> cdn;
    std::unique_ptr<KXSDKMorvane::Settings> object;
    KXSDKMorvane::MusicService music;
};

TEST_F(Music, CatalogueWithCookiesFetchedOnceAndNoBearerOffTheApiHost) {
    cdn->route("GET", kCatalogue,
               jsonAnswer(R"({"version":"7","templates":[)" + song(R"(,"artist":"A","bpm":120)") + "," +
                          song(R"(,"bpm":90)") + "]}"));
    const auto result = music.getCatalogue();
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(200, result.http_status);
    EXPECT_TRUE(cloudtest::jqAccepts(result.body));
    EXPECT_EQ("7", music.catalogue_version);
    ASSERT_EQ(2u, music.songs.size());
    EXPECT_EQ("A", music.songs[0].artist);
    EXPECT_EQ("", music.songs[1].artist);
    EXPECT_EQ(90, music.songs[1].bpm);
    EXPECT_EQ((std::vector<std::string>{"calm", ""}), music.songs[0].vibes);
    EXPECT_EQ((std::vector<int32_t>{15, 30}), music.songs[0].durations);
    // The lower-case line counts too (HTTP/2 sends every name in lower case).
    EXPECT_EQ("a=1", music.cookies[0]);
    EXPECT_EQ("b=2", music.cookies[1]);
    EXPECT_EQ("c=3", music.cookies[2]);

    EXPECT_EQ(0, music.getCatalogue().status);
    const auto cookieRequests = fake->requests();
    ASSERT_EQ(1u, cookieRequests.size());
    EXPECT_EQ(0u, cookieRequests[0].target().rfind("/qa/music/authorize?foo=", 0));
    EXPECT_EQ("Bearer access-1", cookieRequests[0].header("Authorization"));
    EXPECT_EQ("application/vnd.kavex.mq.music+json; version=2.0.0", cookieRequests[0].header("Accept"));
    const auto catalogueRequests = cdn->requests();
    ASSERT_EQ(2u, catalogueRequests.size());
    for (const auto& r : catalogueRequests) {
        EXPECT_EQ("", r.header("Authorization"));
        EXPECT_EQ("localhost:" + std::to_string(cdn->port()), r.header("Host"));
        std::vector<std::string> cookies;
        for (const auto& line : r.headerLines)
            if (line.rfind("Cookie: ", 0) == 0)
                cookies.push_back(line);
        EXPECT_EQ((std::vector<std::string>{"Cookie: a=1", "Cookie: b=2", "Cookie: c=3"}), cookies);
    }
}

TEST_F(Music, CatalogueEdgesAndTheEnvironmentChoice) {
    for (auto& c : music.cookies)
        c = "k=v";
    struct Row {
        const char* name;
        std::string body;
        int status, sdk;
        size_t songs;
    } rows[] = {
        {"no bpm", R"({"version":"1","templates":[)" + song("") + "]}", 1, -34, 0},
        // An element that is no object lacks every required key: -34, which stays -34 beside another -34.
        {"number beside a song without bpm", R"({"version":"1","templates":[7,)" + song("") + "]}", 1, -34, 0},
        {"no templates", R"({"version":"1"})", 0, 0, 0},
        {"no version", R"({"templates":[]})", 1, -34, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        music.songs.assign(3, {});
        cdn->route("GET", kCatalogue, jsonAnswer(row.body));
        const auto result = music.getCatalogue();
        EXPECT_EQ(row.status, result.status);
        EXPECT_EQ(row.sdk, result.sdk_result);
        if (row.status == 0) {
            EXPECT_EQ(row.songs, music.songs.size());
        }
    }
    EXPECT_TRUE(fake->requests().empty());

    // "qa" wins over "staging"; neither selects production.
    cdn->route("GET", kCatalogue, jsonAnswer(R"({"version":"1"})"));
    const char* jar[3] = {"a=1", "b=2", "c=3"};
    using Catalogue =
        Owned<kxsdk_morvane_music_catalogue_get_response, kxsdk_morvane_music_catalogue_get_response_destroy>;
    const struct {
        const char* base;
        const char* host;
    } choices[] = {{"/qa-staging", "localhost"}, {"/staging", "127.0.0.2"}, {"/live", "127.0.0.1"}};
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.base);
        cdn->clearRequests();
        kxsdk_morvane_settings_set_baseurl(object->handle(), fake->url(choice.base).c_str());
        Catalogue out;
        EXPECT_EQ(0, kxsdk_morvane_music_catalogue_get_v2(object->handle(), jar, out.out()));
        ASSERT_EQ(1u, cdn->requests().size());
        EXPECT_EQ(std::string(choice.host) + ":" + std::to_string(cdn->port()), cdn->requests()[0].header("Host"));
    }
    // A catalogue address that is not https is never asked.
    writeConfig("http://127.0.0.1:" + std::to_string(cdn->port()) + kCatalogue);
    cdn->clearRequests();
    Catalogue plain;
    EXPECT_EQ(-3, kxsdk_morvane_music_catalogue_get_v2(object->handle(), jar, plain.out()));
    const char* partial[3] = {"a=1", nullptr, "c=3"};
    Catalogue missing;
    kxsdk_morvane_settings_set_baseurl(object->handle(), fake->url("/qa").c_str());
    EXPECT_EQ(-46, kxsdk_morvane_music_catalogue_get_v2(object->handle(), partial, missing.out()));
    EXPECT_TRUE(cdn->requests().empty());
}

TEST_F(Music, TooFewCookiesAndNoSettings) {
    fake->route("GET", "/qa/music/authorize", HttpsFakeAnswer(200, "{}", {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}));
    EXPECT_EQ(4, music.getCatalogue().status);
    EXPECT_EQ("a=1", music.cookies[0]);
    EXPECT_TRUE(cdn->requests().empty());
    // A refused cookie request stores nothing; its codes come back with status 4.
    KXSDKMorvane::MusicService refused;
    refused.settings = object.get();
    refused.use_get_for_cookies = true;
    fake->route("GET", "/qa/music/authorize", jsonAnswer(R"({"error":"x"})", 500));
    const auto result = refused.downloadTemplate("https://x/p.zip", nullptr, dir.file("p"));
    EXPECT_EQ(4, result.status);
    EXPECT_EQ(-73, result.sdk_result);
    EXPECT_EQ(500, result.http_status);
    EXPECT_TRUE(refused.cookies[0].empty());
    KXSDKMorvane::MusicService unset;
    EXPECT_EQ(3, unset.getCatalogue().status);
    int32_t size = 0;
    EXPECT_EQ(3, unset.downloadTemplate("https://x", &size, dir.file("p")).status);
}

// Writes through stdio but refuses every byte past a limit.
struct FailingOps {
    static size_t& limit() {
        static size_t n = 0;
        return n;
    }
    static size_t& written() {
        static size_t n = 0;
        return n;
    }
    static void* open(const char* path, const char* mode) { return std::fopen(path, mode); }
    static int64_t write(void* f, const void* data, size_t bytes) {
        const size_t room = limit() > written() ? limit() - written() : 0;
        const size_t n = std::fwrite(data, 1, std::min(room, bytes), static_cast<FILE*>(f));
        written() += n;
        return int64_t(n);
    }
    static int seek(void* f, int64_t offset, int whence) { return fseeko(static_cast<FILE*>(f), offset, whence); }
    static int close(void* f) { return std::fclose(static_cast<FILE*>(f)); }
};

TEST_F(Music, PackageDownloads) {
    for (auto& c : music.cookies)
        c = "k=v";
    cdn->route("GET", "/pkg/song.zip", HttpsFakeAnswer(200, std::string(4999, 'p')));
    const std::string package = cdn->url("/pkg/song.zip", "localhost");
    const std::string out = dir.file("song.zip");
    struct Row {
        int32_t expected;
        int status;
    } rows[] = {{999, 0}, {5000, 7}, {4999, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        int32_t size = row.expected;
        EXPECT_EQ(row.status, music.downloadTemplate(package, &size, out).status);
        EXPECT_EQ(4999, size);
        EXPECT_EQ(std::string(4999, 'p'), kztest::readFile(out));
    }
    for (const auto& r : cdn->requests()) {
        EXPECT_EQ("", r.header("Authorization"));
        EXPECT_EQ("k=v", r.header("Cookie"));
    }

    // Not https: refused, nothing asked.
    cdn->clearRequests();
    int32_t size = 0;
    const auto plain = music.downloadTemplate("http://localhost:" + std::to_string(cdn->port()) + "/pkg/song.zip",
                                              &size, dir.file("plain.zip"));
    EXPECT_EQ(1, plain.status);
    EXPECT_EQ(-3, plain.sdk_result);
    EXPECT_TRUE(cdn->requests().empty());
    EXPECT_FALSE(fileExists(dir.file("plain.zip")));
    // With an expected size the failed download is a size mismatch: nothing came.
    size = 5000;
    const auto plainSized = music.downloadTemplate(
        "http://localhost:" + std::to_string(cdn->port()) + "/pkg/song.zip", &size, dir.file("plain.zip"));
    EXPECT_EQ(7, plainSized.status);
    EXPECT_EQ(-3, plainSized.sdk_result);
    EXPECT_EQ(0, size);

    // A disk that fills up: the download fails and leaves no file.
    FailingOps::limit() = 1000;
    FailingOps::written() = 0;
    const kxsdk_file_ops ops{FailingOps::open, nullptr, FailingOps::write, FailingOps::seek, nullptr, FailingOps::close};
    kxsdk_morvane_music_template_download_request request{{"k=v", "k=v", "k=v"}, package.c_str(), 0,
                                                          dir.file("full.zip").c_str(), &ops, nullptr, nullptr};
    const std::string fullPath = dir.file("full.zip");
    request.output_path = fullPath.c_str();
    Owned<kxsdk_morvane_music_template_download_response, kxsdk_morvane_music_template_download_response_destroy> r;
    EXPECT_EQ(-10, kxsdk_morvane_music_template_download_v2(object->handle(), &request, r.out()));
    EXPECT_FALSE(fileExists(fullPath));
    request.expected_size = 5000;
    request.file_ops = nullptr;
    Owned<kxsdk_morvane_music_template_download_response, kxsdk_morvane_music_template_download_response_destroy> r2;
    EXPECT_EQ(-47, kxsdk_morvane_music_template_download_v2(object->handle(), &request, r2.out()));
    EXPECT_EQ(4999, r2->bytes_written);
}

}  // namespace

namespace {

// A package whose server stops sending: raising the cancel flag from another
// thread ends the download, which fails.
TEST_F(Music, CancelEndsAStalledPackageDownload) {
    for (auto& c : music.cookies)
        c = "k=v";
    HttpsFakeAnswer stalled(200, std::string(5000, 'p'));
    stalled.stallAfter = 100;
    cdn->route("GET", "/pkg/stall.zip", stalled);
    std::atomic<bool> done{false};
    KXSDKMorvane::CallResult result;
    std::thread download([&] {
        int32_t size = 0;
        result = music.downloadTemplate(cdn->url("/pkg/stall.zip", "localhost"), &size, dir.file("stall.zip"));
        done = true;
    });
    ASSERT_TRUE(kztest::eventually([&] { return !cdn->requests().empty(); }, 20000));
    music.cancel = true;
    EXPECT_TRUE(kztest::eventually([&] { return done.load(); }, 20000));
    download.join();
    music.cancel = false;
    EXPECT_NE(0, result.status);
}

}  // namespace

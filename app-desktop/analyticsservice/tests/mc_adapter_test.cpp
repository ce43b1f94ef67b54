// The collector adapter: gzip form, signature and the answers of a real HTTPS peer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <regex>
#include <set>

#include "app-desktop/analyticsservice/analytics_config.h"
#include "app-desktop/analyticsservice/mc_adapter.h"
#include "service_fixture.h"
#include "testsupport/failing_allocations.h"
#include "testsupport/log_capture.h"

using namespace analyticstest;

TEST(MCAdapter, BatchesAreOneCompleteGzipMemberThatToolsRead) {
    std::string hundred = "{\"log_ts\": \"2024-01-02T03:04:05Z\",\"header\": {},\"events\": [";
    for (int i = 0; i < 100; ++i)
        hundred += (i ? "," : "") + std::string("{\"event\":{\"event_type\":\"t") + std::to_string(i) + "\"}}";
    hundred += "]}";
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 131) & 0xff));
    const std::string inputs[] = {"", "{}", hundred, binary};
    kztest::TempDir dir;
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input.size());
        std::vector<uint8_t> gz;
        ASSERT_EQ(Z_STREAM_END, MCAdapter::compressCachedAnalytics(input, gz));
        ASSERT_LE(gz.size(), MCAdapter::compressBound(input.size()));
        const std::string file = dir.file("b.gz");
        kztest::writeFile(file, std::string(gz.begin(), gz.end()));
        EXPECT_EQ(0, kztest::runCommand({"gzip", "-t", file}).exitCode);
        kztest::runCommand({"sh", "-c", "zcat '" + file + "' > '" + dir.file("b") + "'"});
        EXPECT_EQ(input, kztest::readFile(dir.file("b")));
        std::string back;
        EXPECT_EQ(Z_STREAM_END, MCAdapter::decompressCachedAnalytics(gz.data(), gz.size(), back));
        EXPECT_EQ(input, back);
        // Any cut leaves the out-text untouched and reports a negative status.
        for (size_t cut : {size_t(0), gz.size() / 2, gz.size() - 1}) {
            std::string untouched = "untouched";
            EXPECT_LT(MCAdapter::decompressCachedAnalytics(gz.data(), cut, untouched), 0) << cut;
            EXPECT_EQ("untouched", untouched);
        }
    }
    // The short document is longer compressed and still complete; the 100 events shrink.
    std::vector<uint8_t> gz;
    MCAdapter::compressCachedAnalytics("{}", gz);
    EXPECT_GT(gz.size(), 2u);
    MCAdapter::compressCachedAnalytics(hundred, gz);
    EXPECT_LT(gz.size(), hundred.size() / 4);
}

TEST(MCAdapter, NoncesAreUniformlyDrawnAndTheSignatureIsSha512OfNonceTimeAndConstant) {
    std::set<std::string> seen;
    const std::string alphabet = MCAdapter::kNonceAlphabet;
    ASSERT_EQ(69u, alphabet.size());
    for (int i = 0; i < 1000; ++i) {
        const std::string nonce = MCAdapter::makeNonce();
        ASSERT_EQ(24u, nonce.size());
        EXPECT_EQ(std::string::npos, nonce.find_first_not_of(alphabet)) << nonce;
        seen.insert(nonce);
    }
    EXPECT_EQ(1000u, seen.size());  // all made within the same second
    MCAdapter adapter(kSigningConstant);
    const std::string nonce = "aB3!#$&*+-xyzXYZ01234567", time = "2024-01-02T03:04:05Z";
    const std::string signature = adapter.makeSignature(nonce, time);
    EXPECT_TRUE(std::regex_match(signature, std::regex("[0-9a-f]{128}")));
    EXPECT_EQ(opensslSha512(nonce + time + kSigningConstant), signature);
    EXPECT_TRUE(std::regex_match(MCAdapter::makeTime(), std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")));
}

class CollectorUpload : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kztest::HttpsFake::available() || !kztest::haveProgram("openssl")) GTEST_SKIP() << "no HTTPS fake";
        fake = std::make_unique<kztest::HttpsFake>();
        ASSERT_TRUE(fake->running()) << fake->error();
        settings.serverUrl = fake->url(kCollectorPath);
        settings.userAgent = "Maker Inc/Model 1/Debian GNU/Linux 12 (bookworm)/12/1.0";
    }
    std::unique_ptr<MCAdapter> adapter(UploadLimits limits = {}) {
        auto a = std::make_unique<MCAdapter>(kSigningConstant, limits);
        a->init(fake->caFile(), settings);
        return a;
    }
    std::unique_ptr<kztest::HttpsFake> fake;
    CollectorSettings settings;
    const std::vector<uint8_t> body{0x1f, 0x8b, 1, 2, 3};
};

TEST_F(CollectorUpload, ACameraUploadWithoutMemoryForItsOutputSendsNothingAndSaysSo) {
    fake->route("POST", kCollectorPath, kztest::HttpsFakeAnswer(200));
    auto a = adapter();
    const std::vector<uint8_t> big(1 << 20, 7);
    LogCapture log;
    kztest::failingAllocationsFrom = big.size() + 1;  // the output needs the deflate bound, above the input
    const int rc = a->sendCameraAnalytics("SN 1", big.data(), big.size(), "uuid-3", "", 1);
    kztest::failingAllocationsFrom = 0;
    EXPECT_EQ(Z_MEM_ERROR, rc);
    EXPECT_TRUE(log.contains("MCAdapter::sendCameraAnalytics() - malloc returned NULL"));
    EXPECT_TRUE(fake->requests().empty());
}

TEST_F(CollectorUpload, HeadersComeInOrderEncodedAndLeaveOutEmptyOnes) {
    fake->route("POST", kCollectorPath, kztest::HttpsFakeAnswer(200));
    auto a = adapter();
    ASSERT_EQ(0, a->sendCachedAnalytics(body.data(), body.size(), "uuid-1", "", 0));
    a->setTester("qa tester/1");
    a->setEnvironment("staging");
    ASSERT_EQ(0, a->sendCachedAnalytics(body.data(), body.size(), "uuid-2", "user 7", 1));
    ASSERT_EQ(0, a->sendCameraAnalytics("SN 1", body.data(), body.size(), "uuid-3", "", 1));
    const auto requests = fake->requests();
    ASSERT_EQ(3u, requests.size());
    Upload plain{requests[0], "", }, full{requests[1], ""}, camera{requests[2], ""};
    EXPECT_EQ((std::vector<std::string>{"_xkxdatacategory_", "Content-Type", "Content-Length", "_xkxenvironment_",
                                        "uuid_text", "analytics_opt_in", "access_token", "r", "dt"}),
              plain.ownHeaders());
    EXPECT_EQ((std::vector<std::string>{"_xkxdatacategory_", "Content-Type", "Content-Length", "_xkxenvironment_",
                                        "tester", "uuid_text", "analytics_opt_in", "access_token", "r", "dt",
                                        "user_id"}),
              full.ownHeaders());
    EXPECT_EQ((std::vector<std::string>{"_xkxdatacategory_", "Content-Type", "Content-Length", "camera_sn",
                                        "_xkxenvironment_", "tester", "uuid_text", "analytics_opt_in",
                                        "access_token", "r", "dt"}),
              camera.ownHeaders());
    EXPECT_EQ("qa%20tester%2F1", full.header("tester"));
    EXPECT_EQ("user%207", full.header("user_id"));
    EXPECT_EQ("staging", full.header("_xkxenvironment_"));
    EXPECT_EQ("SN%201", camera.header("camera_sn"));
    EXPECT_EQ("Maker%20Inc%2FModel%201%2FDebian%20GNU%2FLinux%2012%20%28bookworm%29%2F12%2F1.0",
              plain.header("User-Agent"));
    EXPECT_EQ(std::string(body.begin(), body.end()), plain.request.body);
    EXPECT_EQ(std::to_string(body.size()), plain.header("Content-Length"));
    for (const Upload* u : {&plain, &full, &camera}) {
        const std::string r = percentDecode(u->header("r")), dt = percentDecode(u->header("dt"));
        EXPECT_EQ(opensslSha512(r + dt + kSigningConstant), u->header("access_token"));
    }
    EXPECT_NE(plain.header("r"), full.header("r"));
}

TEST_F(CollectorUpload, TheAnswerDecidesTheResult) {
    struct Row {
        int status;
        int result;
    } rows[] = {
        {200, UploadResult::kDelivered}, {204, UploadResult::kDelivered}, {302, UploadResult::kFailed},
        {400, UploadResult::kRefused},   {401, UploadResult::kFailed},    {403, UploadResult::kFailed},
        {404, UploadResult::kNotFound},  {406, UploadResult::kFailed},    {408, UploadResult::kFailed},
        {413, UploadResult::kRefused},   {429, UploadResult::kFailed},    {500, UploadResult::kFailed},
        {503, UploadResult::kFailed},
    };
    auto a = adapter();
    for (const Row& row : rows) {
        kztest::HttpsFakeAnswer answer(row.status);
        if (row.status == 302) answer.headers = {{"Location", fake->url("/elsewhere")}};
        fake->route("POST", kCollectorPath, answer);
        fake->clearRequests();
        EXPECT_EQ(row.result, a->sendCachedAnalytics(body.data(), body.size(), "u", "", 0)) << row.status;
        EXPECT_EQ(1u, fake->requests().size()) << row.status;  // no redirect is followed
    }
}

TEST_F(CollectorUpload, NothingLeavesWithoutABodyAConstantATrustedPeerOrHttps) {
    fake->route("POST", kCollectorPath, kztest::HttpsFakeAnswer(200));
    auto a = adapter();
    EXPECT_EQ(UploadResult::kBadArgument, a->sendCachedAnalytics(nullptr, 0, "u", "", 0));
    MCAdapter unsigned_;
    unsigned_.init(fake->caFile(), settings);
    EXPECT_EQ(UploadResult::kBadArgument, unsigned_.sendCachedAnalytics(body.data(), body.size(), "u", "", 0));
    MCAdapter untrusted(kSigningConstant);
    untrusted.init(fake->otherCaFile(), settings);
    EXPECT_EQ(UploadResult::kFailed, untrusted.sendCachedAnalytics(body.data(), body.size(), "u", "", 0));
    CollectorSettings plainHttp = settings;
    plainHttp.serverUrl = "http://127.0.0.1:" + std::to_string(fake->port()) + kCollectorPath;
    a->setSettings(plainHttp);
    EXPECT_EQ(UploadResult::kFailed, a->sendCachedAnalytics(body.data(), body.size(), "u", "", 0));
    EXPECT_TRUE(fake->requests().empty());
}

TEST_F(CollectorUpload, AStalledCollectorTimesOut) {
    kztest::HttpsFakeAnswer stall(200);
    stall.delayMs = 30000;
    fake->route("POST", kCollectorPath, stall);
    UploadLimits limits;
    limits.lowSpeedTimeSeconds = 1;
    limits.lowSpeedLimitBytes = 100000;
    EXPECT_EQ(UploadResult::kTimedOut, adapter(limits)->sendCachedAnalytics(body.data(), body.size(), "u", "", 0));
    // A peer that takes the connection but never answers the TLS hello: the connect time-out.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(listener, 4));
    ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
    settings.serverUrl = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + kCollectorPath;
    limits.connectTimeoutSeconds = 1;
    limits.lowSpeedTimeSeconds = 600;
    EXPECT_EQ(UploadResult::kTimedOut, adapter(limits)->sendCachedAnalytics(body.data(), body.size(), "u", "", 0));
    close(listener);
}

TEST(AnalyticsServiceConfig, CollectorsMustBePlainHttpsOrigins) {
    struct Row {
        const char* origin;
        const char* endpoint;
    } rows[] = {
        {"https://analytics.example.com", "https://analytics.example.com/dse-ep/MessageProxy"},
        {"HTTPS://host:8443/", "https://host:8443/dse-ep/MessageProxy"},
        {"http://analytics.example.com", ""},
        {"https://host/other/path", ""},
        {"https://user@host", ""},
        {"https://host?x=1", ""},
        {"https://", ""},
        {"", ""},
    };
    for (const Row& row : rows) EXPECT_EQ(row.endpoint, AnalyticsServiceConfig::endpointFor(row.origin)) << row.origin;

    kztest::TempDir dir;
    AnalyticsServiceConfig config;
    kztest::writeFile(dir.file("c.json"), "{\"production_collector\": \"https://p.example\", \"staging_collector\": "
                                          "\"ftp://s.example\", \"signing_constant\": \"not-a-uuid\", "
                                          "\"cache_threshold\": 7, \"wait_ms\": -5, \"max_database_size\": 4294967296}");
    ASSERT_TRUE(AnalyticsServiceConfig::load(dir.file("c.json"), &config));
    EXPECT_EQ("https://p.example/dse-ep/MessageProxy", config.productionEndpoint);
    EXPECT_EQ("", config.stagingEndpoint);
    EXPECT_EQ("", config.signingConstant);
    EXPECT_EQ(7, config.params.cacheThreshold);
    EXPECT_EQ(1000, config.params.waitMs);
    EXPECT_EQ(4294967296, config.params.maxDatabaseSize);
    EXPECT_FALSE(AnalyticsServiceConfig::load(dir.file("missing.json"), &config));
}

// Version patterns, the features file, and the refresh on a hand-driven scheduler.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "app-desktop/updateservice/remote_settings.h"
#include "app-desktop/updateservice/task_scheduler.h"
#include "recording_delegate.h"
#include "sdk-core/messages/update_service.h"
#include "sdk-core/msgbus/json.h"
#include "testsupport/https_fake.h"

namespace {

using KXMessageBus::UpdateService::KXMsgFetchRemoteSettingsResponse;

TEST(RemoteSettingsPatterns, MatchOnTheDeepestPlaceBothHave) {
    struct Case {
        const char* pattern;
        const char* version;
        bool match;
    } const cases[] = {
        {"3.5.2.9", "3.5.2.10", false}, {"3.5", "3.5.2.10", true},   {"3", "3.5.2.10", true},
        {"3.5.1.7", "3.5.1.7", true},   {"3.5.1.7", "3.5.1", true},  {"3.5.1.7", "3.5.1.8", false},
        {"0", "0.1", false},            {"0", "0", false},           {"0.9", "0.9.3.1", true},
        {"4", "3.5", false},            {"3", "", false},            {"", "3", false},
        {"3.x", "3.7", true},           {"-1.2", "1.2", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(versionPatternMatches(c.pattern, c.version), c.match) << c.pattern << " vs " << c.version;
}

std::string settingsFor(const std::string& document, const std::string& version) {
    auto doc = KXMessageBus::jsonParse(document);
    return doc ? RemoteSettingsController::ParseSettings(*doc, version) : "<no json>";
}

TEST(RemoteSettingsParse, TheFirstMatchingObjectInDocumentOrderWins) {
    const std::string doc =
        R"({"TTL": 3600, "versions": {"3.5.2.9": {"a": 0}, "3.5": {"a": 1, "list": [1, 2]}, "3": {"b": 2}}})";
    EXPECT_EQ(settingsFor(doc, "3.5.2.10"), R"({"a":1,"list":[1,2]})");
    EXPECT_EQ(settingsFor(doc, "3.1"), R"({"b":2})");
    EXPECT_EQ(settingsFor(doc, ""), "");
    // Values that are not objects are skipped even when the name matches.
    EXPECT_EQ(settingsFor(R"({"Versions": {"3.5": [1], "3": 7, "3.0": {"c": true}}})", "3.5.0.0"), "");
    EXPECT_EQ(settingsFor(R"({"Versions": {"3.5": [1], "3": {"c": true}}})", "3.5.0.0"), R"({"c":true})");
    EXPECT_EQ(settingsFor(R"({"Other": {}})", "3.5"), "");
}

TEST(RemoteSettingsParse, TimeToLiveFallsBackToADay) {
    struct Case {
        const char* document;
        int64_t ttl;
    } const cases[] = {
        {R"({"TTL": 3600})", 3600}, {R"({"ttl": 100})", 100},  {R"({"TTL": 0})", 86400},
        {R"({"TTL": -1})", 86400},  {R"({"TTL": "60"})", 86400}, {R"({})", 86400},
        {R"({"TTL": 1e12})", 2147483647}, {R"({"TTL": 0.5})", 0},
    };
    for (const Case& c : cases) {
        auto doc = KXMessageBus::jsonParse(c.document);
        ASSERT_TRUE(doc);
        EXPECT_EQ(RemoteSettingsController::ParseTTL(*doc), c.ttl) << c.document;
    }
}

class RemoteSettingsFetch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kztest::HttpsFake::available()) GTEST_SKIP() << "no HTTPS fake";
        ASSERT_TRUE(fake.running()) << fake.error();
        setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        transfer.caFile = fake.caFile();
    }
    std::unique_ptr<RemoteSettingsController> controller(const std::string& path = "/features.json") {
        return std::make_unique<RemoteSettingsController>(fake.url(path), &delegate, false, transfer, &scheduler);
    }
    TaskScheduler::Options manual() {
        TaskScheduler::Options o;
        o.clock = [this] { return start + std::chrono::seconds(now.load()); };
        o.startTimer = false;
        return o;
    }
    void tickAt(int64_t t) {
        now = t;
        scheduler.Tick();
    }
    std::vector<KXMsgFetchRemoteSettingsResponse> responses() {
        return delegate.parsed<KXMsgFetchRemoteSettingsResponse>("ZMR::KXMsgFetchRemoteSettingsResponse");
    }

    kztest::TempDir dir;
    kztest::HttpsFake fake;
    DownloadSettings transfer;
    RecordingDelegate delegate;
    const TaskScheduler::TimePoint start = std::chrono::steady_clock::now();
    std::atomic<int64_t> now{0};
    TaskScheduler scheduler{manual()};
};

TEST_F(RemoteSettingsFetch, AShortTimeToLiveStillRefreshesAfterTheSchedulersMinimum) {
    fake.route("GET", "/features.json", kztest::HttpsFakeAnswer(200, R"({"TTL": 100, "Versions": {"3.5": {"x": 1}}})"));
    auto remote = controller();
    remote->FetchConfiguration("3.5.0.2");
    auto got = responses();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].getRemoteSettings(), R"({"x":1})");
    EXPECT_EQ(got[0].getTTL(), 100);  // the file's own value travels
    EXPECT_TRUE(remote->refreshScheduled());
    EXPECT_EQ(scheduler.taskCount(), 1u);

    tickAt(299);
    tickAt(301);
    ASSERT_TRUE(delegate.waitForCount("ZMR::KXMsgFetchRemoteSettingsRequest", 1));
    EXPECT_TRUE(kztest::eventually([&] { return !remote->refreshScheduled(); }));
    EXPECT_EQ(scheduler.taskCount(), 0u);
}

TEST_F(RemoteSettingsFetch, TwoFetchesGiveTwoResponsesAndOnePendingRefresh) {
    fake.route("GET", "/features.json", kztest::HttpsFakeAnswer(200, R"({"TTL": 3600, "Versions": {}})"));
    auto remote = controller();
    remote->FetchConfiguration("1.0");
    remote->FetchConfiguration("1.0");
    ASSERT_EQ(responses().size(), 2u);
    EXPECT_EQ(responses()[1].getRemoteSettings(), "");
    EXPECT_EQ(scheduler.taskCount(), 1u);
    tickAt(3500);
    tickAt(3601);
    ASSERT_TRUE(delegate.waitForCount("ZMR::KXMsgFetchRemoteSettingsRequest", 1));
}

TEST_F(RemoteSettingsFetch, AFailedFetchPublishesAndSchedulesNothing) {
    fake.route("GET", "/features.json", kztest::HttpsFakeAnswer(404, R"({"TTL": 5, "Versions": {"1": {"a": 1}}})"));
    auto remote = controller();
    remote->FetchConfiguration("1.0");
    EXPECT_TRUE(delegate.sent().empty());
    EXPECT_FALSE(remote->refreshScheduled());
    EXPECT_EQ(scheduler.taskCount(), 0u);
}

TEST_F(RemoteSettingsFetch, ABodyThatIsNoJsonGivesEmptySettingsAndADay) {
    fake.route("GET", "/features.json", kztest::HttpsFakeAnswer(200, "<html>maintenance</html>"));
    auto remote = controller();
    remote->FetchConfiguration("1.0");
    auto got = responses();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].getRemoteSettings(), "");
    EXPECT_EQ(got[0].getTTL(), 86400);
}

TEST_F(RemoteSettingsFetch, TheDebugFileReplacesTheAddressOnlyWithHttps) {
    fake.route("GET", "/debug.json", kztest::HttpsFakeAnswer(200, R"({"TTL": 3600})"));
    std::filesystem::create_directories(dir.file("data/Kavex/Debug"));
    auto remote = controller("/nothing.json");
    kztest::writeFile(dir.file("data/Kavex/Debug/com.kavex.update.json"),
                      R"({"RemoteSettingsUrl": "http://127.0.0.1/plain.json"})");
    remote->SetDebug();
    EXPECT_EQ(remote->url(), fake.url("/nothing.json"));
    kztest::writeFile(dir.file("data/Kavex/Debug/com.kavex.update.json"),
                      "{\"RemoteSettingsUrl\": \"" + fake.url("/debug.json") + "\"}");
    remote->SetDebug();
    remote->FetchConfiguration("1.0");
    EXPECT_EQ(responses().size(), 1u);
}

}  // namespace

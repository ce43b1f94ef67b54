// KavexAnalyticsService as a separate process: its database, status, batches,
// uploads and identities, seen from the bus, the collector and the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "app-desktop/analyticsservice/analytics_platform_info.h"
#include "service_fixture.h"
#include "sdk-core/platform/platform_info.h"

using namespace analyticstest;

namespace {

// A payload as the proxy builds it, told apart by its number.
std::string event(int n, const std::string& extra = "") {
    return "{\"event\":{\"event_category\":\"test\",\"event_type\":\"e" + std::to_string(n) + "\"" + extra + "}}";
}

std::vector<std::string> events(std::initializer_list<int> numbers) {
    std::vector<std::string> out;
    for (int n : numbers) out.push_back(event(n));
    return out;
}

const std::regex kUuidForm("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
const std::regex kMediaIdForm("[0-9a-f]{32}");

size_t countOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

std::string statusUuid(const std::vector<kztest::ObservedMessage>& messages) {
    for (const auto& m : messages) {
        if (m.topic != "kavex/analytics/status/status" || m.bytes.empty()) continue;
        std::smatch match;
        if (std::regex_search(m.bytes, match, std::regex("\"uuid_text\":\\s*\"([^\"]*)\""))) return match[1];
    }
    return "";
}

}  // namespace

TEST_F(AnalyticsService, BuildsItsDatabaseAndAnnouncesTheIdentifierOfItsMode) {
    struct Row {
        const char* name;
        int allowSendAnalytics;  // -1 absent
        bool privacy;
    } rows[] = {{"setting absent", -1, true}, {"analytics refused", 0, true}, {"analytics allowed", 1, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.allowSendAnalytics >= 0) setUserSetting("AllowSendAnalytics", row.allowSendAnalytics == 1);
        ASSERT_TRUE(start());
        const std::string announced = statusUuid(m_observer->messages());
        const std::string uuid = sql("SELECT value FROM uuid WHERE name = 'uuid'");
        const std::string privacyUuid = sql("SELECT value FROM uuid WHERE name = 'privacy_uuid'");
        EXPECT_TRUE(std::regex_match(uuid, kUuidForm));
        EXPECT_NE(uuid, privacyUuid);
        EXPECT_EQ(row.privacy ? privacyUuid : uuid, announced);

        // The retained status, read by a tool of its own.
        const auto retained = kztest::runCommand({"mosquitto_sub", "-p", std::to_string(m_broker->port()), "-t",
                                                  "kavex/analytics/status/status", "--retained-only", "-C", "1",
                                                  "-W", "10"});
        EXPECT_EQ(1u, countOf(retained.output, "\"Analytics::Status\"")) << retained.output;
        EXPECT_NE(std::string::npos, retained.output.find(announced));
        EXPECT_EQ(0, quit());
    }
    EXPECT_EQ(
        "CREATE TABLE tables (name TEXT PRIMARY KEY)\n"
        "CREATE TABLE name_value (name TEXT PRIMARY KEY, value INTEGER)\n"
        "CREATE TABLE uuid (name TEXT PRIMARY KEY, value TEXT)\n"
        "CREATE TABLE cache (entry TEXT)\n"
        "CREATE TABLE cache_batch_retry (entries_batch BLOB)\n"
        "CREATE TABLE anonymization (id TEXT PRIMARY KEY, anonymous_id TEXT)",
        sql("SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid"));
    EXPECT_EQ("anonymization\ncache\ncache_batch_retry\nname_value\nuuid", sql("SELECT name FROM tables ORDER BY name"));
    EXPECT_EQ("2", sql("SELECT value FROM name_value WHERE name = 'db_version'"));
}

TEST_F(AnalyticsService, AnOldDatabaseIsRebuiltKeepingOnlyItsUuid) {
    std::filesystem::create_directories(std::filesystem::path(databasePath()).parent_path());
    // A version-1 file whose registry also names a table that is not the service's.
    ASSERT_EQ("", sql("CREATE TABLE tables (name TEXT PRIMARY KEY);"
                      "INSERT INTO tables VALUES ('name_value'), ('uuid'), ('cache'), ('keepme');"
                      "CREATE TABLE name_value (name TEXT PRIMARY KEY, value INTEGER);"
                      "INSERT INTO name_value VALUES ('db_version', 1), ('db_size', 999);"
                      "CREATE TABLE uuid (name TEXT PRIMARY KEY, value TEXT);"
                      "INSERT INTO uuid VALUES ('uuid', '11111111-2222-3333-4444-555555555555'),"
                      " ('privacy_uuid', 'aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee');"
                      "CREATE TABLE cache (entry TEXT); INSERT INTO cache VALUES ('old event');"
                      "CREATE TABLE keepme (x); INSERT INTO keepme VALUES (1);"));
    ASSERT_TRUE(start());
    EXPECT_EQ("11111111-2222-3333-4444-555555555555", sql("SELECT value FROM uuid WHERE name = 'uuid'"));
    const std::string privacyUuid = sql("SELECT value FROM uuid WHERE name = 'privacy_uuid'");
    EXPECT_TRUE(std::regex_match(privacyUuid, kUuidForm)) << privacyUuid;
    EXPECT_NE("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", privacyUuid);
    EXPECT_EQ(privacyUuid, statusUuid(m_observer->messages()));
    EXPECT_EQ("0", sql("SELECT COUNT(*) FROM cache"));
    EXPECT_EQ("db_version|2", sql("SELECT * FROM name_value"));
    EXPECT_EQ("1", sql("SELECT x FROM keepme"));
    EXPECT_EQ(0, quit());
}

TEST_F(AnalyticsService, TheThresholdEventSendsOneSignedBatchInTheDocumentLayout) {
    configure({{"cache_threshold", "5"}});
    setUserSetting("AppVersion", std::string("9.8.7"));
    ASSERT_TRUE(start());
    for (int n = 1; n <= 4; ++n) proxy().reportAnalyticPayload(event(n));
    ASSERT_TRUE(waitCached(4));
    EXPECT_TRUE(m_fake->requests().empty());  // four wait for the idle waits
    proxy().reportAnalyticPayload(event(5));
    auto ups = waitUploads(1);
    ASSERT_EQ(1u, ups.size());
    const Upload& u = ups[0];
    EXPECT_TRUE(kztest::eventually([&] { return cachedCount() == 0 && batchCount() == 0; }));

    // Tools of their own read the body.
    const std::string body = m_dir.file("body.gz");
    kztest::writeFile(body, u.request.body);
    EXPECT_EQ(0, kztest::runCommand({"gzip", "-t", body}).exitCode);
    const auto jq = kztest::runCommand({"sh", "-c", "zcat '" + body + "' | jq -r '.events | length'"});
    EXPECT_EQ("5\n", jq.output);

    AnalyticsPlatformInfo platform;
    platform.setAppVersion("9.8.7");
    const std::string privacyUuid = sql("SELECT value FROM uuid WHERE name = 'privacy_uuid'");
    std::smatch ts;
    ASSERT_TRUE(std::regex_search(u.document, ts, std::regex("^\\{\"log_ts\": \"(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)\",")))
        << u.document;
    std::string expected = "{\"log_ts\": \"" + ts[1].str() + "\",\"header\": {\"uuid_text\":\"" + privacyUuid +
                           "\",\"os_name\":\"linux\",\"os_version_id\":\"" + platform.getOsVersion() +
                           "\",\"app_name_text\":\"zmr\",\"app_version_id\":\"9.8.7\",\"user_agent_text\":\"" +
                           platform.getUserAgent() + "\",\"cpu_type\":\"" + platform.getCpuType() +
                           "\",\"gpu_type\":\"" + platform.getGpuType() + "\"},\"events\": [";
    for (int n = 1; n <= 5; ++n) expected += (n > 1 ? "," : "") + event(n);
    EXPECT_EQ(expected + "]}", u.document);

    EXPECT_EQ("POST /dse-ep/MessageProxy HTTP/1.1", u.request.requestLine);
    EXPECT_EQ((std::vector<std::string>{"_xkxdatacategory_", "Content-Type", "Content-Length", "_xkxenvironment_",
                                        "uuid_text", "analytics_opt_in", "access_token", "r", "dt"}),
              u.ownHeaders());
    EXPECT_EQ("desktop-zmr-analytics", u.header("_xkxdatacategory_"));
    EXPECT_EQ("application%2Fx-gzip", u.header("Content-Type"));
    EXPECT_EQ(std::to_string(u.request.body.size()), u.header("Content-Length"));
    EXPECT_EQ("production", u.header("_xkxenvironment_"));
    EXPECT_EQ(privacyUuid, u.header("uuid_text"));
    EXPECT_EQ("0", u.header("analytics_opt_in"));
    const std::string r = percentDecode(u.header("r")), dt = percentDecode(u.header("dt"));
    EXPECT_EQ(24u, r.size());
    EXPECT_TRUE(std::regex_match(dt, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"))) << dt;
    EXPECT_NE(std::string::npos, u.header("dt").find("%3A"));
    EXPECT_EQ(opensslSha512(r + dt + kSigningConstant), u.header("access_token"));
    EXPECT_EQ(percentDecode(u.header("User-Agent")), platform.getUserAgent());
    EXPECT_EQ(0, quit());
}

TEST_F(AnalyticsService, IdleWaitsSendWhatIsCachedInArrivalOrder) {
    configure({{"send_period_seconds", "3"}, {"wait_ms", "50"}});
    ASSERT_TRUE(start());
    for (int n = 1; n <= 4; ++n) proxy().reportAnalyticPayload(event(n));
    auto ups = waitUploads(1);
    ASSERT_EQ(1u, ups.size());
    EXPECT_EQ(events({1, 2, 3, 4}), ups[0].events());
    EXPECT_EQ(0, quit());
}

TEST_F(AnalyticsService, CollectorAnswersDecideWhatHappensToTheBatch) {
    // Each step sends one event (the threshold is 1, so it makes its own pass) and
    // waits until the collector has seen that many uploads and that many batches are left.
    struct Step {
        size_t uploads;
        int batches;
    };
    struct Row {
        const char* name;
        std::vector<kztest::HttpsFakeAnswer> answers;
        std::vector<Step> steps;
        std::vector<std::vector<std::string>> uploadEvents;
        const char* logLine;
    };
    kztest::HttpsFakeAnswer stall(200);
    stall.delayMs = 20000;
    const Row rows[] = {
        {"200 delivers", {200}, {{1, 0}, {2, 0}}, {events({1}), events({2})}, ""},
        {"500 keeps it; the next pass sends newest first", {500, 200}, {{1, 1}, {3, 0}},
         {events({1}), events({2}), events({1})}, ""},
        {"503 likewise", {503, 200}, {{1, 1}, {3, 0}}, {events({1}), events({2}), events({1})}, ""},
        {"404 keeps it and ends the pass", {404}, {{1, 1}, {2, 2}}, {events({1}), events({2})},
         "sendCachedEvents failed! (-18)"},
        {"400 refuses it for good", {400}, {{1, 0}, {2, 0}}, {events({1}), events({2})}, "refused a batch"},
        {"a stall keeps it", {stall}, {{1, 1}}, {events({1})}, "sendCachedEvents failed! (-21)"},
    };
    configure({{"cache_threshold", "1"}, {"low_speed_time_seconds", "2"}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(databasePath());
        m_fake->clearRequests();
        m_fake->route("POST", kCollectorPath, row.answers);
        ASSERT_TRUE(start());
        int n = 0;
        for (const Step& step : row.steps) {
            proxy().reportAnalyticPayload(event(++n));
            EXPECT_EQ(step.uploads, waitUploads(step.uploads).size()) << "after event " << n;
            EXPECT_TRUE(kztest::eventually([&] { return batchCount() == step.batches; }, 10000))
                << "after event " << n << ": " << batchCount() << " batches";
        }
        const auto ups = uploads();
        ASSERT_EQ(row.uploadEvents.size(), ups.size());
        for (size_t i = 0; i < ups.size(); ++i) EXPECT_EQ(row.uploadEvents[i], ups[i].events()) << "upload " << i;
        EXPECT_EQ(0, cachedCount());
        if (*row.logLine) {
            // The batch is stored before its upload ends; the line comes with the end.
            EXPECT_TRUE(kztest::eventually([&] { return logText().find(row.logLine) != std::string::npos; }, 10000))
                << logText();
        }
        EXPECT_EQ(0, quit());
    }
}

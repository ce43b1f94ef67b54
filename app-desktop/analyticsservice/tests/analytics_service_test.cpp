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
    for (int n = 1; n <= 4; ++n) proxy().reportEventPayload(event(n));
    ASSERT_TRUE(waitCached(4));
    EXPECT_TRUE(m_fake->requests().empty());  // four wait for the idle waits
    proxy().reportEventPayload(event(5));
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
    for (int n = 1; n <= 4; ++n) proxy().reportEventPayload(event(n));
    auto ups = waitUploads(1);
    ASSERT_EQ(1u, ups.size());
    EXPECT_EQ(events({1, 2, 3, 4}), ups[0].events());
    EXPECT_EQ(0, quit());
}

TEST_F(AnalyticsService, WithoutTheStoredSizeAPassSendsAnEmptyBatchAndKeepsTheEvents) {
    ASSERT_TRUE(start());
    proxy().reportEventPayload(event(1));
    ASSERT_TRUE(waitCached(1));
    sql("ALTER TABLE name_value RENAME TO name_value_away");  // "db_size" cannot be read
    proxy().reportPrivacyOpt(false);  // a pass
    auto ups = waitUploads(1);
    ASSERT_EQ(1u, ups.size());
    EXPECT_NE(std::string::npos, ups[0].document.find("\"events\": []}")) << ups[0].document;
    EXPECT_EQ(1, cachedCount());
    sql("ALTER TABLE name_value_away RENAME TO name_value");
    proxy().reportPrivacyOpt(false);  // the next pass takes the event
    ups = waitUploads(2);
    ASSERT_EQ(2u, ups.size());
    EXPECT_EQ(events({1}), ups[1].events());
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
         "sendCachedEvents failed!"},
        {"400 refuses it for good", {400}, {{1, 0}, {2, 0}}, {events({1}), events({2})}, "refused a batch"},
        {"a stall keeps it", {stall}, {{1, 1}}, {events({1})}, "http_request_perform() ERROR network timeout"},
    };
    // A stall is any two seconds below 100 kB/s (a small body counts for several seconds at 1 B/s).
    configure({{"cache_threshold", "1"}, {"low_speed_time_seconds", "2"}, {"low_speed_limit_bytes", "100000"}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(databasePath());
        m_fake->clearRequests();
        m_fake->route("POST", kCollectorPath, row.answers);
        ASSERT_TRUE(start());
        int n = 0;
        for (const Step& step : row.steps) {
            proxy().reportEventPayload(event(++n));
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

TEST_F(AnalyticsService, AFailedUploadDropsOldestBatchesUntilTheSizeIsBelowTheLimit) {
    m_fake->route("POST", kCollectorPath, kztest::HttpsFakeAnswer(500));
    configure({{"cache_threshold", "1"}});
    ASSERT_TRUE(start());
    proxy().reportEventPayload(event(1));
    ASSERT_TRUE(kztest::eventually([&] { return batchCount() == 1; }));
    proxy().reportEventPayload(event(2));
    ASSERT_TRUE(kztest::eventually([&] { return batchCount() == 2; }));
    ASSERT_EQ(0, quit());
    const std::string sizes = sql("SELECT length(entries_batch) FROM cache_batch_retry ORDER BY rowid");
    const long a = std::stol(sizes), b = std::stol(sizes.substr(sizes.find('\n') + 1));
    ASSERT_EQ(std::to_string(a + b), sql("SELECT value FROM name_value WHERE name = 'db_size'"));
    const std::string saved = m_dir.file("saved.db");
    std::filesystem::copy_file(databasePath(), saved);

    // The final pass of a run fails again and trims against the run's limit.
    struct Row {
        const char* name;
        long limit;
        long dbSize;  // written into the file before the run
        std::string batchesLeft;
        long dbSizeAfter;
    } rows[] = {
        {"at the limit the oldest goes", a + b, a + b, std::to_string(b), b},
        {"one byte below it nothing goes", a + b + 1, a + b, std::to_string(a) + "\n" + std::to_string(b), a + b},
        // A size that no batch accounts for: trimming ends when no batch is left.
        {"an inflated size empties the table and stops", a + b + 1, 1000000000, "", 1000000000 - a - b},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::copy_file(saved, databasePath(), std::filesystem::copy_options::overwrite_existing);
        sql("UPDATE name_value SET value = " + std::to_string(row.dbSize) + " WHERE name = 'db_size'");
        configure({{"max_database_size", std::to_string(row.limit)}});
        ASSERT_TRUE(start());
        ASSERT_EQ(0, quit());
        EXPECT_EQ(row.batchesLeft, sql("SELECT length(entries_batch) FROM cache_batch_retry ORDER BY rowid"));
        EXPECT_EQ(std::to_string(row.dbSizeAfter), sql("SELECT value FROM name_value WHERE name = 'db_size'"));
    }
}

TEST_F(AnalyticsService, ACameraBlobGoesOutAtOnceUnderAnAnonymousSerialAndIsNeverStored) {
    ASSERT_TRUE(start());
    std::vector<uint8_t> blob(300);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 7);
    proxy().reportCameraAnalytics("SN0123456789", blob.data(), static_cast<uint32_t>(blob.size()));
    proxy().reportCameraAnalytics("SN9999999999", blob.data(), 10);
    proxy().reportCameraAnalytics("SN0123456789", blob.data(), 1);
    const auto ups = waitUploads(3);
    ASSERT_EQ(3u, ups.size());
    const Upload& u = ups[0];
    EXPECT_EQ((std::vector<std::string>{"_xkxdatacategory_", "Content-Type", "Content-Length", "camera_sn",
                                        "_xkxenvironment_", "uuid_text", "analytics_opt_in", "access_token", "r",
                                        "dt"}),
              u.ownHeaders());
    EXPECT_EQ("zmr-camera-analytics", u.header("_xkxdatacategory_"));
    EXPECT_EQ(std::string(blob.begin(), blob.end()), u.document);
    EXPECT_EQ("0", u.header("analytics_opt_in"));
    const std::string first = u.header("camera_sn");
    EXPECT_TRUE(std::regex_match(first, std::regex("C[0-9]{11}"))) << first;
    EXPECT_NE(first, ups[1].header("camera_sn"));
    EXPECT_EQ(first, ups[2].header("camera_sn"));
    EXPECT_EQ(first, sql("SELECT anonymous_id FROM anonymization WHERE id = 'SN0123456789'"));
    EXPECT_EQ(0, batchCount());
    EXPECT_EQ(0, cachedCount());
    EXPECT_EQ(0, quit());
}

TEST_F(AnalyticsService, SignInSignOutAndThePrivacyChoiceEachSendWithTheRightIdentity) {
    setUserSetting("AllowSendAnalytics", true);
    ASSERT_TRUE(start());
    const std::string uuid = sql("SELECT value FROM uuid WHERE name = 'uuid'");
    const std::string privacyUuid = sql("SELECT value FROM uuid WHERE name = 'privacy_uuid'");
    const std::string oauth = "https://oauth.example.com";

    proxy().reportEventPayload(event(1));
    ASSERT_TRUE(waitCached(1));
    ASSERT_TRUE(publishAuthentication("user-1", oauth));  // sign-in: one pass with the user
    auto ups = waitUploads(1);
    ASSERT_EQ(1u, ups.size());
    EXPECT_EQ("user-1", ups[0].header("user_id"));
    EXPECT_EQ(uuid, ups[0].header("uuid_text"));
    EXPECT_EQ("1", ups[0].header("analytics_opt_in"));
    EXPECT_EQ(events({1}), ups[0].events());

    proxy().reportEventPayload(event(2));
    ASSERT_TRUE(waitCached(1));
    ASSERT_TRUE(publishAuthentication("", oauth));  // sign-out: flushed with the old id
    ups = waitUploads(2);
    ASSERT_EQ(2u, ups.size());
    EXPECT_EQ("user-1", ups[1].header("user_id"));
    EXPECT_EQ(events({2}), ups[1].events());

    proxy().reportEventPayload(event(3));
    ASSERT_TRUE(waitCached(1));
    proxy().reportPrivacyOpt(true);  // flushed under the old mode first, with no user any more
    ups = waitUploads(3);
    ASSERT_EQ(3u, ups.size());
    EXPECT_EQ((std::vector<std::string>{"_xkxdatacategory_", "Content-Type", "Content-Length", "_xkxenvironment_",
                                        "uuid_text", "analytics_opt_in", "access_token", "r", "dt"}),
              ups[2].ownHeaders());
    EXPECT_EQ(uuid, ups[2].header("uuid_text"));
    EXPECT_EQ("1", ups[2].header("analytics_opt_in"));
    EXPECT_EQ(events({3}), ups[2].events());

    // In privacy mode a sign-in sends the user's anonymous identifier.
    proxy().reportEventPayload(event(4));
    ASSERT_TRUE(waitCached(1));
    ASSERT_TRUE(publishAuthentication("user-2", oauth));
    ups = waitUploads(4);
    ASSERT_EQ(4u, ups.size());
    const std::string anonymousUser = ups[3].header("user_id");
    EXPECT_TRUE(std::regex_match(anonymousUser, kUuidForm)) << anonymousUser;
    EXPECT_EQ(anonymousUser, sql("SELECT anonymous_id FROM anonymization WHERE id = 'user-2'"));
    EXPECT_EQ(privacyUuid, ups[3].header("uuid_text"));
    EXPECT_EQ(privacyUuid, ups[3].headerMember("uuid_text"));
    EXPECT_EQ("0", ups[3].header("analytics_opt_in"));
    EXPECT_EQ(events({4}), ups[3].events());
    EXPECT_EQ(0, quit());
}

TEST_F(AnalyticsService, BatchesOfAnEarlierRunGoOutWithTheIdentityTheyWereMadeWith) {
    m_fake->route("POST", kCollectorPath, kztest::HttpsFakeAnswer(500));
    configure({{"cache_threshold", "1"}});
    ASSERT_TRUE(start());  // privacy mode: the setting is absent
    proxy().reportEventPayload(event(1));
    ASSERT_TRUE(kztest::eventually([&] { return batchCount() == 1; }));
    ASSERT_EQ(0, quit());
    const std::string uuid = sql("SELECT value FROM uuid WHERE name = 'uuid'");
    const std::string privacyUuid = sql("SELECT value FROM uuid WHERE name = 'privacy_uuid'");
    // A batch whose header cannot be read: a cut gzip stream.
    ASSERT_EQ("", sql("INSERT INTO cache_batch_retry VALUES (x'1f8b0800000000000203ab56')"));

    setUserSetting("AllowSendAnalytics", true);
    m_fake->clearRequests();
    m_fake->route("POST", kCollectorPath, kztest::HttpsFakeAnswer(200));
    ASSERT_TRUE(start());
    ASSERT_TRUE(publishAuthentication("user-9", "https://oauth.example.com"));  // sign-in sends the stored batches
    const auto ups = waitUploads(2);
    ASSERT_EQ(2u, ups.size());
    // Newest first: the unreadable one goes out as anonymous.
    EXPECT_EQ(privacyUuid, ups[0].header("uuid_text"));
    EXPECT_EQ("0", ups[0].header("analytics_opt_in"));
    EXPECT_EQ("", ups[0].header("user_id"));
    // The privacy-mode batch keeps the privacy uuid, the anonymous user and opt-in 0.
    EXPECT_EQ(events({1}), ups[1].events());
    EXPECT_EQ(privacyUuid, ups[1].header("uuid_text"));
    EXPECT_EQ("0", ups[1].header("analytics_opt_in"));
    EXPECT_EQ(sql("SELECT anonymous_id FROM anonymization WHERE id = 'user-9'"), ups[1].header("user_id"));
    EXPECT_TRUE(kztest::eventually([&] { return batchCount() == 0; }));

    // Once the stored ones are through, the current identity applies.
    proxy().reportEventPayload(event(2));
    const auto later = waitUploads(3);
    ASSERT_EQ(3u, later.size());
    EXPECT_EQ(uuid, later[2].header("uuid_text"));
    EXPECT_EQ(uuid, later[2].headerMember("uuid_text"));
    EXPECT_EQ("user-9", later[2].header("user_id"));
    EXPECT_EQ("1", later[2].header("analytics_opt_in"));
    EXPECT_EQ(0, quit());
}

TEST_F(AnalyticsService, PrivacyModeAnonymisesIdentifiersAndKeepsOtherPayloadsByteForByte) {
    ASSERT_TRUE(start());
    const std::string plain = "{ \"event\" : {\"event_type\": \"x\", \"n\": 1.50} }\n";
    proxy().reportEventPayload(plain);
    proxy().reportEventPayload(event(2, ",\"media_id\":\"M1\",\"import_folder_path_text\":\"/home/u/Videos\""));
    proxy().reportEventPayload(event(3, ",\"media_id\":\"M1\""));
    proxy().reportEventPayload(event(4, ",\"media_id\":42,\"camera_sn\":[1]"));
    proxy().reportEventPayload(event(5, ",\"camera_sn\":\"AB1234\""));
    proxy().reportEventPayload("not json at all");
    ASSERT_TRUE(waitCached(6));
    const std::string m1 = sql("SELECT anonymous_id FROM anonymization WHERE id = 'M1'");
    const std::string folder = sql("SELECT anonymous_id FROM anonymization WHERE id = '/home/u/Videos'");
    const std::string serial = sql("SELECT anonymous_id FROM anonymization WHERE id = 'AB1234'");
    EXPECT_TRUE(std::regex_match(m1, kMediaIdForm)) << m1;
    EXPECT_TRUE(std::regex_match(folder, kMediaIdForm)) << folder;
    EXPECT_TRUE(std::regex_match(serial, std::regex("C[0-9]{5}"))) << serial;
    EXPECT_EQ(plain + "\n" +
                  event(2, ",\"media_id\":\"" + m1 + "\",\"import_folder_path_text\":\"" + folder + "\"") + "\n" +
                  event(3, ",\"media_id\":\"" + m1 + "\"") + "\n" +
                  event(4, ",\"media_id\":\"00000000000000000000000000000000\",\"camera_sn\":\"000000000000000000\"") +
                  "\n" + event(5, ",\"camera_sn\":\"" + serial + "\"") + "\nnot json at all",
              sql("SELECT entry FROM cache ORDER BY rowid"));
    ASSERT_EQ(0, quit());

    // The same media id maps to the same identifier in the next run; outside privacy
    // mode nothing is changed.
    ASSERT_TRUE(start());
    proxy().reportEventPayload(event(6, ",\"media_id\":\"M1\""));
    ASSERT_TRUE(kztest::eventually([&] { return sql("SELECT COUNT(*) FROM cache WHERE entry LIKE '%e6%'") == "1"; }));
    EXPECT_EQ(event(6, ",\"media_id\":\"" + m1 + "\""), sql("SELECT entry FROM cache WHERE entry LIKE '%e6%'"));
    ASSERT_EQ(0, quit());
    setUserSetting("AllowSendAnalytics", true);
    ASSERT_TRUE(start());
    proxy().reportEventPayload(event(7, ",\"media_id\":\"M1\""));
    ASSERT_TRUE(kztest::eventually([&] { return sql("SELECT COUNT(*) FROM cache WHERE entry LIKE '%e7%'") == "1"; }));
    EXPECT_EQ(event(7, ",\"media_id\":\"M1\""), sql("SELECT entry FROM cache WHERE entry LIKE '%e7%'"));
    EXPECT_EQ(0, quit());
}

TEST_F(AnalyticsService, EventsAreAnsweredOnlyWhenTheyAskAndQuitFinishesItsPassFirst) {
    ASSERT_TRUE(start());
    auto eventMessage = [](int n, const std::string& replyTopic) {
        return "{\"msgGUID\": \"ZMR::KXMsgAnalyticsEvent\", \"replyTopic\": \"" + replyTopic +
               "\", \"payload\": \"{\\\"event\\\":{\\\"n\\\":" + std::to_string(n) + "}}\"}";
    };
    ASSERT_TRUE(publish("kavex/analytics/command/event", eventMessage(1, "kavex/tester/response/r1")));
    ASSERT_TRUE(publish("kavex/analytics/command/event", eventMessage(2, "")));
    ASSERT_TRUE(publish("kavex/analytics/command/other", eventMessage(9, "kavex/tester/response/r9")));
    ASSERT_TRUE(publish("kavex/analytics/command/event", "{\"msgGUID\": \"Something::Else\"}"));
    ASSERT_TRUE(publish("kavex/analytics/command/event", eventMessage(3, "kavex/tester/response/r3")));
    ASSERT_TRUE(m_observer->waitForTopic("kavex/tester/response/r3"));
    std::vector<std::string> replies;
    for (const auto& m : m_observer->messages()) {
        if (m.topic.rfind("kavex/tester/response/", 0) != 0) continue;
        replies.push_back(m.topic);
        EXPECT_NE(std::string::npos, m.bytes.find("\"msgGUID\":\t\"ZMR::KXMsgAnalyticsResponse\"")) << m.bytes;
        EXPECT_TRUE(std::regex_search(m.bytes, std::regex("\"Code\":\\s*0"))) << m.bytes;
        EXPECT_FALSE(m.retain);
    }
    EXPECT_EQ((std::vector<std::string>{"kavex/tester/response/r1", "kavex/tester/response/r3"}), replies);
    ASSERT_TRUE(waitCached(3));

    // A synchronous event is answered too, on the proxy's own reply topic.
    auto proxyReplies = [&] {
        int n = 0;
        for (const auto& m : m_observer->messages())
            n += m.topic.rfind("kavex/testanalytics/response/", 0) == 0 &&
                 m.bytes.find("ZMR::KXMsgAnalyticsResponse") != std::string::npos;
        return n;
    };
    proxy().reportAnalyticSequenceEvent("test", "sync", "s-1", nullptr, true);
    EXPECT_TRUE(kztest::eventually([&] { return proxyReplies() == 1; }));
    ASSERT_TRUE(waitCached(4));

    // Quit: the final pass goes out before the shutdown notice, which stays retained.
    proxy().sendQuit();
    ASSERT_TRUE(m_observer->waitForTopic("kavex/analytics/response/quit", nullptr, 15000));
    const auto ups = uploads();
    ASSERT_EQ(1u, ups.size());
    EXPECT_EQ(4u, ups[0].events().size());
    EXPECT_EQ(0, waitExit());
    EXPECT_TRUE(kztest::eventually([&] { return proxyReplies() == 2; }));
    const auto retained = kztest::runCommand({"mosquitto_sub", "-p", std::to_string(m_broker->port()), "-t",
                                              "kavex/analytics/response/quit", "--retained-only", "-C", "1", "-W",
                                              "10"});
    EXPECT_NE(std::string::npos, retained.output.find("ZMR::KXMsgAnalyticsShutdownComplete")) << retained.output;
}

TEST_F(AnalyticsService, DebugSettingsAndTheSignInServerChooseTheCollector) {
    struct Row {
        const char* name;
        const char* debugFile;  // null: absent
        const char* oauthUrl;   // null: no authentication status
        bool staging;
        const char* tester;
    } rows[] = {
        {"no debug file", nullptr, nullptr, false, ""},
        {"qa", "{\"StagingEnvironment\": \"qa\", \"AnalyticsDebugMode\": \"tester-7\"}", nullptr, true, "tester-7"},
        {"staging", "{\"StagingEnvironment\": \"staging\"}", nullptr, true, ""},
        {"Staging is not staging", "{\"StagingEnvironment\": \"Staging\"}", nullptr, false, ""},
        {"Staging falls through to a qa sign-in server", "{\"StagingEnvironment\": \"Staging\"}",
         "https://api.QA.kavex.example", true, ""},
        {"a sign-in server with qa", nullptr, "https://api-qa.kavex.example", true, ""},
        {"a production sign-in server", nullptr, "https://api.kavex.example", false, ""},
    };
    configure({{"cache_threshold", "1"}});
    const std::string debugFile = debugFolder() + "/com.kavex.analytics.json";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(debugFile);
        if (row.debugFile) writeDebugFile("com.kavex.analytics.json", row.debugFile);
        m_fake->clearRequests();
        ASSERT_TRUE(start());
        if (row.oauthUrl) {
            ASSERT_TRUE(publishAuthentication("", row.oauthUrl));
        }
        proxy().reportEventPayload(event(1));
        const auto ups = waitUploads(1);
        ASSERT_EQ(1u, ups.size());
        const std::string host = row.staging ? kztest::HttpsFake::kSecondHost : "127.0.0.1";
        EXPECT_EQ(host + ":" + std::to_string(m_fake->port()), ups[0].header("Host"));
        EXPECT_EQ(row.staging ? "staging" : "production", ups[0].header("_xkxenvironment_"));
        EXPECT_EQ(row.tester, ups[0].header("tester"));
        EXPECT_EQ(0, quit());
    }
}

TEST_F(AnalyticsService, ItsLogAndErrorOutputHoldNoSecret) {
    writeDebugFile("com.kavex.logging.json", "{}");  // every level is logged
    setUserSetting("AllowSendAnalytics", true);
    configure({{"cache_threshold", "1"}});
    ASSERT_TRUE(start());
    ASSERT_TRUE(publishAuthentication("secret-user-42", "https://oauth.secret-host.example", "tok-SECRET-99"));
    proxy().reportEventPayload(event(1));
    const auto ups = waitUploads(1);
    ASSERT_EQ(1u, ups.size());
    ASSERT_EQ("secret-user-42", ups[0].header("user_id"));
    proxy().reportCameraAnalytics("SN77", reinterpret_cast<const uint8_t*>("blob"), 4);
    waitUploads(2);
    ASSERT_EQ(0, quit());

    const std::string log = logText(), err = stderrText();
    ASSERT_NE(std::string::npos, log.find("Kavex Analytics Service START"));
    ASSERT_NE(std::string::npos, log.find("uuid_text"));  // header lines are logged, secrets masked
    // The sign-in server's and the collector's addresses are not secrets: the endpoint choice logs them.
    for (const std::string& secret : {std::string("secret-user-42"), std::string("tok-SECRET-99"),
                                      ups[0].header("access_token"), std::string(kSigningConstant)}) {
        EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
        EXPECT_EQ(std::string::npos, err.find(secret)) << secret;
    }
}

#include "service_fixture.h"

#include <fcntl.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "app-desktop/analyticsservice/mc_adapter.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/platform/user_settings.h"

extern char** environ;

namespace analyticstest {
namespace {

const char* const kHeaderOrder[] = {"_xkxdatacategory_", "Content-Type", "Content-Length", "camera_sn",
                                    "_xkxenvironment_",  "tester",       "uuid_text",      "analytics_opt_in",
                                    "access_token",      "r",            "dt",             "user_id"};

std::string headerName(const std::string& line) { return line.substr(0, line.find(':')); }

}  // namespace

std::vector<std::string> Upload::ownHeaders() const {
    std::vector<std::string> names;
    for (const std::string& line : request.headerLines) {
        const std::string name = headerName(line);
        for (const char* k : kHeaderOrder)
            if (name == k) names.push_back(name);
    }
    return names;
}

std::vector<std::string> Upload::events() const {
    std::vector<std::string> out;
    rapidjson::Document d;
    d.Parse(document.c_str());
    if (d.HasParseError() || !d.IsObject() || !d.HasMember("events") || !d["events"].IsArray()) return out;
    for (const auto& e : d["events"].GetArray()) {
        rapidjson::StringBuffer b;
        rapidjson::Writer<rapidjson::StringBuffer> w(b);
        e.Accept(w);
        out.push_back(b.GetString());
    }
    return out;
}

std::string Upload::headerMember(const std::string& key) const {
    rapidjson::Document d;
    d.Parse(document.c_str());
    if (d.HasParseError() || !d.IsObject() || !d.HasMember("header")) return "<none>";
    const auto& h = d["header"];
    if (!h.IsObject() || !h.HasMember(key.c_str()) || !h[key.c_str()].IsString()) return "<none>";
    return h[key.c_str()].GetString();
}

std::string percentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string opensslSha512(const std::string& text) {
    kztest::TempDir dir;
    kztest::writeFile(dir.file("in"), text);
    const std::string out = kztest::runCommand({"openssl", "dgst", "-sha512", "-r", dir.file("in")}).output;
    return out.substr(0, out.find(' '));
}

void AnalyticsService::SetUp() {
    for (const char* tool : {"sqlite3", "openssl"})
        if (!kztest::haveProgram(tool)) GTEST_SKIP() << tool << " missing";
    if (!kztest::HttpsFake::available()) GTEST_SKIP() << "python3 or openssl missing";
    m_broker = std::make_unique<kztest::MosquittoBroker>();
    ASSERT_TRUE(m_broker->running());
    m_fake = std::make_unique<kztest::HttpsFake>();
    ASSERT_TRUE(m_fake->running()) << m_fake->error();
    m_fake->route("POST", kCollectorPath, kztest::HttpsFakeAnswer(200, "{}"));

    setenv("XDG_DATA_HOME", m_dir.file("data").c_str(), 1);
    setenv("XDG_STATE_HOME", m_dir.file("state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", m_dir.path().c_str(), 1);
    setenv("KAVEX_INSTALL_DIR", m_dir.file("install").c_str(), 1);
    setenv("KAVEX_ANALYTICS_CONFIG", m_dir.file("analytics.json").c_str(), 1);
    unsetenv("KAVEX_BUS_USER");
    unsetenv("KAVEX_BUS_PASSWORD");
    unsetenv("KXPROCESS_LAUNCH_MECHANISM");
    std::filesystem::create_directories(m_dir.file("install/Certificates"));
    std::filesystem::create_directories(debugFolder());
    std::filesystem::copy_file(m_fake->caFile(), m_dir.file("install/Certificates/curl-ca-bundle.crt"));

    m_config = {
        {"production_collector", "\"https://127.0.0.1:" + std::to_string(m_fake->port()) + "\""},
        {"staging_collector",
         "\"https://" + std::string(kztest::HttpsFake::kSecondHost) + ":" + std::to_string(m_fake->port()) + "\""},
        {"signing_constant", std::string("\"") + kSigningConstant + "\""},
        {"send_period_seconds", "100000"},
        {"cache_threshold", "100000"},
        {"connect_timeout_seconds", "10"},
        {"low_speed_time_seconds", "30"},
    };

    m_observer = std::make_unique<kztest::MqttObserver>(m_broker->port(), std::vector<std::string>{"kavex/#"});
    ASSERT_TRUE(m_observer->ok());
    m_bus = std::make_unique<KXMsgBus>("testanalytics", "127.0.0.1", m_broker->port());
    m_proxy = std::make_unique<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy>(m_bus.get(), "testanalytics", nullptr);
    ASSERT_EQ(0, m_bus->connect());
}

void AnalyticsService::TearDown() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (m_bus) m_bus->disconnect();
    m_proxy.reset();
    m_bus.reset();
    m_observer.reset();
}

void AnalyticsService::configure(const std::map<std::string, std::string>& jsonValues) {
    for (const auto& kv : jsonValues) m_config[kv.first] = kv.second;
}

void AnalyticsService::writeConfig() {
    std::string text = "{";
    for (const auto& kv : m_config) text += (text.size() > 1 ? ",\n\"" : "\n\"") + kv.first + "\": " + kv.second;
    kztest::writeFile(m_dir.file("analytics.json"), text + "\n}\n");
}

void AnalyticsService::setUserSetting(const std::string& key, bool value) {
    ASSERT_TRUE(newUserSettings()->SetValueForKey(key, value));
}

void AnalyticsService::setUserSetting(const std::string& key, const std::string& value) {
    ASSERT_TRUE(newUserSettings()->SetValueForKey(key, value));
}

void AnalyticsService::writeDebugFile(const std::string& name, const std::string& text) {
    ASSERT_TRUE(kztest::writeFile(debugFolder() + "/" + name, text));
}

bool AnalyticsService::start() {
    writeConfig();
    // The retained status of an earlier run must not pass for this one's.
    m_observer->publish("kavex/analytics/status/status", "", 2, true);
    m_observer->clear();
    const std::string port = std::to_string(m_broker->port());
    std::vector<char*> argv = {const_cast<char*>(ANALYTICS_SERVICE_PROGRAM), const_cast<char*>(port.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, m_dir.file("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, m_dir.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, ANALYTICS_SERVICE_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    m_pid = pid;
    auto got = m_observer->waitFor(
        [](const std::vector<kztest::ObservedMessage>& list) {
            return std::any_of(list.begin(), list.end(), [](const kztest::ObservedMessage& m) {
                return m.topic == "kavex/analytics/status/status" && !m.bytes.empty();
            });
        },
        30000);
    if (std::any_of(got.begin(), got.end(), [](const kztest::ObservedMessage& m) {
            return m.topic == "kavex/analytics/status/status" && !m.bytes.empty();
        }))
        return true;
    // What the program did instead, for the failure message.
    int status = 0;
    const bool ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
    if (ended) m_pid = -1;
    ADD_FAILURE() << "no analytics status within 30 s; the program " << (ended ? "ended, status " : "still runs")
                  << (ended ? std::to_string(status) : std::string()) << "\n--- stdout\n"
                  << kztest::readFile(m_dir.file("stdout.txt")) << "--- stderr\n" << stderrText() << "--- log\n"
                  << logText();
    return false;
}

int AnalyticsService::quit() {
    if (m_pid <= 0) return -1;
    publish("kavex/analytics/command/quit", "{\"msgGUID\": \"ZMR::KXMsgAnalyticsQuit\"}");
    return waitExit();
}

int AnalyticsService::waitExit() {
    if (m_pid <= 0) return -1;
    const int status = kztest::waitChild(m_pid, 30000);
    m_pid = -1;
    return status;
}

bool AnalyticsService::publish(const std::string& topic, const std::string& text, bool retain) {
    return m_observer->publish(topic, text + std::string(1, '\0'), 2, retain);
}

bool AnalyticsService::publishAuthentication(const std::string& userId, const std::string& serverUrl,
                                             const std::string& accessToken) {
    KXMessageBus::Authentication::KXMsgAuthenticationResp status;
    status.setKavexUserid(userId);
    status.setServerUrl(serverUrl);
    if (!accessToken.empty()) status.setAccessToken(accessToken);
    status.setLoggedIn(!userId.empty());
    if (!KXMessageBus::Authentication::protectFields(status)) return false;
    return publish("kavex/identity/status/authentication", status.serialize());
}

std::string AnalyticsService::sql(const std::string& statement) {
    std::string out =
        kztest::runCommand({"sqlite3", "-cmd", ".timeout 5000", databasePath(), statement}).output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::vector<Upload> AnalyticsService::uploads() {
    std::vector<Upload> out;
    for (auto& r : m_fake->requests()) {
        Upload u;
        u.request = r;
        MCAdapter::decompressCachedAnalytics(reinterpret_cast<const uint8_t*>(r.body.data()), r.body.size(),
                                             u.document);
        out.push_back(std::move(u));
    }
    return out;
}

std::vector<Upload> AnalyticsService::waitUploads(size_t n, int timeoutMs) {
    kztest::eventually([&] { return m_fake->requests().size() >= n; }, timeoutMs);
    return uploads();
}

std::string AnalyticsService::logText() {
    std::string text;
    const std::string folder = m_dir.file("state/Kavex/Logs");
    if (!std::filesystem::exists(folder)) return text;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("KavexAnalyticsService", 0) == 0)
            text += kztest::readFile(entry.path().string());
    return text;
}

}  // namespace analyticstest

// KavexUpdateService as its own process on a real broker, beside the real
// KavexAlertService, with the loopback HTTPS fake as every server and a raw
// client standing in for the desktop program and its pages.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/device_service.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/messages/update_service.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/mqtt_observer.h"
#include "update_fixture.h"

extern char** environ;

namespace {

using KXMessageBus::KXMsgAlertComplete;
using KXMessageBus::KXMsgAlertCTAWithAlertId;
using KXMessageBus::KXMsgAlertNewRequest;
using KXMessageBus::KXSerializableAlertData;

constexpr const char* kServedVersion = "2.0.0.1";
constexpr const char* kAlertRequestTopic = "kavex/alert/command/alertrequest";
constexpr const char* kSettingsResponseTopic = "kavex/update/command/fetchsettingsresponse";

std::string payloadText(const kztest::ObservedMessage& m) {
    std::string t = m.bytes;
    while (!t.empty() && t.back() == '\0') t.pop_back();
    return t;
}

class UpdateService : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"openssl", "zip"})
            if (!kztest::haveProgram(tool)) GTEST_SKIP() << tool << " missing";
        if (!kztest::HttpsFake::available()) GTEST_SKIP() << "no HTTPS fake";
        broker = std::make_unique<kztest::MosquittoBroker>();
        ASSERT_TRUE(broker->running());
        fake = std::make_unique<kztest::HttpsFake>();
        ASSERT_TRUE(fake->running()) << fake->error();
        ASSERT_TRUE(publisher.ok());

        setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        setenv("KAVEX_INSTALL_DIR", dir.file("install").c_str(), 1);
        setenv("KAVEX_UPDATE_CONFIG", dir.file("update.json").c_str(), 1);
        unsetenv("KAVEX_BUS_USER");
        unsetenv("KAVEX_BUS_PASSWORD");
        unsetenv("KXPROCESS_LAUNCH_MECHANISM");
        std::filesystem::create_directories(dir.file("install/Certificates"));
        std::filesystem::copy_file(fake->caFile(), dir.file("install/Certificates/curl-ca-bundle.crt"));
        ASSERT_TRUE(kztest::writeFile(dir.file("update.json"), updatetest::configText(*fake, publisher.publicKeyBase64())));
        ASSERT_TRUE(newUserSettings()->SetValueForKey("AppVersion", "1.0.0.0"));

        fake->route("GET", "/desktop/production/features.json",
                    kztest::HttpsFakeAnswer(200, R"({"TTL": 3600, "Versions": {"1.0": {"feature": true}}})"));
        fake->route("GET", updatetest::kVersionPath, kztest::HttpsFakeAnswer(200, "1.0.0.0"));
        release.version = kServedVersion;
        release.installer = updatetest::fakeInstaller(dir.file("marker"));
        release.signature = publisher.sign(release.installer);
        release.pages = {{"en", "<p>English notes</p>"}};

        observer = std::make_unique<kztest::MqttObserver>(broker->port(), std::vector<std::string>{"kavex/#"});
        ASSERT_TRUE(observer->ok());
    }
    void TearDown() override {
        for (int* pid : {&m_updatePid, &m_alertPid})
            if (*pid > 0) {
                kill(*pid, SIGKILL);
                waitpid(*pid, nullptr, 0);
                *pid = -1;
            }
    }

    int spawn(const char* program, const std::string& log) {
        const std::string port = std::to_string(broker->port());
        std::vector<char*> argv = {const_cast<char*>(program), const_cast<char*>(port.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, dir.file(log).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, dir.file(log).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }
    // Starts the update service; it is listening once its first settings response is out.
    bool startUpdateService() {
        m_updatePid = spawn(UPDATE_SERVICE_PROGRAM, "update.log");
        return m_updatePid > 0 && observer->waitForTopic(kSettingsResponseTopic, nullptr, 15000);
    }
    bool startAlertService() {
        m_alertPid = spawn(ALERT_SERVICE_PROGRAM, "alert.log");
        return m_alertPid > 0 && observer->waitForTopic("kavex/alert/command/ready", nullptr, 15000);
    }
    int quitUpdateService() {
        publish("kavex/update/command/quit", "quit");
        const int status = kztest::waitChild(m_updatePid, 30000);
        m_updatePid = -1;
        return status;
    }

    bool publish(const std::string& topic, const std::string& payload) {
        return observer->publish(topic, payload + std::string(1, '\0'));
    }
    bool publishLanguage(const std::string& language) {
        KXMessageBus::KXMsgSystemLanguage message;
        message.setUILanguage(language);
        return publish("kavex/system/status/language", message.serialize());
    }
    bool publishCheckRequest() {
        KXMessageBus::UpdateService::KXMsgUpdateZMRCheckNowRequest request;
        request.setCurrentversion("1.0.0.0");
        request.setAutoupdateflag(false);
        return publish("kavex/update/command/checkrequest", request.serialize());
    }
    // Everything the client sent before this has been handled once the answer is seen.
    void sync() {
        const size_t before = count(kSettingsResponseTopic);
        publish("kavex/update/command/fetchsettingsrequest", "{}");
        ASSERT_TRUE(kztest::eventually([&] { return count(kSettingsResponseTopic) > before; }, 15000));
    }

    size_t count(const std::string& topic) {
        size_t n = 0;
        for (const auto& m : observer->messages())
            if (m.topic == topic) ++n;
        return n;
    }
    std::vector<std::string> versionQueries() {
        std::vector<std::string> out;
        for (const auto& r : fake->requests())
            if (r.method() == "GET" && r.target().rfind(updatetest::kVersionPath, 0) == 0) out.push_back(r.target());
        return out;
    }
    bool waitForVersionQueries(size_t n) {
        return kztest::eventually([&] { return versionQueries().size() >= n; }, 15000);
    }
    std::vector<KXSerializableAlertData> raised() {
        std::vector<KXSerializableAlertData> out;
        for (const auto& m : observer->messages()) {
            KXMsgAlertNewRequest r;
            if (m.topic == kAlertRequestTopic && r.deserialize(payloadText(m))) out.push_back(r.alert());
        }
        return out;
    }
    bool waitForAlert(const std::string& code, KXSerializableAlertData* out = nullptr) {
        bool found = kztest::eventually(
            [&] {
                for (const auto& a : raised())
                    if (a.getAlertId() == code) {
                        if (out) *out = a;
                        return true;
                    }
                return false;
            },
            20000);
        return found;
    }
    std::vector<std::string> completeTexts() {
        std::vector<std::string> out;
        for (const auto& m : observer->messages()) {
            KXMsgAlertComplete c;
            if (m.topic == kAlertRequestTopic && c.deserialize(payloadText(m))) out.push_back(payloadText(m));
        }
        return out;
    }
    // The alert service's list, asked for as the pages ask; false when none comes. Other
    // answers on the topic (displays, deletions) are passed over.
    bool listAlerts(KXMessageBus::KXMsgAlertListInfo* info) {
        observer->clear();
        if (!publish(kAlertRequestTopic, KXMessageBus::KXMsgAlertListRequest().serialize())) return false;
        bool got = false;
        observer->waitFor(
            [&](const std::vector<kztest::ObservedMessage>& all) {
                for (const auto& m : all)
                    if (m.topic == "kavex/alert/command/alertresponse" && info->deserialize(payloadText(m)))
                        return got = true;
                return false;
            },
            15000);
        return got;
    }
    // The page's answer to one call to action, as its alert bridge publishes it.
    bool answer(const KXSerializableAlertData& alert, size_t action) {
        const auto cta = alert.getCta().at(action);
        KXMsgAlertCTAWithAlertId reply;
        reply.setAlertUUId(static_cast<int64_t>(alert.getId()));
        reply.setContext(cta.getContext());
        reply.setPriority(1);
        return publish(cta.getReplyTopic(), reply.serialize());
    }

    // Sanitizer builds: the service process ended clean.
    void expectCleanServiceLog() {
        const std::string log = kztest::readFile(dir.file("update.log"));
        EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
        EXPECT_EQ(log.find("runtime error:"), std::string::npos) << log;
    }
    // What the device service would announce.
    bool publishDevices(const std::vector<KXMessageBus::DeviceService::KXDeviceInfo>& devices) {
        KXMessageBus::DeviceService::KXConnectedDevicesMsg message;
        for (const auto& d : devices) message.addDevice(d);
        return publish("kavex/device/status/connectedDevices", message.serialize());
    }
    std::vector<KXMessageBus::DeviceService::KXFirmwareDataMsg> firmwareData() {
        std::vector<KXMessageBus::DeviceService::KXFirmwareDataMsg> out;
        for (const auto& m : observer->messages()) {
            KXMessageBus::DeviceService::KXFirmwareDataMsg d;
            if (m.topic == "kavex/device/status/firmwareDataInfo" && d.deserialize(payloadText(m))) out.push_back(d);
        }
        return out;
    }

    kztest::TempDir dir;
    std::unique_ptr<kztest::MosquittoBroker> broker;
    std::unique_ptr<kztest::HttpsFake> fake;
    std::unique_ptr<kztest::MqttObserver> observer;
    updatetest::Publisher publisher;
    updatetest::Release release;
    int m_updatePid = -1;
    int m_alertPid = -1;
};

// The three readiness messages, in every order.
class ReadinessOrder : public UpdateService, public ::testing::WithParamInterface<std::string> {};

TEST_P(ReadinessOrder, LeadsToExactlyOneDesktopCheck) {
    ASSERT_TRUE(startUpdateService());
    const std::string order = GetParam();
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == 'A') {
            ASSERT_TRUE(startAlertService());
        } else if (order[i] == 'C') {
            ASSERT_TRUE(publish("kavex/alert/command/uiready", "catalog"));
        } else {
            ASSERT_TRUE(publishLanguage("de-DE"));
        }
        if (i + 1 < order.size()) {
            sync();
            ASSERT_TRUE(versionQueries().empty()) << "checked before " << order.substr(i + 1);
        }
    }
    ASSERT_TRUE(waitForVersionQueries(1));
    EXPECT_NE(versionQueries()[0].find("&zdaVersion=1.0.0.0&zdaLanguage=de"), std::string::npos);
    // Later announcements do nothing more until the daily reset.
    publishLanguage("fr");
    publish("kavex/alert/command/uiready", "catalog");
    publish("kavex/alert/command/ready", "true");
    sync();
    EXPECT_EQ(versionQueries().size(), 1u);
    EXPECT_EQ(quitUpdateService(), 0);
}

INSTANTIATE_TEST_SUITE_P(AllSix, ReadinessOrder, ::testing::Values("ACL", "ALC", "CAL", "CLA", "LAC", "LCA"));

TEST_F(UpdateService, ACheckRequestRunsAtAnyTimeWithASafeLanguage) {
    ASSERT_TRUE(startUpdateService());
    // Another page than the media library does not make the check ready.
    publish("kavex/alert/command/uiready", "settings");
    publish("kavex/alert/command/ready", "true");
    struct Case {
        const char* uiLanguage;  // nullptr: none announced yet
        const char* code;
    } const cases[] = {{nullptr, "en"}, {"pt-BR", "pt"}, {"x", "en"}, {"../", "en"}, {"DE", "DE"}};
    size_t expected = 0;
    for (const Case& c : cases) {
        if (c.uiLanguage) publishLanguage(c.uiLanguage);
        publishCheckRequest();
        ASSERT_TRUE(waitForVersionQueries(++expected));
        EXPECT_NE(versionQueries().back().find(std::string("&zdaLanguage=") + c.code), std::string::npos)
            << versionQueries().back();
    }
    sync();
    EXPECT_EQ(versionQueries().size(), expected);
    // The explicit checks did not use up the automatic one.
    publish("kavex/alert/command/uiready", "catalog");
    ASSERT_TRUE(waitForVersionQueries(expected + 1));
    EXPECT_EQ(quitUpdateService(), 0);
}

TEST_F(UpdateService, RemoteSettingsGoOutAtStartAndOnEveryRequest) {
    ASSERT_TRUE(startUpdateService());
    publish("kavex/update/command/fetchsettingsrequest", "{}");
    ASSERT_TRUE(kztest::eventually([&] { return count(kSettingsResponseTopic) == 2; }, 15000));
    for (const auto& m : observer->messages()) {
        if (m.topic != kSettingsResponseTopic) continue;
        KXMessageBus::UpdateService::KXMsgFetchRemoteSettingsResponse response;
        ASSERT_TRUE(response.deserialize(payloadText(m)));
        EXPECT_EQ(response.getRemoteSettings(), R"({"feature":true})");
        EXPECT_EQ(response.getTTL(), 3600);
    }
    EXPECT_EQ(quitUpdateService(), 0);
}

TEST_F(UpdateService, TheDesktopUpdateRunsThroughTheAlertServiceToTheInstaller) {
    updatetest::serveRelease(*fake, release);
    ASSERT_TRUE(startAlertService());
    ASSERT_TRUE(startUpdateService());
    publishLanguage("de");  // no German page: the English one is the body
    publish("kavex/alert/command/uiready", "catalog");

    KXSerializableAlertData offer;
    ASSERT_TRUE(waitForAlert("AAU001", &offer));
    // The alert service shows it to the pages.
    ASSERT_TRUE(kztest::eventually([&] {
        for (const auto& m : observer->messages())
            if (m.topic == "kavex/alert/command/alertresponse" &&
                m.bytes.find("AlertService::KXMsgAlertNewDisplay") != std::string::npos &&
                m.bytes.find("AAU001") != std::string::npos)
                return true;
        return false;
    }));
    KXMessageBus::UpdateService::ReleaseNotesContext context;
    ASSERT_TRUE(context.deserialize(offer.getCta().at(0).getContext()));
    EXPECT_EQ(context.getBody(), "<p>English notes</p>");

    ASSERT_TRUE(answer(offer, 0));  // Download Now
    KXSerializableAlertData install;
    ASSERT_TRUE(waitForAlert("AAU005", &install));
    std::vector<std::string> order;
    for (const auto& a : raised()) order.push_back(a.getAlertId());
    order.erase(std::remove(order.begin(), order.end(), std::string("AAU003")), order.end());
    EXPECT_EQ(order, (std::vector<std::string>{"AAU001", "AAU002", "AAU004", "AAU005"}));

    ASSERT_TRUE(answer(install, 0));  // Install Now
    ASSERT_TRUE(observer->waitForTopic("kavex/zmr/command/requestappquit", nullptr, 15000));
    EXPECT_TRUE(kztest::eventually([&] { return kztest::readFile(dir.file("marker")) == "installed\n"; }));

    // Both answered alerts were closed with complete records, and the alert service dropped them.
    const auto completes = completeTexts();
    ASSERT_EQ(completes.size(), 2u);
    for (const std::string& c : completes)
        for (const char* key : {"\"id\"", "\"alert_id\"", "\"alert_style\"", "\"generated\"", "\"response_required\"",
                                "\"resolved\""})
            EXPECT_NE(c.find(key), std::string::npos) << key << " in " << c;
    // The completes come from the update service and the list request from here: the alert
    // service may take the request first, so the list is asked again until it has handled them.
    std::vector<uint64_t> listed;
    const bool dropped = kztest::eventually(
        [&] {
            KXMessageBus::KXMsgAlertListInfo info;
            if (!listAlerts(&info)) return false;
            listed.clear();
            for (const auto& a : info.getAlerts()) listed.push_back(a.getId());
            return std::find(listed.begin(), listed.end(), offer.getId()) == listed.end() &&
                   std::find(listed.begin(), listed.end(), install.getId()) == listed.end();
        },
        20000);
    EXPECT_TRUE(dropped) << listed.size() << " alerts listed, the answered ones among them";
    EXPECT_EQ(quitUpdateService(), 0);
}

TEST_F(UpdateService, QuitDuringADesktopDownloadEndsTheProgressAlertAndTheProcess) {
    updatetest::serveRelease(*fake, release);
    kztest::HttpsFakeAnswer slow(200, release.installer);
    slow.pauseAfter = 100;
    slow.pauseMs = 60000;
    fake->route("GET", "/PC/" + updatetest::installerName(kServedVersion), slow);
    ASSERT_TRUE(newUserSettings()->SetValueForKey("AutoDownloadUpdates", true));
    ASSERT_TRUE(startUpdateService());
    publish("kavex/alert/command/ready", "true");
    publish("kavex/alert/command/uiready", "catalog");
    publishLanguage("en");
    ASSERT_TRUE(waitForAlert("AAU002"));
    ASSERT_TRUE(kztest::eventually([&] {
        for (const auto& r : fake->requests())
            if (r.method() == "GET" && r.target() == "/PC/" + updatetest::installerName(kServedVersion)) return true;
        return false;
    }));
    const int status = quitUpdateService();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(waitForAlert("AAU004"));
    for (const auto& a : raised()) EXPECT_NE(a.getAlertId(), "AAU105");
    expectCleanServiceLog();
}

TEST_F(UpdateService, ConnectedCamerasGetTheirFirmwareDataAndTheNewestPackage) {
    const std::string package = updatetest::makeRawZip({{"VR5_02.bin", std::string(5000, 'b')}});
    ASSERT_FALSE(package.empty());
    fake->route("GET", "/fw/VR5_02.zip", kztest::HttpsFakeAnswer(200, package));
    fake->route("GET", updatetest::kCatalogPath,
                kztest::HttpsFakeAnswer(200, updatetest::catalogJson({{"VR5.02", "02.60.00", fake->url("/fw/VR5_02.zip"),
                                                                       updatetest::sha1sumOf(package)}})));
    ASSERT_TRUE(startUpdateService());
    // The device service answers the request for the connected devices.
    ASSERT_TRUE(observer->waitForTopic("kavex/device/command/allDevicesRequest", nullptr, 15000));
    ASSERT_TRUE(publishDevices({updatetest::connectedDevice("SN1", "camera", {"VR5.02.02.51.00"})}));

    kztest::ObservedMessage report;
    ASSERT_TRUE(observer->waitForTopic("kavex/device/status/firmwareDownloaded", &report, 20000));
    KXMessageBus::DeviceService::KXFirmwareUpdateDownloadedMsg downloaded;
    ASSERT_TRUE(downloaded.deserialize(payloadText(report)));
    EXPECT_EQ(downloaded.getFirmwareVersion(), "VR5.02.02.60.00");
    EXPECT_EQ(downloaded.getError(), 0);
    EXPECT_EQ(kztest::readFile(dir.file("data/Kavex/Firmware/VR5.02/02.60.00/VR5_02.bin")), std::string(5000, 'b'));

    ASSERT_TRUE(kztest::eventually([&] { return firmwareData().size() == 2; }, 15000));
    const auto data = firmwareData();
    EXPECT_EQ(data[0].getFirmwareArray().at(0).getLatestFirmwareVersion(), "02.51.00");
    const auto second = data[1].getFirmwareArray().at(0);
    EXPECT_TRUE(second.getHasUpdate());
    EXPECT_EQ(second.getLatestFirmwareVersion(), "02.60.00");
    EXPECT_EQ(second.getUpdateType(), "update_via_ptp");
    EXPECT_EQ(quitUpdateService(), 0);
    expectCleanServiceLog();
}

TEST_F(UpdateService, AQuitWhileACheckWaitsForTheCatalogueEndsTheProcess) {
    // The catalogue never comes: the check waits for it while the internet is up.
    kztest::HttpsFakeAnswer never(200, "{}");
    never.stallAfter = 0;
    fake->route("GET", updatetest::kCatalogPath, never);
    ASSERT_TRUE(startUpdateService());
    KXMessageBus::KXMsgInternetConnected internet;
    internet.setInternetConnected(true);
    ASSERT_TRUE(publish("kavex/system/status/internet", internet.serialize()));
    ASSERT_TRUE(publishDevices({updatetest::connectedDevice("SN1", "camera", {"VR5.02.02.51.00"})}));
    ASSERT_TRUE(kztest::eventually([&] { return firmwareData().size() == 1; }, 15000));

    const int status = quitUpdateService();  // fails the test unless the process ends promptly
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(firmwareData().size(), 1u);
    expectCleanServiceLog();
}

}  // namespace

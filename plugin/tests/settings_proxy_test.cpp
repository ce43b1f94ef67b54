#include <gtest/gtest.h>

#include <cstdlib>

#include <QMetaMethod>

#include <sys/wait.h>

#include <rapidjson/document.h>

#include "plugin/settings_proxy_qt.h"
#include "plugin_test_support.h"
#include "proxy_test_util.h"
#include "sdk-core/platform/file_manager.h"
#include "testsupport/mqtt_observer.h"
#include "wait.h"


namespace {

struct Emitted {
    std::mutex m;
    std::vector<std::string> texts;
    void watch(SettingsProxyQt* p) {
        auto rec = [this](const char* name) {
            return [this, name](QString json) {
                std::lock_guard<std::mutex> lock(m);
                texts.push_back(std::string(name) + " " + json.toStdString());
            };
        };
        QObject::connect(p, &SettingsProxyQt::GlobalSettingUpdate, rec("global"));
        QObject::connect(p, &SettingsProxyQt::UpdaterAvailableNow, rec("updater"));
        QObject::connect(p, &SettingsProxyQt::FirmwareUpdateProgress, rec("progress"));
        QObject::connect(p, &SettingsProxyQt::FirmwareUpdateFinish, rec("finish"));
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(m);
        auto out = texts;
        texts.clear();
        return out;
    }
};

rapidjson::Document settingsFile(const kztest::TempDir& dir) {
    rapidjson::Document d;
    d.Parse(kztest::readFile(dir.file("kavexapp.json")).c_str());
    return d;
}

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        settings = std::make_unique<SettingsProxyQt>(nullptr, dir.path(), &analytics);
        emitted.watch(settings.get());
    }
    kztest::TempDir dir;
    plugintest::RecordingAnalytics analytics;
    std::unique_ptr<SettingsProxyQt> settings;
    Emitted emitted;
};

}  // namespace

TEST_F(Settings, EmptyFileGivesTheDefaults) {
    EXPECT_TRUE(settings->GetAutoLaunch());
    EXPECT_TRUE(settings->GetAutoDownUpdates());
    EXPECT_TRUE(settings->GetShowCloudMedia());
    EXPECT_TRUE(settings->GetShowHevcWarning());
    EXPECT_TRUE(settings->GetVestraInstalled());
    EXPECT_FALSE(settings->GetUseHardwareAcc());
    EXPECT_FALSE(settings->GetAllowSendAnalytics());
    EXPECT_EQ(0, settings->GetLaunchCounter());
    EXPECT_EQ("imperial", settings->GetTelemetryUnits().toStdString());
    EXPECT_EQ("", settings->get_features_json().toStdString());
    EXPECT_EQ("", settings->localStorage_getItem("never").toStdString());
    EXPECT_EQ("", settings->GetOffloadDirectory().toStdString());
    EXPECT_EQ(std::vector<std::string>{"global {\"OffloadDirectoryURI\":\"\"}"}, emitted.take());
    std::unique_ptr<KavexFileManager> files(newFileManager());
    EXPECT_EQ(files->picturesDirectory()->withChild("Kavex")->getAbsolutePath(),
              settings->GetOffloadDirectoryURI()->getAbsolutePath());
}

TEST_F(Settings, AValueOfTheWrongTypeAnswersTheDefault) {
    ASSERT_TRUE(kztest::writeFile(dir.file("kavexapp.json"),
                                  "{\"AutoLaunchZMR\":\"no\",\"ShowCloudMedia\":0,\"AutoPlayVideos\":\"yes\","
                                  "\"TelemetryUnits\":7,\"LaunchCounter\":\"many\",\"ShowHevcWarning\":false,"
                                  "\"AppVersion\":\"\"}"));
    EXPECT_TRUE(settings->GetAutoLaunch());
    EXPECT_TRUE(settings->GetShowCloudMedia());
    EXPECT_FALSE(settings->GetAutoPlayVideos());
    EXPECT_EQ("imperial", settings->GetTelemetryUnits().toStdString());
    EXPECT_EQ(0, settings->GetLaunchCounter());
    EXPECT_FALSE(settings->GetShowHevcWarning());  // a stored false is kept
    EXPECT_EQ("", settings->GetAppVersString().toStdString());
}

// Pages see the object by its meta-object: the two announcements open its slots.
TEST_F(Settings, TheAnnouncementsAreTheFirstTwoSlots) {
    const QMetaObject* meta = settings->metaObject();
    std::vector<std::string> own;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        if (meta->method(i).methodType() == QMetaMethod::Slot) own.push_back(meta->method(i).methodSignature().toStdString());
    ASSERT_GE(own.size(), 2u);
    EXPECT_EQ(own[0], "EmitGlobalSettingUpdateSignal(std::string,bool)");
    EXPECT_EQ(own[1], "EmitGlobalSettingUpdateSignal(std::string,QString)");
    const int set = meta->indexOfMethod("SetCameraSyncDontShowDialog(QString,bool)");
    ASSERT_GE(set, 0);
    EXPECT_EQ(meta->method(set).returnType(), QMetaType::Void);
}

TEST_F(Settings, SettersStoreAndAnnounceOneMember) {
    struct Row {
        std::function<int()> set;
        const char* announced;  // "" = no announcement
        const char* key;
    } rows[] = {
        {[&] { return settings->SetAutoPlayVideos(true); }, "{\"AutoPlayVideos\":true}", "AutoPlayVideos"},
        {[&] { return settings->SetUseHardwareAcc(false); }, "{\"UseHardwareAcceleration\":false}",
         "UseHardwareAcceleration"},
        {[&] { return settings->SetTelemetryUnits("metric"); }, "{\"TelemetryUnits\":\"metric\"}", "TelemetryUnits"},
        {[&] { return settings->SetAutoLaunch(false); }, "{\"AutoLaunchZMR\":false}", "AutoLaunchZMR"},
        {[&] { return settings->SetShowHevcWarning(false); }, "", "ShowHevcWarning"},
        {[&] {
             settings->SetCameraSyncDontShowDialog("cam-1", true);
             return 0;
         },
         "", "CameraSyncDontShowDialogcam-1"},
        {[&] { return settings->SetAllowSendAnalyticsFromSettings(true, 1234); }, "{\"AllowSendAnalytics\":true}",
         "AllowSendAnalyticsDate"},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(0, r.set()) << r.key;
        auto seen = emitted.take();
        if (*r.announced)
            EXPECT_EQ(std::vector<std::string>{std::string("global ") + r.announced}, seen) << r.key;
        else
            EXPECT_TRUE(seen.empty()) << r.key;
        EXPECT_TRUE(settingsFile(dir).HasMember(r.key)) << r.key;
    }
    EXPECT_EQ("metric", settings->GetTelemetryUnits().toStdString());
    EXPECT_TRUE(settings->GetCameraSyncDontShowDialog("cam-1"));
    EXPECT_FALSE(settings->GetCameraSyncDontShowDialog("cam-2"));
    EXPECT_EQ(1234, settingsFile(dir)["AllowSendAnalyticsDate"].GetInt());
    EXPECT_EQ((std::vector<std::string>{
                  "user_preferences|use_kavex_app|*|action_origin_id=settings_preferences_click,use_kavex_app_flag=false",
                  "privacy|false", "user_preferences|analytics_opt_in|*|analytics_opt_in_flag=true"}),
              analytics.take());
}

TEST_F(Settings, LocalStorageItemsSurviveAndRemovalLeavesTheFile) {
    settings->localStorage_setItem("firstRun", "done");
    EXPECT_EQ("done", settings->localStorage_getItem("firstRun").toStdString());
    EXPECT_TRUE(settingsFile(dir).HasMember("LocalStorageDomain_firstRun"));
    settings->localStorage_removeItem("firstRun");
    EXPECT_FALSE(settingsFile(dir).HasMember("LocalStorageDomain_firstRun"));
    EXPECT_EQ("", settings->localStorage_getItem("firstRun").toStdString());
}

TEST(SettingsText, UtcDatesAndCountryCodes) {
    struct Row {
        const char* text;
        time_t seconds;
    } rows[] = {{"2020-01-02T03:04:05", 1577934245}, {"2020-01-02T03:04", 0}, {"", 0}, {"1970-01-01T00:00:00", 0},
                {"2016-07-01T12:00:00.000Z", 1467374400}};
    for (const Row& r : rows)
        EXPECT_EQ(r.seconds, SettingsProxyQt::parseUtcDate(r.text)) << r.text;
    EXPECT_EQ("US", SettingsProxyQt::countryCodeFromLocaleName("en_US").toStdString());
    EXPECT_EQ("", SettingsProxyQt::countryCodeFromLocaleName("C").toStdString());
}

TEST_F(Settings, SignOutForgetsTheDateButKeepsTheChoice) {
    KXMessageBus::Authentication::KXMsgAuthenticationResp in;
    in.setLoggedIn(true);
    in.setAnalyticsOpt(1);
    in.setAnalyticsOptDate("2020-01-02T03:04:05");
    settings->authenticationStatus(in);
    EXPECT_TRUE(settings->GetAllowSendAnalytics());
    EXPECT_EQ(1577934245, settingsFile(dir)["AllowSendAnalyticsDate"].GetInt());
    KXMessageBus::Authentication::KXMsgAuthenticationResp out;
    out.setLoggedIn(false);
    out.setAnalyticsOpt(0);
    settings->authenticationStatus(out);
    EXPECT_TRUE(settings->GetAllowSendAnalytics());
    EXPECT_EQ(0, settingsFile(dir)["AllowSendAnalyticsDate"].GetInt());
    EXPECT_EQ((std::vector<std::string>{"privacy|false"}), analytics.take());
}

// Child role: writes its own local-storage keys through the settings object.
KZTEST_CHILD_ROLE(SettingsWriteKeys) {
    const char* folder = getenv("KZ_SETTINGS_CHILD_FOLDER");
    const char* prefix = getenv("KZ_SETTINGS_CHILD_PREFIX");
    if (!folder || !prefix)
        return 1;
    SettingsProxyQt settings(nullptr, folder, nullptr);
    for (int i = 0; i < 40; ++i)
        settings.localStorage_setItem(QString("%1%2").arg(prefix).arg(i), "v");
    return 0;
}

TEST(SettingsProcesses, TwoProcessesWritingDifferentKeysKeepBoth) {
    kztest::TempDir dir;
    std::vector<int> pids;
    for (const char* prefix : {"a", "b"}) {
        const int pid = kztest::spawnChildRole(
            "SettingsWriteKeys", {"KZ_SETTINGS_CHILD_FOLDER=" + dir.path(), std::string("KZ_SETTINGS_CHILD_PREFIX=") + prefix});
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
    }
    for (int pid : pids) {
        const int status = kztest::waitChild(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    rapidjson::Document d = settingsFile(dir);
    ASSERT_TRUE(d.IsObject());
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(d.HasMember(("LocalStorageDomain_" + std::string(prefix) + std::to_string(i)).c_str()))
                << prefix << i;
}

TEST(SettingsBus, CommandsGoOutAndAnswersBecomeSignals) {
    plugintest::app();
    kztest::MosquittoBroker broker;
    kztest::TempDir dir;
    plugintest::RecordingAnalytics analytics;
    plugintest::BusHandle h(broker.port(), "zmr");
    kztest::MqttObserver obs(broker.port(), {"kavex/#"});
    SettingsProxyQt settings(h.bus.get(), dir.path(), &analytics);
    Emitted emitted;
    emitted.watch(&settings);
    ASSERT_EQ(0, h.bus->connect());
    ASSERT_TRUE(obs.waitForTopic(SettingsMsgBusProxy::kReadyTopic));

    settings.SetOffloadDirectory(makeFileURI("/media/ann/Kavex"));
    kztest::ObservedMessage m;
    ASSERT_TRUE(obs.waitForTopic("kavex/device/command/settingsUpdate", &m));
    rapidjson::Document d;
    d.Parse(m.bytes.c_str());
    EXPECT_STREQ("OffloadDirectoryURI", d["SettingsKey"].GetString());
    EXPECT_STREQ("kavex/device/command/settingsUpdate", d["id"].GetString());
    EXPECT_STREQ("settings", d["sender"].GetString());
    EXPECT_EQ(std::vector<std::string>{"global {\"OffloadDirectoryURI\":\"/media/ann/Kavex\"}"}, emitted.take());
    EXPECT_EQ(std::vector<std::string>{"user_preferences|import_folder_path|*|action_origin_id=settings_preferences_click"},
              analytics.take());
    EXPECT_EQ("/media/ann/Kavex", settings.GetOffloadDirectoryURI()->getAbsolutePath());
    // The home is there and no media folder: it is not stored, and nobody is told of a change.
    EXPECT_EQ(1, settings.SetOffloadDirectory(makeFileURI(std::getenv("HOME"))));
    EXPECT_TRUE(emitted.take().empty());
    EXPECT_EQ("/media/ann/Kavex", settings.GetOffloadDirectoryURI()->getAbsolutePath());

    settings.CameraSettingsUpdate("dev1", "My Cam", "/x", true, false);
    ASSERT_TRUE(obs.waitForTopic("kavex/device/command/cameraSettingsUpdate", &m));
    d.Parse(m.bytes.c_str());
    EXPECT_STREQ("dev1", d["DeviceId"].GetString());
    EXPECT_TRUE(d["AutoOffload"].GetBool());
    EXPECT_EQ(std::string::npos, m.bytes.find("/x"));
    settings.sendSystemLanguage();
    ASSERT_TRUE(obs.waitForTopic("kavex/system/status/language", &m));
    kztest::MqttObserver late(broker.port(), {"kavex/system/status/language"});
    ASSERT_TRUE(late.waitForTopic("kavex/system/status/language", &m));  // kept by the broker
    EXPECT_TRUE(m.retain);

    obs.publish("kavex/device/event/firmwareUpdateProgress",
                "{\"msgGUID\":\"Device::KXFirmwareUpdateProgressMsg\",\"DeviceId\":\"dev1\",\"FriendlyName\":\"Cam\","
                "\"FirmwareUpdateTransferPhase\":2,\"ProgressPercent\":40}");
    obs.publish("kavex/update/command/checkresponse", "{\"msgGUID\":\"Other\",\"serverversion\":\"9\"}");
    obs.publish("kavex/update/command/checkresponse",
                "{\"msgGUID\":\"UpdateService::KXMsgUpdateCheckNowResponse\",\"serverversion\":\"2.1.0\"}");
    std::vector<std::string> seen;
    ASSERT_TRUE(proxytest::eventually([&] {
        for (auto& s : emitted.take())
            seen.push_back(s);
        return seen.size() >= 2;
    }));
    EXPECT_EQ((std::vector<std::string>{
                  "progress {\"device_id\":\"dev1\",\"friendly_name\":\"Cam\",\"transfer_phase\":2,"
                  "\"firmware_update_progress_percent\":40}",
                  "updater {\"server_version\":\"2.1.0\"}"}),
              seen);
}

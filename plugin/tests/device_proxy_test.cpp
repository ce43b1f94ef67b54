#include <gtest/gtest.h>

#include "plugin/qt_device_proxy.h"
#include "plugin/qt_media_folder_proxy.h"
#include "plugin_test_support.h"
#include "proxy_test_util.h"

using namespace KXMessageBus::DeviceService;
using namespace KXMessageBus::MediaFolderService;
using proxytest::json;

namespace {

// Counts what the keep-awake layer asks of the system.
struct FakeInhibitor : KeepAwakeInhibitor {
    explicit FakeInhibitor(std::vector<std::string>* out) : log(out) {}
    bool acquire() override {
        log->push_back("acquire");
        return true;
    }
    void release() override { log->push_back("release"); }
    std::vector<std::string>* log;
};

KXFirmwareInfoMsg firmware(const std::string& current, const std::string& latest, bool update, bool downloaded,
                           bool critical, const std::string& license, const std::string& date) {
    KXFirmwareInfoMsg f;
    f.setHasUpdate(update);
    f.setIsDownloaded(downloaded);
    f.setCurrentFirmwareVersion(current);
    f.setLatestFirmwareVersion(latest);
    f.setIsCritical(critical);
    f.setReleaseNotes("notes " + latest);
    f.setReleaseDate(date);
    f.setLicense(license);
    f.setUpdateType("full");
    f.setUpdateURL("https://fw.example/" + latest);
    f.setUpdateToDelete(false);
    return f;
}

KXDeviceInfo device(const std::string& id) {
    KXDeviceInfo d;
    d.setDeviceId(id);
    d.setIsNew(false);
    d.setDeviceIsPTP(true);
    d.setType("camera");
    d.setFriendlyName("My " + id);
    d.setCameraTypeName("Z7");
    d.setOffloadLocation("/home/u/Videos");
    d.setAutoOffload(true);
    d.setAutoDelete(false);
    d.setPreviousDeviceState("idle");
    d.setDeviceState("ready");
    d.setCameraClockTimeLoaded(true);
    d.setCameraClockSecondsOffset(-3600);
    return d;
}

// A grip: second component first in the version list, main one second.
KXConnectedDevicesMsg deviceList() {
    KXConnectedDevicesMsg m;
    KXDeviceInfo grip = device("G1");
    grip.addCameraVersionString("ZOZ.01.02");
    grip.addCameraVersionString("ZAZ.03.04");
    grip.setHasFirmwareInfo(true);
    grip.addFirmwareInfo(firmware("ZOZ.01.02", "ZOZ.01.05", true, true, false, "", "2026-01-01"));
    grip.addFirmwareInfo(firmware("ZAZ.03.04", "ZAZ.03.09", true, false, true, "lic", "2026-02-02"));
    grip.cardInfo().setDeviceId("G1");
    grip.cardInfo().setCapacityMB(30500.7);
    grip.cardInfo().setUsedMB(1024.2);
    grip.cardInfo().setFilesForImport(12);
    grip.cardInfo().setFilesForDelete(3);
    KXDeviceInfo cam = device("C2");
    cam.addCameraVersionString("H1.2");
    cam.cardInfo().setDeviceId("OTHER");  // another device's card: left out
    cam.cardInfo().setCapacityMB(1);
    m.setDeviceArray({grip, cam});
    return m;
}

class DeviceProxyBus : public ::testing::Test {
protected:
    void SetUp() override {
        plugintest::app();
        KeepAwake::instance().setInhibitor(std::make_unique<FakeInhibitor>(&inhibitions));
        h = std::make_unique<plugintest::BusHandle>(broker.port(), "deviceplugin");
        twin = std::make_unique<QtDeviceServiceMsgBusProxy>(nullptr, h->bus.get(), &analytics);
        folders = std::make_unique<QtMediaFolderServiceMsgBusProxy>(nullptr, h->bus.get());
        for (auto [sig, name] : std::vector<std::pair<void (QtDeviceServiceMsgBusProxy::*)(QString), const char*>>{
                 {&QtDeviceServiceMsgBusProxy::ConnectedDevices, "ConnectedDevices"},
                 {&QtDeviceServiceMsgBusProxy::ImportProgress, "ImportProgress"},
                 {&QtDeviceServiceMsgBusProxy::ImportFinish, "ImportFinish"},
                 {&QtDeviceServiceMsgBusProxy::DeleteProgress, "DeleteProgress"},
                 {&QtDeviceServiceMsgBusProxy::DeleteFinish, "DeleteFinish"},
                 {&QtDeviceServiceMsgBusProxy::FirmwareUpdateProgress, "FirmwareUpdateProgress"},
                 {&QtDeviceServiceMsgBusProxy::FirmwareUpdateFinish, "FirmwareUpdateFinish"},
                 {&QtDeviceServiceMsgBusProxy::CameraSyncMessage, "CameraSyncMessage"},
                 {&QtDeviceServiceMsgBusProxy::EnumerationProgress, "EnumerationProgress"},
                 {&QtDeviceServiceMsgBusProxy::DevicePowerLevelChange, "DevicePowerLevelChange"},
                 {&QtDeviceServiceMsgBusProxy::FirmwareUpdateDownloadedStatus, "FirmwareUpdateDownloadedStatus"}})
            sigs.watch(twin.get(), sig, name);
        sigs.watch(folders.get(), &QtMediaFolderServiceMsgBusProxy::GetWatchFoldersListResponse, "FolderList");
        sigs.watch(folders.get(), &QtMediaFolderServiceMsgBusProxy::IndexWatchFolderProgress, "IndexProgress");
        sigs.watch(folders.get(), &QtMediaFolderServiceMsgBusProxy::IndexWatchFolderFinish, "IndexFinish");
        observer = std::make_unique<kztest::MqttObserver>(
            broker.port(), std::vector<std::string>{"kavex/device/command/#", "kavex/mediafolder/command/#"});
        ASSERT_TRUE(observer->ok());
        ASSERT_EQ(0, h->bus->connect());
        ASSERT_TRUE(proxytest::eventually([&] {
            KXCameraTimeSyncDialog probe;
            probe.setDeviceId("probe");
            observer->publish(probe.getDefaultTopic(), probe.serialize(), 2);
            KXIndexFolderProgressMsg p;
            p.setIndexFolderProgress(1);
            observer->publish(p.getDefaultTopic(), p.serialize(), 2);
            return sigs.waitFor("CameraSyncMessage", 1, 200) && sigs.waitFor("IndexProgress", 1, 200);
        }, 15000));
        sigs.clear();
        observer->clear();
        analytics.take();
    }
    void TearDown() override {
        folders.reset();
        twin.reset();
        observer.reset();
        h.reset();
        KeepAwake::instance().setInhibitor(std::make_unique<FakeInhibitor>(&spare));
    }
    void publish(KXMessageBus::KXMsgBase& m) {
        ASSERT_TRUE(observer->publish(m.getDefaultTopic(), m.serialize(), 2));
    }
    // Runs queued keep-awake changes on this (the GUI) thread.
    void settle(const std::function<bool()>& until) { ASSERT_TRUE(plugintest::processUntil(until)); }

    kztest::MosquittoBroker broker;
    std::vector<std::string> inhibitions, spare;
    plugintest::RecordingAnalytics analytics;
    std::unique_ptr<plugintest::BusHandle> h;
    std::unique_ptr<QtDeviceServiceMsgBusProxy> twin;
    std::unique_ptr<QtMediaFolderServiceMsgBusProxy> folders;
    std::unique_ptr<kztest::MqttObserver> observer;
    proxytest::SignalLog sigs;
};

TEST_F(DeviceProxyBus, RequestsCarryTheirTopicAsIdAndTheirFields) {
    twin->ImportAll("D1");
    twin->DeleteAll("D1");
    twin->CancelImport("D1");
    twin->CancelDelete("D1");
    twin->CameraSettingsUpdate("D1", "Cam", "/secret/offload", true, false);
    twin->UpdateFirmware("D1", "fw-session");
    twin->UpgradeFirmwareToDeleteResponse("D1", true);
    folders->GetWatchFolderListRequest();
    folders->AddWatchFolder(makeFileURI("/home/u/Pictures"));
    folders->DeleteWatchFolder(4);
    folders->IndexWatchFolder("/home/u/Pictures");
    // An empty path goes out too: the service answers or refuses it.
    folders->AddWatchFolder(makeFileURI(""));
    folders->IndexWatchFolder("");
    // Without the clock probes of the set-up, which share the command topics.
    auto requests = [](const std::vector<kztest::ObservedMessage>& ms) {
        std::vector<kztest::ObservedMessage> out;
        for (const auto& m : ms)
            if (m.topic != "kavex/device/command/deviceTimeSyncRequest")
                out.push_back(m);
        return out;
    };
    auto all = requests(observer->waitFor(
        [&](const std::vector<kztest::ObservedMessage>& ms) { return requests(ms).size() >= 13; }));
    ASSERT_EQ(13u, all.size());
    const char* topics[] = {"offload", "deleteMedia", "offloadCancelled", "deleteMediaCancelled",
                            "cameraSettingsUpdate", "firmwareUpdate", "updateFirmwareToDeleteResponse"};
    for (size_t i = 0; i < 7; ++i) {
        auto d = json(all[i].bytes);
        EXPECT_EQ(std::string("kavex/device/command/") + topics[i], all[i].topic);
        EXPECT_EQ(all[i].topic, d["id"].GetString());
        EXPECT_STREQ("deviceplugin", d["sender"].GetString());
        EXPECT_STREQ("D1", d["DeviceId"].GetString());
        EXPECT_FALSE(all[i].retain);
    }
    auto settings = json(all[4].bytes);
    EXPECT_STREQ("Cam", settings["FriendlyName"].GetString());
    EXPECT_TRUE(settings["AutoOffload"].GetBool());
    EXPECT_FALSE(settings["AutoDelete"].GetBool());
    EXPECT_EQ(std::string::npos, all[4].bytes.find("/secret/offload"));
    EXPECT_TRUE(json(all[6].bytes)["UpdateFirmwareNow"].GetBool());

    const char* folderTopics[] = {"getWatchList", "addWatch", "deleteWatch", "indexFolder"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::string("kavex/mediafolder/command/") + folderTopics[i], all[7 + i].topic);
        EXPECT_EQ(all[7 + i].topic, json(all[7 + i].bytes)["id"].GetString());
    }
    EXPECT_STREQ("/home/u/Pictures", json(all[8].bytes)["watchURI"]["FileURI"].GetString());
    EXPECT_EQ(4, json(all[9].bytes)["watchReference"].GetInt());
    EXPECT_STREQ("/home/u/Pictures", json(all[10].bytes)["folder"]["FileURI"].GetString());
    EXPECT_EQ("kavex/mediafolder/command/addWatch", all[11].topic);
    EXPECT_EQ("kavex/mediafolder/command/indexFolder", all[12].topic);
    // A removed watch folder must not come back to the next subscriber.
    kztest::MqttObserver late(broker.port(), {"kavex/mediafolder/command/addWatch"});
    ASSERT_TRUE(late.ok());
    EXPECT_FALSE(late.waitForTopic("kavex/mediafolder/command/addWatch", nullptr, 300));
}

TEST_F(DeviceProxyBus, AnswersBecomePageJson) {
    KXConnectedDevicesMsg list = deviceList();
    publish(list);
    KXConnectedDevicesMsg none;
    publish(none);
    KXOffloadCompleteMsg clean;
    clean.setDeviceId("C2");
    clean.setFilesOffloaded(5);
    publish(clean);
    KXOffloadCompleteMsg withErrors = clean;
    withErrors.setErrorCode(7);
    withErrors.addErrorFile("a.mp4", 11041);
    withErrors.addErrorFile("KAVX\xE9" "002.JPG", 11067);
    withErrors.setUnsupportedFiles({"b.xyz", "c.xyz"});
    publish(withErrors);
    KXCameraTimeSyncDialog clock;
    clock.setDeviceId("C2");
    clock.setFriendlyName("Cam");
    clock.setTimeDiffSecs(-3600);
    publish(clock);
    KXEnumerationProgressMsg enumeration;
    enumeration.setDeviceId("C2");
    enumeration.setMediaBytes(int64_t(1) << 40);
    publish(enumeration);
    KXFirmwareUpdateCompletedMsg fwDone;
    fwDone.setDeviceId("C2");
    fwDone.setCameraTypeName("camera");
    fwDone.setErrorCode(-2);
    publish(fwDone);
    ASSERT_TRUE(sigs.waitFor("FirmwareUpdateFinish"));
    ASSERT_TRUE(sigs.waitFor("ImportFinish", 2));

    auto lists = sigs.named("ConnectedDevices");
    ASSERT_EQ(2u, lists.size());
    EXPECT_EQ(proxytest::golden("connected_devices.json"), lists[0]);
    EXPECT_EQ(R"({"devices":[]})", lists[1]);
    auto finishes = sigs.named("ImportFinish");
    EXPECT_EQ(proxytest::golden("import_finish_clean.json"), finishes[0]);
    EXPECT_EQ(proxytest::golden("import_finish_errors.json"), finishes[1]);
    EXPECT_EQ(R"({"device_id":"C2","friendly_name":"Cam","camera_clock_seconds_offset":-3600})",
              sigs.named("CameraSyncMessage").at(0));
    EXPECT_EQ(1099511627776ull, json(sigs.named("EnumerationProgress").at(0))["media_bytes"].GetUint64());
    EXPECT_EQ(4294967294u, json(sigs.named("FirmwareUpdateFinish").at(0))["error_code"].GetUint());
    // The devices plug-in reports the firmware error before the signal.
    EXPECT_EQ(std::vector<std::string>{"firmware_update|error||error_text=4294967294,device_type=cameraptp"},
              analytics.take());
}

TEST_F(DeviceProxyBus, OneInhibitorWhileAnyImportOrIndexingRuns) {
    twin->ImportAll("D1");
    twin->ImportAll("D2");
    folders->IndexWatchFolder("/media/stick");
    EXPECT_EQ((std::vector<std::string>{"acquire"}), inhibitions);
    EXPECT_EQ(3, KeepAwake::instance().count());

    KXOffloadCompleteMsg done;
    done.setDeviceId("D1");
    publish(done);
    settle([&] { return twin->keepAwakeCount() == 1; });
    KXIndexFolderFinishMsg indexed;
    indexed.setFolderURI(makeFileURI("/media/stick"));
    indexed.setFolderCount(3);
    publish(indexed);
    settle([&] { return folders->keepAwakeCount() == 0; });
    // The indexing ended first, and that does not end the other import.
    EXPECT_EQ((std::vector<std::string>{"acquire"}), inhibitions);
    EXPECT_EQ(R"({"folder_count":3,"folder_path":"/media/stick","prevent_zero_alert":false})",
              sigs.named("IndexFinish").at(0));
    publish(done);
    settle([&] { return twin->keepAwakeCount() == 0; });
    EXPECT_EQ((std::vector<std::string>{"acquire", "release"}), inhibitions);
    publish(done);  // a third end changes nothing
    ASSERT_TRUE(sigs.waitFor("ImportFinish", 3));
    plugintest::processUntil([] { return false; }, 100);
    EXPECT_EQ(0, KeepAwake::instance().count());
    EXPECT_EQ((std::vector<std::string>{"acquire", "release"}), inhibitions);
}

TEST_F(DeviceProxyBus, FolderListsAndDriveChanges) {
    KXWatchFolderListResponseMsg empty;
    publish(empty);
    KXWatchFolderListResponseMsg list;
    KXMessageBus::KXSerializableWatchInfoData a, b;
    a.setWatchPath("/home/u/Videos");
    a.setWatchReference(1);
    a.setWatchConnected(true);
    b.setWatchPath("/media/usb/DCIM");
    b.setWatchReference(2);
    b.setWatchConnected(false);
    list.setFolderList({a, b});
    publish(list);
    ASSERT_TRUE(sigs.waitFor("FolderList", 2));
    EXPECT_EQ("{}", sigs.named("FolderList")[0]);
    EXPECT_EQ(R"({"watch_folder_list":[{"watch_path":"/home/u/Videos","watch_reference_number":1,"missing":false},)"
              R"({"watch_path":"/media/usb/DCIM","watch_reference_number":2,"missing":true}]})",
              sigs.named("FolderList")[1]);
    ASSERT_TRUE(observer->publish("kavex/media/command/mediadrive", "{}", 2));
    EXPECT_TRUE(observer->waitForTopic("kavex/mediafolder/command/getWatchList"));
}

}  // namespace

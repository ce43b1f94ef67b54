// The endpoint in this process on a real broker: commands reach a recording
// controller, the accessory manager's reports reach it too, and the camera
// information chain runs on a fake MTP camera and on a card.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

#include "app-desktop/deviceservice/core/device_service_bus_client.h"
#include "app-desktop/deviceservice/fakes/fake_dfu_manager.h"
#include "app-desktop/deviceservice/fakes/fake_usb_device_source.h"
#include "app-desktop/deviceservice/fakes/scripted_device_events.h"
#include "plugin/proxies/device_proxy.h"
#include "endpoint_fixture.h"
#include "recording_controller.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

using namespace KXMessageBus::DeviceService;
using devtest::Endpoint;
using KavexDevice::ScriptedDeviceEventSource;

namespace {

// Takes the message by value, so a temporary such as KXOffloadAllMsg() can be passed in, stamped
// with the device id and serialized in one expression.
template <class M>
std::string text(M m, const std::string& id) {
    m.setDeviceId(id);
    return m.serialize();
}

// The command table expects this record as "1.0>2.0 update critical" followed by the URL. The
// downloaded flag and the footprint of 3.5 do not appear in that recorded text, so changing either
// would not alter the expected string.
KXFirmwareInfoMsg firmwareRecord() {
    KXFirmwareInfoMsg f;
    f.setHasUpdate(true);
    f.setIsDownloaded(false);
    f.setCurrentFirmwareVersion("1.0");
    f.setLatestFirmwareVersion("2.0");
    f.setIsCritical(true);
    f.setUpdateURL("https://fw.example.invalid/2.0");
    f.setInstallFootprint(3.5);
    return f;
}

}  // namespace

// Publishes each row's payload on its topic and compares the whole list of controller calls, in
// order. An empty list is as strict as a full one: that payload must cause no call at all.
TEST(DeviceServiceEndpoint, CommandsReachTheControllerByTopic) {
    Endpoint e;
    KXCameraSettingsUpdateMsg settings;
    settings.setDeviceId("KXID1");
    settings.setFriendlyName("Kitchen");
    settings.setAutoOffload(false);
    settings.setAutoDelete(true);
    // Copied only after the id and both flags are set, so the two messages differ in nothing but
    // the friendly name. Both are expected to be followed by SendConnectedDevicesMessage().
    KXCameraSettingsUpdateMsg refused = settings;
    refused.setFriendlyName("refused");
    KXFirmwareDataMsg firmware;
    firmware.setDeviceId("KXID1");
    firmware.addFirmwareInfo(firmwareRecord());
    // Carries an id but no records. The controller still gets UpdateFirmwareUpdateAvailable with
    // an empty list, but unlike the message with one record, no SendConnectedDevicesMessage()
    // follows.
    KXFirmwareDataMsg noFirmware;
    noFirmware.setDeviceId("KXID1");
    // Same topic and same device; only the flag differs. True must start the firmware update,
    // false must cause no call.
    KXUpdateFirmwareToDeleteResponseMsg now, later;
    now.setDeviceId("KXID1");
    now.setUpdateFirmwareNow(true);
    later = now;
    later.setUpdateFirmwareNow(false);
    // The settings key decides the outcome: OffloadDirectoryURI resets the states and sends the
    // device list again, while the other key is expected to do nothing.
    KXOffloadSettingsChanged folder, other;
    folder.setSettingsKey("OffloadDirectoryURI");
    other.setSettingsKey("AutoSyncCameraDateTime");
    KXFirmwareUpdateDownloadedMsg downloaded;
    downloaded.setFirmwareVersion("VR5.03");
    downloaded.setError(0);

    // One published message and the exact calls it must cause. Several rows pair a known topic
    // with malformed JSON or with a message of another type, such as a cancel on the offload
    // topic, and expect nothing, so the topic alone is not enough to trigger a command. The
    // settings rows use opposite values for delete and offload, so swapping the two flags would
    // show.
    struct Row {
        const char* topic;
        std::string payload;
        std::vector<std::string> calls;
    } const rows[] = {
        {"kavex/device/command/offload", text(KXOffloadAllMsg(), "KXID1"), {"BeginOffloadAllDeviceMedia(KXID1,true)"}},
        {"kavex/device/command/offload", "{not json", {}},
        {"kavex/device/command/offload", text(KXOffloadCancelledMsg(), "KXID1"), {}},
        {"kavex/device/command/deleteMedia", text(KXDeleteAllMsg(), "KXID2"), {"BeginDeleteAllDeviceMedia(KXID2)"}},
        {"kavex/device/command/deleteMedia", "{\"msgGUID\":\"Device::KXOffloadCompleteMsg\",\"DeviceId\":\"KXID2\"}", {}},
        {"kavex/device/command/offloadCancelled", text(KXOffloadCancelledMsg(), "KXID3"), {"CancelOffload(KXID3)"}},
        {"kavex/device/command/deleteMediaCancelled", text(KXDeleteCancelledMsg(), "KXID4"), {"CancelDelete(KXID4)"}},
        {"kavex/device/command/cameraSettingsUpdate", settings.serialize(),
         {"UpdateCameraRules(KXID1,Kitchen,delete=true,offload=false)", "SendConnectedDevicesMessage()"}},
        {"kavex/device/command/cameraSettingsUpdate", refused.serialize(),
         {"UpdateCameraRules(KXID1,refused,delete=true,offload=false)", "SendConnectedDevicesMessage()"}},
        {"kavex/device/command/firmwareUpdate", text(KXFirmwareUpdateMsg(), "KXID5"), {"BeginFirmwareUpdate(KXID5)"}},
        {"kavex/device/status/firmwareDataInfo", firmware.serialize(),
         {"UpdateFirmwareUpdateAvailable(KXID1,[1.0>2.0 update critical https://fw.example.invalid/2.0])",
          "SendConnectedDevicesMessage()"}},
        {"kavex/device/status/firmwareDataInfo", noFirmware.serialize(), {"UpdateFirmwareUpdateAvailable(KXID1,[])"}},
        {"kavex/device/command/updateFirmwareToDeleteResponse", now.serialize(), {"BeginFirmwareUpdate(KXID1)"}},
        {"kavex/device/command/updateFirmwareToDeleteResponse", later.serialize(), {}},
        {"kavex/device/command/settingsUpdate", folder.serialize(), {"ResetDTOStates()", "SendConnectedDevicesMessage()"}},
        {"kavex/device/command/settingsUpdate", other.serialize(), {}},
        {"kavex/device/status/firmwareDownloaded", downloaded.serialize(), {"UpdateFirmwareUpdateDownloadedState(VR5.03,0)"}},
        {"kavex/system/status/internet", "{\"online\":true}", {}},
        {"kavex/device/command/allDevicesRequest", text(KXOffloadAllMsg(), "KXID9"), {}},
    };
    for (const Row& row : rows) {
        // All rows share this loop, so the trace is what tells which topic and payload a mismatch
        // belongs to.
        SCOPED_TRACE(std::string(row.topic) + " " + row.payload);
        e.pub(row.topic, row.payload);
        EXPECT_EQ(e.callsUpToUiReady(), row.calls);
    }
    EXPECT_GT(e.controller->executed, 0) << "handler bodies run through the controller's executor";
}

// Sends commands through the proxy class over a second bus connection to the same broker, instead
// of hand-built payloads, so the sender's topics and messages are checked against what the
// endpoint accepts.
TEST(DeviceServiceEndpoint, ThePagesProxyIsUnderstood) {
    Endpoint e;
    KXMsgBus pageBus("deviceplugin", "127.0.0.1", e.broker.port());
    // Nothing is overridden, as the test looks only at what the controller receives. Bus and
    // callback are declared before the proxy that holds their addresses, so they are destroyed
    // after it.
    struct : KXDeviceServiceCallback {} callback;
    DeviceServiceMsgBusProxy page(&pageBus, &callback);
    ASSERT_EQ(pageBus.connect(), 0);
    page.offloadAll("KXID1");
    page.deleteAll("KXID1");
    page.cancelOffload("KXID1");
    page.cancelDelete("KXID1");
    // The flags arrive as offload=true and delete=false, in that order, and the path argument
    // leaves no trace in the expected call.
    page.cameraSettingsUpdate("KXID1", "Bike", "/ignored", true, false);
    page.updateFirmware("KXID1");
    page.updateFirmwareToDeleteResponse("KXID1", true);
    page.updateFirmwareToDeleteResponse("KXID1", false);
    // MQTT keeps order within one publishing connection, so the wait is given the page's bus.
    // Eight proxy calls give eight controller calls by coincidence: the settings update causes two
    // and the final response, with false, causes none.
    EXPECT_EQ(e.callsUpToUiReady(&pageBus),
              (std::vector<std::string>{"BeginOffloadAllDeviceMedia(KXID1,true)", "BeginDeleteAllDeviceMedia(KXID1)",
                                        "CancelOffload(KXID1)", "CancelDelete(KXID1)",
                                        "UpdateCameraRules(KXID1,Bike,delete=false,offload=true)",
                                        "SendConnectedDevicesMessage()", "BeginFirmwareUpdate(KXID1)",
                                        "BeginFirmwareUpdate(KXID1)"}));
    page.detach();
    pageBus.disconnect();
}

TEST(DeviceServiceEndpoint, AccessoryReportsReachTheController) {
    Endpoint e;
    // Versions are set before the accessories connect, because the connection is what leads to the
    // version report. R1 has a boot version but is in the wrong mode, so its report is expected
    // with no versions and true as the last argument, while G1 reports app=1.2 and false.
    e.dfu.setVersions("R1", DeviceManager::kStatusWrongMode, {{"boot", "0.9"}});
    e.dfu.setVersions("G1", DeviceManager::kStatusOk, {{"app", "1.2"}});
    e.dfu.connect("G1", 0);  // heard through the registration for kind 0
    e.dfu.connect("R1", 1);  // and for kind 1
    e.dfu.waitIdle();
    e.controller->waitFor("UpdateDFUDeviceVersions(R1,,true)");
    std::vector<std::string> calls = e.controller->calls();
    // Sorting makes the comparison independent of how the two accessories' reports interleave. It
    // also means the order between connecting and reporting versions is not checked here.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"DFUDeviceConnected(G1,0)", "DFUDeviceConnected(R1,1)",
                                               "UpdateDFUDeviceVersions(G1,app=1.2;,false)",
                                               "UpdateDFUDeviceVersions(R1,,true)"}))
        << "versions of a recovering accessory are not read";
    // Empties the list so that the update's calls can be compared whole and in order, from start
    // through 0, 50 and 100 to completion.
    e.controller->clear();
    e.client->UpdateDeviceFirmware(e.controller->lastAccessory, "/firmware/r1.bin");
    e.dfu.waitIdle();
    EXPECT_EQ(e.controller->waitFor("DFUOperationCompleted(R1,0)"),
              (std::vector<std::string>{"DFUOperationStarted(R1)", "DFUOperationProgress(R1,0)",
                                        "DFUOperationProgress(R1,50)", "DFUOperationProgress(R1,100)",
                                        "DFUOperationCompleted(R1,0)"}));
    EXPECT_EQ(e.dfu.updateRequests(), (std::vector<std::pair<std::string, std::string>>{{"R1", "/firmware/r1.bin"}}));
    e.dfu.disconnect("G1");
    e.dfu.waitIdle();
    // Only the last call is compared, since the list was not cleared and still begins with the
    // update's calls.
    EXPECT_EQ(e.controller->waitFor("DFUDeviceDisconnected(G1)").back(), "DFUDeviceDisconnected(G1)");
}

namespace {

// The information chain's calls, in order, without the walk's items.
std::vector<std::string> chainOf(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    // A result of 0 from rfind with start position 0 means the text begins with the prefix, so
    // those calls are dropped and every other call keeps its place.
    for (const auto& c : calls)
        if (c.rfind("CameraItemsAdded", 0) != 0) out.push_back(c);
    return out;
}

}  // namespace

TEST(DeviceServiceEndpoint, TheInformationChainRunsToTheEndOnAnMtpCamera) {
    Endpoint e;
    // Each returned handle is the parent of the next object. The three objects made here, two
    // folders and one file, match the expected UpdateFileCount(3); the card in the next test holds
    // one picture and reports 1.
    const uint32_t dcim = e.fakeCamera.addFolder(KavexMtp::FakePtpResponder::kDefaultStorage, 0, "DCIM");
    const uint32_t folder = e.fakeCamera.addFolder(KavexMtp::FakePtpResponder::kDefaultStorage, dcim, "100KAVX");
    e.fakeCamera.addFile(KavexMtp::FakePtpResponder::kDefaultStorage, folder, "KAVX0001.MP4",
                         std::make_shared<std::vector<uint8_t>>(1000, 7));
    e.fakeCamera.setBatteryLevel(80);
    std::array<uint8_t, 32> identity{};
    // The 48 bytes show up twice in the expected calls, first as the size and then as the data.
    e.fakeCamera.setAnalytics(identity, std::vector<uint8_t>(48, 1));
    // Pushed last, because the camera's contents must be in place before the event starts the
    // connection. Serial C3124 becomes device id KXIDC3124.
    e.events->push(ScriptedDeviceEventSource::usbCamera("/sys/u/1-1", 0x0001, "C3124"));
    const std::vector<std::string> calls = chainOf(e.controller->waitFor("ContentCatalogComplete()", 20000));
    // Stops the test here if the list is short, since the code below indexes two entries and
    // starts an iterator at the third.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "CameraConnected(KXIDC3124)");
    // No clock value is set on the fake camera, so just the start of the call is compared and the
    // value is printed on failure.
    EXPECT_EQ(calls[1].rfind("CameraDidGetDateTime(", 0), 0u) << calls[1];
    const std::vector<std::string> rest(calls.begin() + 2, calls.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"CameraDidGetBatteryLevel(80)", "UpdateDeviceInfo(VIRO5,VR5.02.02.51.00)",
                                              "UpdateStorageInfo()", "UpdateFileCount(3)",
                                              "UpdateAnalyticsSizeForCamera(48)", "UpdateAnalyticsDataForCamera(48)",
                                              "ContentCatalogComplete()"}));
    bool cleared = false;
    // Looks for at least one matching record sent to the camera; its position among the other
    // records is not checked.
    for (const auto& r : e.fakeCamera.records())
        cleared = cleared || (r.toCamera && r.type == 1 && r.code == 0x900A);
    EXPECT_TRUE(cleared) << "the chain ends by clearing the camera's analytics";
    EXPECT_EQ(e.client->connectedCameras().size(), 1u);

    e.controller->clear();
    e.events->push(ScriptedDeviceEventSource::usbRemoval("/sys/u/1-1"));
    e.controller->waitFor("CameraDisconnected(KXIDC3124)");
    // Polled, because the controller may record the disconnection before the client's list has
    // been emptied.
    EXPECT_TRUE(kztest::eventually([&] { return e.client->connectedCameras().empty(); }));
}

TEST(DeviceServiceEndpoint, TheChainStopsAfterTheFileCountOnACardAndABatteryAnswerCanEndIt) {
    Endpoint e;
    // The card's files are written before the mount event, as the model, firmware and serial come
    // from version.txt: serial C7 gives KXIDC7. The expected chain has an empty date, battery 0
    // and no analytics calls.
    const std::string card = e.dir.file("card");
    kztest::runCommand({"mkdir", "-p", card + "/MISC", card + "/DCIM/100KAVX"});
    kztest::writeFile(card + "/MISC/version.txt",
                      "{\"camera type\":\"VIRO5\",\"firmware version\":\"VR4.02.05.00.00\",\"camera serial number\":\"C7\"}");
    kztest::writeFile(card + "/DCIM/100KAVX/KAVX0001.JPG", "jpeg");
    e.events->push(ScriptedDeviceEventSource::mount(card));
    const std::vector<std::string> calls = chainOf(e.controller->waitFor("ContentCatalogComplete()", 20000));
    EXPECT_EQ(calls, (std::vector<std::string>{"CameraConnected(KXIDC7)", "CameraDidGetDateTime()",
                                               "CameraDidGetBatteryLevel(0)", "UpdateDeviceInfo(VIRO5,VR4.02.05.00.00)",
                                               "UpdateStorageInfo()", "UpdateFileCount(1)", "ContentCatalogComplete()"}));

    // A machine that is not discovering answers false: the chain ends there.
    e.controller->clear();
    e.controller->batteryAnswer = false;
    // Asking for the date again restarts the chain from that step. The calls are read without
    // waiting, so this relies on both being recorded by the time GetDateTime() returns.
    e.client->connectedCameras().at(0)->GetDateTime();
    EXPECT_EQ(e.controller->calls(), (std::vector<std::string>{"CameraDidGetDateTime()", "CameraDidGetBatteryLevel(0)"}));
}

TEST(DeviceServiceEndpoint, AfterAppQuitNoCameraIsDetected) {
    Endpoint e;
    e.pub("kavex/zmr/command/appquit", "");
    EXPECT_TRUE(e.callsUpToUiReady().empty());  // appquit handled (and the listener joined) by now
    const std::string card = e.dir.file("card");
    kztest::runCommand({"mkdir", "-p", card + "/MISC"});
    kztest::writeFile(card + "/MISC/version.txt", "{}");
    e.events->push(ScriptedDeviceEventSource::mount(card));
    // Sent after the mount event, and the exact comparison below also shows that no
    // CameraConnected call came in between.
    e.pub("kavex/device/command/offload", text(KXOffloadAllMsg(), "KXID1"));
    EXPECT_EQ(e.callsUpToUiReady(), std::vector<std::string>{"BeginOffloadAllDeviceMedia(KXID1,true)"})
        << "commands are still handled";
    EXPECT_TRUE(e.client->connectedCameras().empty());
}

// The offload's adds that the media service has not answered are sent again
// when it announces itself after a death; answered ones and other messages are not.
TEST(DeviceServiceEndpoint, UnansweredAddsAreSentAgainWhenTheMediaServiceIsBack) {
    Endpoint e;
    // Subscribed before anything is sent, so that no add can slip past the observer.
    kztest::MqttObserver observer(e.broker.port(), {"kavex/media/command/mediaadd"});
    ASSERT_TRUE(observer.ok());
    auto add = [](const std::string& path) {
        KXMessageBus::MediaService::KXMsgAddMediaReq m;
        m.setPath(path);
        m.setType("video");
        return m;
    };
    KXMessageBus::MediaService::KXMsgAddMediaReq first = add("/offload/KAVX0001.MP4"), second = add("/offload/KAVX0002.MP4");
    // Never answered either, but it is not an add, so it must not be sent again.
    KXMessageBus::MediaService::KXMsgUpdateMediaReq update;
    update.setPath("/offload/KAVX0003.MP4");
    e.client->SendMessage(&first, 0);
    e.client->SendMessage(&second, 0);
    e.client->SendMessage(&update, 0);
    // The update travels on the observed topic too, hence three messages. Waiting for them here
    // fixes the numbering: whatever is sent again gets index 3.
    ASSERT_EQ(observer.waitFor([](const std::vector<kztest::ObservedMessage>& m) { return m.size() >= 3; }).size(), 3u);
    KXMessageBus::KXSerializableMedia answered;
    // The answer names the added file by its path as the URL, which ties it to the first add and
    // leaves only the second one open.
    answered.setUrl(first.getPath());
    KXMessageBus::MediaService::KXMsgMediaAdded answer;
    answer.setMedia(answered);
    // One connection for both, so the answer is handled before the ready.
    kztest::MqttObserver media(e.broker.port(), {});
    ASSERT_TRUE(media.publish("kavex/media/command/mediainfo", answer.serialize()));
    ASSERT_TRUE(media.publish("kavex/media/command/ready", "true"));
    const std::vector<kztest::ObservedMessage> all =
        observer.waitFor([](const std::vector<kztest::ObservedMessage>& m) { return m.size() >= 4; });
    ASSERT_EQ(all.size(), 4u);
    KXMessageBus::MediaService::KXMsgAddMediaReq again;
    // Rebuilding the string through c_str() ends it at the first zero byte before it is parsed.
    ASSERT_TRUE(again.deserialize(std::string(all[3].bytes.c_str())));
    EXPECT_EQ(again.getPath(), second.getPath());
}

TEST(DeviceServiceEndpoint, AnotherMakersMtpCameraIsIgnored) {
    Endpoint e;
    KavexMtp::FakePtpResponder sphere;
    sphere.setIdentity("Kavex", "SPHERA", "VR5.02.02.51.00", "S1");
    e.usb->addDevice(KavexMtp::FakeUsbDeviceSource::MakerEntry("S1", 0x00A1, "1-2"), &sphere);
    e.client.reset();  // a new endpoint whose configuration names the spherical camera
    DeviceServiceOptions options;
    auto scripted = std::make_unique<ScriptedDeviceEventSource>();
    // The raw pointer is taken before ownership moves into the options and then into the client.
    // It may be used only while that client lives.
    ScriptedDeviceEventSource* events = scripted.get();
    options.browser.events = std::move(scripted);
    options.browser.access.usbSource = e.usb;
    // Names the same product id, 0x00A1, under which the spherical device was added to the USB
    // source.
    options.browser.access.config.sphericalProductIds = {"PID_00A1"};
    options.readInstalledConfig = false;
    std::vector<std::string> calls;
    options.makeController = [&](IDeviceServiceClientSendDelegate*) {
        auto c = std::make_unique<devtest::RecordingController>();
        // The controller goes away with its client, so its calls are copied out as it is
        // destroyed. The list is captured by reference and declared before the options, so it
        // outlives the callback.
        c->onDestroy = [&](const std::vector<std::string>& all) { calls = all; };
        e.controller = c.get();
        return c;
    };
    e.client = std::make_unique<DeviceServiceMsgBusClient>(e.bus.get(), std::move(options));
    // The spherical camera is announced first, then the ordinary one, whose finished catalog is
    // what the test waits for.
    events->push(ScriptedDeviceEventSource::usbCamera("/sys/u/1-2", 0x00A1, "S1"));
    events->push(ScriptedDeviceEventSource::usbCamera("/sys/u/1-1", 0x0001, "C3124"));
    e.controller->waitFor("ContentCatalogComplete()", 20000);
    EXPECT_EQ(e.client->connectedCameras().size(), 1u);
    e.client->stopEvents();
    e.client.reset();  // every add step has ended by now
    // Counted from the saved copy, since e.controller no longer points to a live object after the
    // reset.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CameraConnected(KXIDC3124)"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CameraConnected(NOKXS1)"), 0) << "the spherical camera";
}

// A camera whose maker check throws (its device went away under it) is connected all the
// same, and no exception leaves the browser's add thread.
TEST(DeviceServiceEndpoint, AThrowingMakerCheckIsLoggedAndTheCameraStillConnects) {
    // Declared before the endpoint, so the camera outlives the client that is handed its address.
    struct MakerCheckThrows : KavexDevice::KXCamera {
        bool IsKavexCamera() const override { throw std::runtime_error("device gone"); }
        bool IsPTP() const override { return false; }
    } camera;
    Endpoint e;
    // Calls the browser callback directly on the test's own thread, where an escaping exception
    // would be caught and reported by the macro.
    EXPECT_NO_THROW(e.client->DeviceBrowserDidAddDevice(e.client->browser(), &camera));
    EXPECT_EQ(e.client->connectedCameras().size(), 1u);
    const std::vector<std::string> calls = e.controller->calls();
    // The id is empty because this camera was given none.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CameraConnected()"), 1);
    EXPECT_TRUE(e.client->DeviceBrowserDidRemoveDevice(e.client->browser(), &camera));
}

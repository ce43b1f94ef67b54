// What a camera reports about itself and the decisions taken from it.
#include <gtest/gtest.h>

#include "app-desktop/deviceservice/core/camera_info_state.h"
#include "device_core_fakes.h"
#include "plugin/analytics/analytics_interface.h"
#include "sdk-core/messages/device_service.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/log_capture.h"

using namespace KavexDeviceService;

namespace {

class StateHost : public ICameraInfoHost {
public:
    int GetState() override { return state; }
    void ChangeState(int s) override {
        previous = state;
        state = s;
        ++notifications;
    }
    bool GetFirstCurrentFirmwareVersion(std::string& v) override {
        if (!firmware) return false;
        v = firmware;
        return true;
    }
    void SetContentCatalogComplete(bool complete) override { catalogComplete = complete; }
    bool GetPerformDelete() override { return performDelete; }
    bool performDelete = false;
    int state = DeviceState::Discovering;
    int previous = 0;
    bool catalogComplete = false;
    int notifications = 0;
    const char* firmware = nullptr;
};

// Only the camera analytics matter here; every other report is dropped.
class CameraAnalyticsRecorder : public Kavex::Analytics::Desktop::AnalyticsInterface {
public:
    void reportPrivacyOpt(bool) override {}
    void sendQuit() override {}
    std::string newUuidText() override { return "sid"; }
    void reportAnalyticEvent(std::string, std::string, const Kavex::Analytics::Desktop::AnalyticsEventParameters*) override {}
    void reportAnalyticSequenceEvent(std::string, std::string, std::string,
                                     const Kavex::Analytics::Desktop::AnalyticsEventParameters*, bool) override {}
    void reportEventPayload(std::string) override {}
    void reportCameraAnalytics(std::string serial, const uint8_t* data, uint32_t length) override {
        reports.push_back(serial + ":" + std::string(reinterpret_cast<const char*>(data), length));
    }
    std::vector<std::string> reports;
};

struct InfoFixture {
    devcoretest::RecordingCamera camera;
    StateHost host;
    devcoretest::RecordingSend send;
    CameraAnalyticsRecorder analytics;
    std::unique_ptr<CameraInfoState> info;
    explicit InfoFixture(DeviceDebugSettings debug = {}, bool withCamera = true) {
        CameraInfoState::Links links;
        links.deviceId = "KXIDCAM1";
        links.camera = withCamera ? &camera : nullptr;
        links.host = &host;
        links.send = &send;
        links.analytics = &analytics;
        links.debug = debug;
        info = std::make_unique<CameraInfoState>(links);
    }
    void device(const std::string& model, const std::string& version = "") {
        KavexDevice::KXCameraDeviceInfo d;
        d.Model = model;
        d.DeviceVersion = version;
        d.SerialNumber = "SN42";
        info->storeDeviceInfo(d);
    }
};

std::vector<float> batteryLevels(devcoretest::RecordingSend& send) {
    std::vector<float> out;
    for (const auto& m : send.take()) {
        KXMessageBus::DeviceService::KXDeviceBatteryLevelMsg b;
        EXPECT_TRUE(b.deserialize(m.text));
        EXPECT_EQ(m.retain, 1);
        EXPECT_TRUE(b.getCameraBatteryLevelLoaded());
        out.push_back(static_cast<float>(b.getCameraBatteryLevel()));
    }
    return out;
}

TEST(CameraInfoState, BatteryLevelsAreClampedOrSimulated) {
    {
        InfoFixture f;
        LogCapture log;
        for (float level : {-0.2f, 0.5f, 1.3f}) f.info->storeBatteryLevel(level);
        EXPECT_EQ(batteryLevels(f.send), (std::vector<float>{0.f, 0.5f, 1.f}));
        EXPECT_TRUE(log.contains("(iBatteryLevel<0) clamped! [clk]"));
        EXPECT_TRUE(log.contains("(iBatteryLevel>1) clamped! [clk]"));
    }
    DeviceDebugSettings debug;
    debug.batteryStartLevel = 20;
    debug.batteryIncrement = 30;
    InfoFixture f(debug);
    for (float level : {0.9f, 0.1f, 0.3f, 0.f, 0.7f}) f.info->storeBatteryLevel(level);
    EXPECT_EQ(batteryLevels(f.send), (std::vector<float>{0.2f, 0.5f, 0.8f, 1.f, 1.f}));
}

TEST(CameraInfoState, OldViro3PlusFirmwareByVersion) {
    const struct {
        const char* version;
        bool old;
    } cases[] = {
        {"VR3.11.01.09", true}, {"VR3.11.02.00", true},  {"VR3.11.02.01", false}, {"VR3.11.02.05", false},
        {"VR3.11.03.00", false}, {"VR3.11.01.10", true}, {"VR3.11.02.10", false}, {"", false},
    };
    for (const auto& c : cases) {
        InfoFixture f;
        f.device("Viro3+ Black", c.version);
        EXPECT_EQ(f.info->isViro3ZoveMsc(), c.old) << c.version;
        EXPECT_EQ(f.info->canUpdateFirmware(), !c.old) << c.version;
    }
    DeviceDebugSettings simulate;
    simulate.simulateOldViro3Firmware = true;
    InfoFixture f(simulate);
    f.device("VIRO5");
    EXPECT_TRUE(f.info->isViro3ZoveMsc());
}

TEST(CameraInfoState, CameraKindsByModelText) {
    const struct {
        const char* model;
        const char* firmware;
        bool viro5, tarvoMP, viro2;
    } cases[] = {
        {"Viro5 Tarvo", "01.01.00", true, true, false},  {"VIRO5 TARVO", "01.01.01", true, false, false},
        {"viro5 tarvo", nullptr, true, false, false},    {"vr2", nullptr, false, false, true},
        {"VR2X", nullptr, false, false, false},          {"VIRO5", "01.01.00", true, false, false},
    };
    for (const auto& c : cases) {
        InfoFixture f;
        f.host.firmware = c.firmware;
        f.device(c.model);
        EXPECT_EQ(f.info->isViro5(), c.viro5) << c.model;
        EXPECT_EQ(f.info->isViro5TarvoWithMPFirmware(), c.tarvoMP) << c.model;
        EXPECT_EQ(f.info->isHDViro2Msc(), c.viro2) << c.model;
        EXPECT_EQ(f.info->canUpdateFirmware(), !c.viro2) << c.model;
    }
    InfoFixture none({}, false);
    none.device("VR2");
    EXPECT_FALSE(none.info->isHDViro2Msc());
    EXPECT_EQ(none.info->deviceType(), "camera");
    InfoFixture card;
    card.camera.ptp = false;
    EXPECT_EQ(card.info->deviceType(), "card");
}

TEST(CameraInfoState, ACardlessCameraIsReadyOnlyWhileDiscovering) {
    InfoFixture f;
    f.info->storeStorageInfo({});
    EXPECT_EQ(f.host.state, DeviceState::Ready);
    EXPECT_EQ(f.host.previous, DeviceState::Discovering);
    EXPECT_TRUE(f.info->HaveStorageInfo());

    InfoFixture offloading;
    offloading.host.state = DeviceState::Offloading;
    offloading.info->storeStorageInfo({});
    EXPECT_EQ(offloading.host.state, DeviceState::Offloading);
    EXPECT_EQ(offloading.host.notifications, 0);
}

TEST(CameraInfoState, RefreshAfterADeleteReloadsTheStorageOnly) {
    InfoFixture f;
    f.info->storeStorageInfo({});
    f.info->refresh();
    EXPECT_EQ(f.camera.storageLoads, 0);
    EXPECT_TRUE(f.info->HaveStorageInfo());
    EXPECT_FALSE(f.host.catalogComplete);
    f.host.performDelete = true;
    f.info->refresh();
    EXPECT_EQ(f.camera.refreshes, 1);
    EXPECT_EQ(f.camera.storageLoads, 1);
    EXPECT_FALSE(f.info->HaveStorageInfo());
    EXPECT_TRUE(f.info->HaveDeviceInfo());
    EXPECT_TRUE(f.host.catalogComplete);  // the machine's flag, which the controller reads
}

TEST(CameraInfoState, AnalyticsCopyNoMoreThanTheBytesReceived) {
    InfoFixture f;
    f.device("VIRO5");
    const std::string received(40, 'a');
    f.info->storeAnalyticsData(reinterpret_cast<const uint8_t*>(received.data()), 40);  // no size yet
    EXPECT_TRUE(f.analytics.reports.empty());
    f.info->storeAnalyticsSize(32u << 20);
    f.info->storeAnalyticsData(reinterpret_cast<const uint8_t*>(received.data()), 40);
    EXPECT_EQ(f.analytics.reports, std::vector<std::string>{"SN42:" + received});
    EXPECT_EQ(f.info->GetAnalyticsData().size(), 40u);
    f.info->storeAnalyticsSize(8);
    f.info->storeAnalyticsData(reinterpret_cast<const uint8_t*>(received.data()), 40);
    EXPECT_EQ(f.analytics.reports.back(), "SN42:aaaaaaaa");
    f.info->clearAnalyticsData();
    EXPECT_TRUE(f.info->GetAnalyticsData().empty());
}

TEST(CameraInfoState, ClockSyncSettingDefaultsToOn) {
    InfoFixture f;
    newUserSettings()->RemoveValueForKey("AutoSyncCameraDateTime");
    EXPECT_TRUE(f.info->autoSyncDateTimeFromSettings());
    ASSERT_TRUE(newUserSettings()->SetValueForKey("AutoSyncCameraDateTime", false));
    EXPECT_FALSE(f.info->autoSyncDateTimeFromSettings());
    newUserSettings()->RemoveValueForKey("AutoSyncCameraDateTime");
}

}  // namespace

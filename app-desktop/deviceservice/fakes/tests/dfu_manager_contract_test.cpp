// What the device service relies on of every accessory firmware manager: the
// registered callback hears arrivals and removals, each version request and each
// firmware write completes exactly once, and callbacks may call back in.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "app-desktop/deviceservice/fakes/fake_dfu_manager.h"
#include "testsupport/testsupport.h"

namespace {

// Counts what arrives; on each completion it asks again, from inside the callback,
// as the accessory machine does after every image.
class Listener : public DeviceConnectionCallback, public DeviceOperationCallback {
public:
    explicit Listener(DeviceManager& manager) : m_manager(manager) {}

    void DeviceConnected(const DeviceConnectionInfo& c) override {
        std::lock_guard<std::mutex> lock(m);
        connected.push_back(c.device->GetSerialNumber() + "/" + std::to_string(c.kind));
    }
    void DeviceDisconnected(std::shared_ptr<DeviceIdentifier> d) override {
        std::lock_guard<std::mutex> lock(m);
        disconnected.push_back(d->GetSerialNumber());
    }
    void OperationStarted(std::shared_ptr<DeviceIdentifier>) override {
        std::lock_guard<std::mutex> lock(m);
        events.push_back("started");
    }
    void OperationProgress(std::shared_ptr<DeviceIdentifier>, DeviceOperationProgress p) override {
        std::lock_guard<std::mutex> lock(m);
        events.push_back(std::to_string(p.kind) + ":" + std::to_string(p.value));
    }
    void OperationCompleted(std::shared_ptr<DeviceIdentifier> d, DeviceOperationStatus status) override {
        bool again = false;
        {
            std::lock_guard<std::mutex> lock(m);
            events.push_back("completed " + std::to_string(status));
            again = ++completions < imagesToWrite;
        }
        // Re-entering the manager from its own callback must not deadlock.
        if (again) m_manager.UpdateFirmware(d, "/fw/image" + std::to_string(completions), this);
    }

    std::mutex m;
    std::vector<std::string> connected, disconnected, events;
    int completions = 0;
    int imagesToWrite = 1;

private:
    DeviceManager& m_manager;
};

std::shared_ptr<DeviceIdentifier> unknownAccessory() {
    struct Unknown : DeviceIDType {
        int32_t GetKind() const override { return 1; }
        bool IsInDfuMode() const override { return false; }
    };
    auto d = std::make_shared<Unknown>();
    d->SetSerialNumber("nobody");
    return d;
}

}  // namespace

TEST(DeviceManagerContract, NullManagerKnowsNoAccessoryAndStillCompletesOnce) {
    DeviceManager::setInstance(nullptr);
    DeviceManager& manager = DeviceManager::getInstance();
    Listener listener(manager);
    manager.RegisterConnectionCallback(0, &listener);
    int completions = 0;
    DeviceManager::Status status = -1;
    manager.GetDeviceInfo(unknownAccessory(), [&](std::shared_ptr<DeviceIdentifier>, DeviceManager::Status s,
                                                  DeviceManager::VersionMap) {
        ++completions;
        status = s;
    });
    manager.UpdateFirmware(unknownAccessory(), "/fw/x.dfu", &listener);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(status, DeviceManager::kStatusDeviceNotFound);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"completed 3"}));
}

TEST(DeviceManagerContract, FakeManagerReportsAccessoriesAndCompletesEveryRequestOnce) {
    FakeDfuManager fake;
    DeviceManager::setInstance(&fake);
    DeviceManager& manager = DeviceManager::getInstance();
    ASSERT_EQ(&manager, &fake);
    Listener listener(manager);
    manager.RegisterConnectionCallback(0, &listener);
    manager.RegisterConnectionCallback(1, &listener);

    fake.setVersions("VR-1", DeviceManager::kStatusOk, {{"Internal Version", "1.1.0.99"}});
    fake.connect("VR-1", 1);
    fake.connect("GRIP-1", 0, /*dfuMode=*/true);
    fake.waitIdle();
    EXPECT_EQ(listener.connected, (std::vector<std::string>{"VR-1/1", "GRIP-1/0"}));

    std::map<std::string, std::pair<int, DeviceManager::Status>> answers;
    std::mutex answersMutex;
    // Ask with identifiers of our own: the manager goes by the serial number.
    struct Probe : DeviceIDType {
        int32_t GetKind() const override { return 0; }
        bool IsInDfuMode() const override { return false; }
    };
    for (const char* serial : {"VR-1", "GRIP-1", "nobody"}) {
        auto d = std::make_shared<Probe>();
        d->SetSerialNumber(serial);
        manager.GetDeviceInfo(d, [&, serial = std::string(serial)](std::shared_ptr<DeviceIdentifier>,
                                                                    DeviceManager::Status s,
                                                                    DeviceManager::VersionMap v) {
            std::lock_guard<std::mutex> lock(answersMutex);
            auto& a = answers[serial];
            ++a.first;
            a.second = s;
            if (serial == "VR-1") {
                EXPECT_EQ(v.at("Internal Version"), "1.1.0.99");
            }
        });
    }
    fake.waitIdle();
    EXPECT_EQ(answers["VR-1"], std::make_pair(1, DeviceManager::kStatusOk));
    EXPECT_EQ(answers["GRIP-1"], std::make_pair(1, DeviceManager::kStatusWrongMode));
    EXPECT_EQ(answers["nobody"], std::make_pair(1, DeviceManager::kStatusDeviceNotFound));

    // Three images, the second failing with status 5: each request still ends once.
    fake.scriptUpdate("VR-1", {{0, 100}, 0});
    fake.scriptUpdate("VR-1", {{0, 40}, 5});
    fake.scriptUpdate("VR-1", {{}, 0});
    listener.imagesToWrite = 3;
    auto remoteId = std::make_shared<Probe>();
    remoteId->SetSerialNumber("VR-1");
    manager.UpdateFirmware(remoteId, "/fw/image0", &listener);
    ASSERT_TRUE(kztest::eventually([&] {
        std::lock_guard<std::mutex> lock(listener.m);
        return listener.completions == 3;
    }));
    fake.waitIdle();
    EXPECT_EQ(listener.events, (std::vector<std::string>{"started", "1:0", "1:100", "completed 0", "started", "1:0",
                                                         "1:40", "completed 5", "started", "completed 0"}));
    EXPECT_EQ(fake.updateRequests().size(), 3u);
    EXPECT_EQ(fake.updateRequests()[1].second, "/fw/image1");

    fake.disconnect("GRIP-1");
    fake.waitIdle();
    EXPECT_EQ(listener.disconnected, (std::vector<std::string>{"GRIP-1"}));
    DeviceManager::setInstance(nullptr);
}

#pragma once
// The device service's endpoint in the test process on a real broker, with a
// recording controller, a scripted source of device events, a fake MTP camera
// behind a fake USB list and a scripted accessory manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/core/device_service_bus_client.h"
#include "app-desktop/deviceservice/fakes/fake_dfu_manager.h"
#include "app-desktop/deviceservice/fakes/fake_usb_device_source.h"
#include "app-desktop/deviceservice/fakes/scripted_device_events.h"
#include "recording_controller.h"
#include "service_options.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/testsupport.h"

namespace devtest {

using KavexDevice::ScriptedDeviceEventSource;

struct Endpoint {
    kztest::MosquittoBroker broker;
    kztest::TempDir dir;
    FakeDfuManager dfu;
    InstalledDfu installedDfu{&dfu};
    KavexMtp::FakePtpResponder fakeCamera;
    std::shared_ptr<KavexMtp::FakeUsbDeviceSource> usb = std::make_shared<KavexMtp::FakeUsbDeviceSource>();
    ScriptedDeviceEventSource* events = nullptr;
    devtest::RecordingController* controller = nullptr;
    std::unique_ptr<KXMsgBus> bus;
    std::unique_ptr<DeviceServiceMsgBusClient> client;

    Endpoint() {
        DeviceServiceOptions options = fakeDeviceOptions(fakeCamera, usb, &events);
        options.makeController = [this](IDeviceServiceClientSendDelegate* send) {
            EXPECT_TRUE(send && dynamic_cast<IDeviceBrowserDelegate*>(send) &&
                        dynamic_cast<KavexDeviceService::IDeviceManagerCommandDelegate*>(send));
            auto c = std::make_unique<devtest::RecordingController>();
            controller = c.get();
            return c;
        };
        bus = std::make_unique<KXMsgBus>("device", "127.0.0.1", broker.port());
        client = std::make_unique<DeviceServiceMsgBusClient>(bus.get(), std::move(options));
        EXPECT_EQ(bus->connect(), 0);
    }
    ~Endpoint() {
        if (client) client->stopEvents();
        bus->disconnect();
        client.reset();
        dfu.waitIdle();
    }
    void pub(const std::string& topic, const std::string& payload) {
        const kztest::CommandResult r = kztest::runCommand({"mosquitto_pub", "-h", "127.0.0.1", "-p",
                                                            std::to_string(broker.port()), "-q", "2", "-t", topic,
                                                            "-m", payload});
        EXPECT_EQ(r.exitCode, 0) << r.output;
    }
    // Every call after the earlier ones, up to the handling of a "uiready" sent last.
    // Sent through the given connection, it comes after what that connection sent
    // before (mosquitto_pub is a connection of its own, whose order is not theirs).
    std::vector<std::string> callsUpToUiReady(KXMsgBus* via = nullptr) {
        if (via)
            EXPECT_EQ(via->publish("kavex/device/command/uiready", KXMsgBusMessage(std::string())), 0);
        else
            pub("kavex/device/command/uiready", "");
        std::vector<std::string> calls = controller->waitFor("SetUIReady()");
        EXPECT_FALSE(calls.empty());
        if (!calls.empty() && calls.back() == "SetUIReady()") calls.pop_back();
        controller->clear();
        return calls;
    }
};

}  // namespace devtest

#pragma once
// What every in-process device service endpoint of these tests is built with:
// a scripted source of device events, the fake MTP camera behind a fake USB
// list, the scripted accessory manager (installed by InstalledDfu) and no
// installed configuration; and,
// for the tests of the real logic, its factory that hands the logic back.
#include <chrono>
#include <memory>
#include <string>

#include "app-desktop/deviceservice/core/device_logic_controller.h"
#include "app-desktop/deviceservice/core/device_service_bus_client.h"
#include "app-desktop/deviceservice/fakes/fake_dfu_manager.h"
#include "app-desktop/deviceservice/fakes/fake_usb_device_source.h"
#include "app-desktop/deviceservice/fakes/scripted_device_events.h"

namespace devtest {

// Installs the scripted accessory manager as the process-wide one while it lives.
struct InstalledDfu {
    explicit InstalledDfu(DeviceManager* manager) { DeviceManager::setInstance(manager); }
    ~InstalledDfu() { DeviceManager::setInstance(nullptr); }
    InstalledDfu(const InstalledDfu&) = delete;
    InstalledDfu& operator=(const InstalledDfu&) = delete;
};

// The fake camera answers as "C3124"; events is set to the scripted source.
inline DeviceServiceOptions fakeDeviceOptions(KavexMtp::FakePtpResponder& camera,
                                              const std::shared_ptr<KavexMtp::FakeUsbDeviceSource>& usb,
                                              KavexDevice::ScriptedDeviceEventSource** events) {
    DeviceServiceOptions options;
    auto scripted = std::make_unique<KavexDevice::ScriptedDeviceEventSource>();
    *events = scripted.get();
    options.browser.events = std::move(scripted);
    options.browser.isRemovable = [](const std::string&) { return true; };
    usb->addDevice(KavexMtp::FakeUsbDeviceSource::MakerEntry("C3124"), &camera);
    options.browser.access.usbSource = usb;
    options.browser.access.timeouts.command = options.browser.access.timeouts.data =
        options.browser.access.timeouts.response = std::chrono::milliseconds(3000);
    options.readInstalledConfig = false;
    return options;
}

// The device logic as the endpoint's controller; *logic is set when it is made.
inline void useDeviceLogic(DeviceServiceOptions& options, KavexDeviceService::DeviceLogicOptions logicOptions,
                           KavexDeviceService::DeviceLogicController** logic) {
    auto factory = KavexDeviceService::DeviceLogicController::Factory(std::move(logicOptions));
    options.makeController = [logic, factory](IDeviceServiceClientSendDelegate* d) {
        auto c = factory(d);
        *logic = static_cast<KavexDeviceService::DeviceLogicController*>(c.get());
        return c;
    };
}

}  // namespace devtest

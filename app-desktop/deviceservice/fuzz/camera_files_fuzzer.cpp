// libFuzzer target: arbitrary bytes as what the device service reads about a
// camera and its firmware: a card camera's version file, a camera settings
// update stored as the camera's rules and read back (friendly name, automatic
// offload and delete, with the camera type and model of the version file), an
// accessory firmware image's DFU suffix and the installed configuration
// "com.kavex.deviceservice.json". The device database lives in a scratch
// folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/core/device_dal.h"
#include "app-desktop/deviceservice/dfu/dfu_suffix.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera_rules.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/device_config.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/version_file.h"
#include "sdk-core/messages/device_service.h"
#include "sdk-core/platform/file_uri.h"
#include "testsupport/fuzz_scratch.h"

using KavexDeviceService::DeviceDALObj;

namespace {
DeviceDALObj* devices = nullptr;
bool succeeded(const KXReturnCode& rc) { return !rc || rc->GetCode() == 0; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kztest::useFuzzScratchHome();
    const std::string& scratch = kztest::fuzzScratchFolder();
    KavexDeviceService::DeviceDALOptions options;
    options.databasePath = makeFileURI(scratch + "/Devices.db");
    devices = new DeviceDALObj(std::move(options));
    const KXReturnCode opened = devices->Initialize();
    if (!succeeded(opened)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    KavexDevice::CardVersionInfo card;
    parseCardVersionText(text, &card);

    KXMessageBus::DeviceService::KXCameraSettingsUpdateMsg settings;
    if (settings.deserialize(text) && !settings.getDeviceId().empty()) {
        KavexDevice::KXCameraRules rules;
        devices->GetRulesForDeviceId(settings.getDeviceId(), rules);
        rules.m_usbId = settings.getDeviceId();
        rules.m_friendlyName = settings.getFriendlyName();
        rules.m_autoOffload = settings.getAutoOffload();
        rules.m_autoDelete = settings.getAutoDelete();
        rules.m_cameraType = card.cameraType;
        rules.m_modelCode = card.firmwareModel;
        // Rules stored are the rules read back.
        KavexDevice::KXCameraRules back;
        if (succeeded(devices->PutRulesForDeviceId(rules)) && succeeded(devices->GetRulesForDeviceId(rules.m_usbId, back)) &&
            (back.m_friendlyName != rules.m_friendlyName || back.m_autoOffload != rules.m_autoOffload ||
             back.m_autoDelete != rules.m_autoDelete))
            std::abort();
    }

    KavexDfu::DfuSuffix suffix;
    KavexDfu::ReadDfuSuffix(std::vector<uint8_t>(data, data + size), &suffix);

    KavexDevice::DeviceServiceConfig config;
    KavexDevice::DeviceServiceConfig::load(kztest::writeFuzzInput("com.kavex.deviceservice.json", data, size),
                                          &config);
    return 0;
}

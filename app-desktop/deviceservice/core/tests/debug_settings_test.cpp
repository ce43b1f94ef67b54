// The device debug settings file in the test's own debug folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app-desktop/deviceservice/core/device_debug_settings.h"
#include "sdk-core/platform/debug_setting.h"
#include "testsupport/log_capture.h"

using namespace KavexDeviceService;

namespace {

void writeDeviceDebugFile(const std::string& text) {
    const std::string folder = debugFolderPath();
    std::string partial;
    for (size_t i = 0; i < folder.size(); ++i) {
        partial += folder[i];
        if (folder[i] == '/') ::mkdir(partial.c_str(), 0700);
    }
    std::ofstream(DebugSettingFile(kDeviceDebugSettingsFile).getPath(), std::ios::trunc) << text;
}

struct DebugCase {
    const char* name;
    const char* json;
    DeviceDebugSettings expected;
    const char* logged;  // a line the reading must log, or null
};

DeviceDebugSettings with(std::function<void(DeviceDebugSettings&)> change) {
    DeviceDebugSettings s;
    change(s);
    return s;
}

TEST(DeviceDebugSettings, ReadsEachKeyByItsRule) {
    const DebugCase cases[] = {
        {"ForceFirmwareUpdate needs an exact spelling", R"({"ForceFirmwareUpdate":"TrUe"})", {}, nullptr},
        {"ForceFirmwareUpdate True", R"({"ForceFirmwareUpdate":"True"})",
         with([](auto& s) { s.forceFirmwareUpdate = true; }), nullptr},
        {"DisplayBatteryLevel ignores case", R"({"DisplayBatteryLevel":"tRuE"})",
         with([](auto& s) { s.displayBatteryLevel = true; }), "DisplayBatteryLevel"},
        {"BatteryStartLevel not an integer", R"({"BatteryStartLevel":"abc","BatteryIncrement":" +7xyz"})",
         with([](auto& s) { s.batteryIncrement = 7; }),
         "owner: Value 'abc' for BatteryStartLevel is not an integer!"},
        {"a broken percentage ends the reading",
         R"({"SimulateViro3OldFirmware":"true","SimulateOffloadFailurePercentage":"abc",
             "SimulateReadOnlySDCard":"true","BatteryCheckFrequency":"5","ForceFirmwareUpdate":"TRUE"})",
         with([](auto& s) { s.forceFirmwareUpdate = true; }), nullptr},
        {"every camera key",
         R"({"SimulateViro3OldFirmware":"TRUE","SimulateOffloadFailurePercentage":"25",
             "SimulateNoEnoughSpaceForFWUpdate":"true","SimulateReadOnlySDCard":"True",
             "SimulateInterfaceFailure":"true","BatteryCheckFrequency":"5","BatteryStartLevel":"20",
             "BatteryIncrement":"30"})",
         with([](auto& s) {
             s.simulateOldViro3Firmware = s.simulateNotEnoughSpaceForFWUpdate = s.simulateReadOnlySDCard =
                 s.simulateInterfaceFailure = true;
             s.simulateOffloadFailurePercentage = 25;
             s.batteryCheckFrequency = 5;
             s.batteryStartLevel = 20;
             s.batteryIncrement = 30;
         }),
         "owner: SimulateNotEnoughSpaceForFWUpdate"},
        {"malformed file", R"({"ForceFirmwareUpdate":"true")", {}, nullptr},
        {"not an object", R"(["ForceFirmwareUpdate"])", {}, nullptr},
    };
    for (const DebugCase& c : cases) {
        writeDeviceDebugFile(c.json);
        LogCapture log;
        const DeviceDebugSettings s = LoadDeviceDebugSettings("owner");
        const DeviceDebugSettings& e = c.expected;
        EXPECT_EQ(s.forceFirmwareUpdate, e.forceFirmwareUpdate) << c.name;
        EXPECT_EQ(s.simulateOldViro3Firmware, e.simulateOldViro3Firmware) << c.name;
        EXPECT_EQ(s.simulateOffloadFailurePercentage, e.simulateOffloadFailurePercentage) << c.name;
        EXPECT_EQ(s.simulateNotEnoughSpaceForFWUpdate, e.simulateNotEnoughSpaceForFWUpdate) << c.name;
        EXPECT_EQ(s.simulateReadOnlySDCard, e.simulateReadOnlySDCard) << c.name;
        EXPECT_EQ(s.simulateInterfaceFailure, e.simulateInterfaceFailure) << c.name;
        EXPECT_EQ(s.displayBatteryLevel, e.displayBatteryLevel) << c.name;
        EXPECT_EQ(s.batteryCheckFrequency, e.batteryCheckFrequency) << c.name;
        EXPECT_EQ(s.batteryStartLevel, e.batteryStartLevel) << c.name;
        EXPECT_EQ(s.batteryIncrement, e.batteryIncrement) << c.name;
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.name;
        }
    }
}

TEST(DeviceDebugSettings, AMissingFileAndTheAccessoryReadingKeepDefaults) {
    std::remove(DebugSettingFile(kDeviceDebugSettingsFile).getPath().c_str());
    EXPECT_EQ(LoadDeviceDebugSettings("owner").batteryStartLevel, -1);
    writeDeviceDebugFile(R"({"ForceFirmwareUpdate":"true","BatteryStartLevel":"20"})");
    const DeviceDebugSettings accessory = LoadDeviceDebugSettings("owner", false);
    EXPECT_TRUE(accessory.forceFirmwareUpdate);
    EXPECT_EQ(accessory.batteryStartLevel, -1);
    std::remove(DebugSettingFile(kDeviceDebugSettingsFile).getPath().c_str());
}

}  // namespace

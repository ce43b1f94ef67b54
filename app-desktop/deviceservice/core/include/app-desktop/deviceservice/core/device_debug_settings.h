#pragma once
// The device service's debug settings file "com.kavex.device.json" in the
// debug folder: testers drop it in to simulate camera conditions. Every value
// is a JSON text; a missing, unreadable or malformed file leaves every key at
// its default, silently. A plain value, read once per state machine.
#include <string>

class DebugSetting;

namespace KavexDeviceService {

constexpr const char* kDeviceDebugSettingsFile = "com.kavex.device.json";

struct DeviceDebugSettings {
    bool forceFirmwareUpdate = false;
    bool simulateOldViro3Firmware = false;
    int simulateOffloadFailurePercentage = 0;
    bool simulateNotEnoughSpaceForFWUpdate = false;
    bool simulateReadOnlySDCard = false;
    bool simulateInterfaceFailure = false;
    bool displayBatteryLevel = false;
    int batteryCheckFrequency = -1;  // seconds between battery reads when > 0
    int batteryStartLevel = -1;      // simulated level in percent when >= 0
    int batteryIncrement = -1;       // simulated rise per reading in percent when > 0
};

// Reads the file from the debug folder. owner names the constructor in the
// log lines. With cameraKeys false only ForceFirmwareUpdate is read (the
// accessory machines); the camera keys are read in table order and each one
// that is on or set is logged.
DeviceDebugSettings LoadDeviceDebugSettings(const std::string& owner, bool cameraKeys = true);
// The same over a parsed document; null reads as no file.
DeviceDebugSettings ReadDeviceDebugSettings(const DebugSetting* document, const std::string& owner,
                                            bool cameraKeys = true);

}  // namespace KavexDeviceService

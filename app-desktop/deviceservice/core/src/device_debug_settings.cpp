#include "app-desktop/deviceservice/core/device_debug_settings.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/debug_setting.h"

namespace KavexDeviceService {

namespace {

// Only these three spellings turn a key on.
bool debugFlagOn(const std::string& text) { return text == "true" || text == "True" || text == "TRUE"; }

bool debugFlagOnAnyCase(const std::string& text) {
    if (text.size() != 4) return false;
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "true";
}

// Leading white space and a sign, then digits; what follows them is ignored.
bool readDebugInteger(const std::string& text, int& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const long v = std::strtol(begin, &end, 10);
    if (end == begin) return false;
    value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return true;
}

// An empty text leaves the default; a text that is no integer is logged.
bool readIntegerKey(const DebugSetting& doc, const char* key, const std::string& owner, int& value) {
    const std::string text = doc.getString(key);
    if (text.empty()) return true;
    int v = 0;
    if (!readDebugInteger(text, v)) {
        KX_LOG_ERROR("%s: Value '%s' for %s is not an integer!\n", owner.c_str(), text.c_str(), key);
        return false;
    }
    value = v;
    return true;
}

}  // namespace

DeviceDebugSettings ReadDeviceDebugSettings(const DebugSetting* document, const std::string& owner,
                                            bool cameraKeys) {
    DeviceDebugSettings s;
    if (!document || !document->hasDocument()) return s;
    const DebugSetting& doc = *document;
    s.forceFirmwareUpdate = debugFlagOn(doc.getString("ForceFirmwareUpdate"));
    if (!cameraKeys) return s;
    const char* o = owner.c_str();

    s.simulateOldViro3Firmware = debugFlagOn(doc.getString("SimulateViro3OldFirmware"));
    if (s.simulateOldViro3Firmware) KX_LOG_INFO("%s: SimulateViro3OldFirmware\n", o);
    const std::string percentage = doc.getString("SimulateOffloadFailurePercentage");
    if (!percentage.empty()) {
        if (!readDebugInteger(percentage, s.simulateOffloadFailurePercentage)) {
            // A broken percentage ends the reading: the later keys and the VIRO3 flag stay off.
            const bool force = s.forceFirmwareUpdate;
            s = DeviceDebugSettings();
            s.forceFirmwareUpdate = force;
            return s;
        }
        KX_LOG_INFO("%s: SimulateOffloadFailurePercentage (%d)\n", o, s.simulateOffloadFailurePercentage);
    }
    s.simulateNotEnoughSpaceForFWUpdate = debugFlagOn(doc.getString("SimulateNoEnoughSpaceForFWUpdate"));
    if (s.simulateNotEnoughSpaceForFWUpdate) KX_LOG_INFO("%s: SimulateNotEnoughSpaceForFWUpdate\n", o);
    s.simulateReadOnlySDCard = debugFlagOn(doc.getString("SimulateReadOnlySDCard"));
    if (s.simulateReadOnlySDCard) KX_LOG_INFO("%s: SimulateReadOnlySDCard\n", o);
    s.simulateInterfaceFailure = debugFlagOn(doc.getString("SimulateInterfaceFailure"));
    if (s.simulateInterfaceFailure) KX_LOG_INFO("%s: SimulateInterfaceFailure\n", o);
    s.displayBatteryLevel = debugFlagOnAnyCase(doc.getString("DisplayBatteryLevel"));
    if (s.displayBatteryLevel) KX_LOG_INFO("%s: DisplayBatteryLevel\n", o);

    struct IntegerKey {
        const char* key;
        int DeviceDebugSettings::*field;
    };
    static const IntegerKey kIntegerKeys[] = {
        {"BatteryCheckFrequency", &DeviceDebugSettings::batteryCheckFrequency},
        {"BatteryStartLevel", &DeviceDebugSettings::batteryStartLevel},
        {"BatteryIncrement", &DeviceDebugSettings::batteryIncrement},
    };
    for (const IntegerKey& k : kIntegerKeys) {
        int value = -1;
        if (readIntegerKey(doc, k.key, owner, value) && !doc.getString(k.key).empty()) {
            s.*k.field = value;
            KX_LOG_INFO("%s: %s (%d)\n", o, k.key, value);
        }
    }
    return s;
}

DeviceDebugSettings LoadDeviceDebugSettings(const std::string& owner, bool cameraKeys) {
    const std::unique_ptr<DebugSetting> doc = loadDebugSetting(DebugSettingFile(kDeviceDebugSettingsFile));
    return ReadDeviceDebugSettings(doc.get(), owner, cameraKeys);
}

}  // namespace KavexDeviceService

#include "app-desktop/deviceservice/firmware/device_state_name.h"

#include "sdk-core/platform/text_utils.h"

namespace KavexDeviceService {

std::string DeviceStateName(int state) {
    static const char* const kNames[] = {"Discovering", "Ready", "Offloading", "Deleting", "UpdatingFirmware"};
    return state >= 1 && state <= 5 ? kNames[state - 1] : "Unknown";
}

}  // namespace KavexDeviceService

std::string TextToLower(const std::string& text) { return toLowerText(text); }

bool TextEqualsIgnoreCase(std::string a, std::string b) { return toLowerText(a) == toLowerText(b); }

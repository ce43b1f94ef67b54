#include "app-desktop/deviceservice/firmware/device_state_name.h"

#include <cctype>

namespace KavexDeviceService {

std::string DeviceStateName(int state) {
    static const char* const kNames[] = {"Discovering", "Ready", "Offloading", "Deleting", "UpdatingFirmware"};
    return state >= 1 && state <= 5 ? kNames[state - 1] : "Unknown";
}

}  // namespace KavexDeviceService

// Character by character through the C library, in the current C locale.
std::string TextToLower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool TextEqualsIgnoreCase(std::string a, std::string b) { return TextToLower(a) == TextToLower(b); }

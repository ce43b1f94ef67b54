#pragma once
// Names of the device states, as the status message and the logs print them,
// and the case-insensitive text comparison of the device service's settings.
#include <string>

namespace KavexDeviceService {

// 1 "Discovering", 2 "Ready", 3 "Offloading", 4 "Deleting", 5 "UpdatingFirmware";
// any other value "Unknown".
std::string DeviceStateName(int state);

}  // namespace KavexDeviceService

// ASCII lower-casing (the C locale's tolower), as the platform's toLower.
std::string TextToLower(const std::string& text);
// Both texts lower-cased, then compared.
bool TextEqualsIgnoreCase(std::string a, std::string b);

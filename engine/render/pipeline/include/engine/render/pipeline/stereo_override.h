#pragma once
// The stereo output mode the user forces through the colour-processing
// tools' override file: the folder named by the user setting
// "ColorProcessingOverridePath", file "override.colr". 8 (left view alone)
// whenever nothing usable is found.
#include <cstdint>
#include <string>

// Reads the setting through a fresh user-settings store (over settingsFolder
// when given, for tests and tools) and the file it names.
uint32_t readColorProcessingOverridePath(const std::string& settingsFolder = std::string());
// The mode a given override file asks for.
uint32_t readStereoOverrideFile(const std::string& path);

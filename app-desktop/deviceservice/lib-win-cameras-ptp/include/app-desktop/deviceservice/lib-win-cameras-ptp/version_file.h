#pragma once
// A card's identity file "MISC/version.txt": a small JSON object the camera
// writes, found by case-insensitive names (cards come from FAT file systems,
// whose names ignore case). Thread-safe; no state.
#include <cstdint>
#include <string>

namespace KavexDevice {

// Results of reading the file.
enum CardVersionCode : int32_t {
    kCardBadFirmwareText = 11033,  // "firmware version" has fewer than four dot-separated parts
    kCardNoVersionFile = 11046,    // missing, unreadable, or larger than kMaxVersionFileBytes
    kCardNoFirmwareText = 11047,   // no "firmware version" (also: the file is not JSON)
};

constexpr size_t kMaxVersionFileBytes = 64 * 1024;

// Fields of KXMscCamera (its m_version), kept in a record of their own so
// that parseCardVersionText, which the tests and the fuzzer drive without a
// camera or a card, can fill them.
struct CardVersionInfo {
    std::string cameraType;
    std::string cameraTypeUpper;
    std::string serial;          // "camera serial number", or "wifi mac" when that is blank
    std::string firmwareModel;   // the first two parts of "firmware version"
    std::string firmwareVersion; // the remaining parts
};

// The entry of folder whose name equals name ignoring ASCII case (an exact
// match first); the joined path, or "" when there is none.
std::string findChildIgnoringCase(const std::string& folder, const std::string& name);
// folder + "/" + name, without doubling a trailing "/".
std::string joinCardPath(const std::string& folder, const std::string& name);
// The path of root's MISC/version.txt in any letter case; "" when missing.
std::string findCardVersionFile(const std::string& root);

// Splits a camera's firmware text at its dots: model = parts 1 and 2,
// version = the rest ("VR4.02.05.00.00" -> "VR4.02", "05.00.00"). False, the
// outputs untouched, for fewer than four parts.
bool splitFirmwareText(const std::string& text, std::string* model, std::string* version);

// Reads the card's version file; 0 or a CardVersionCode. On 11046 *info is untouched.
int32_t readCardVersionFile(const std::string& root, CardVersionInfo* info);
// The same over the file's bytes (what the file held).
int32_t parseCardVersionText(std::string text, CardVersionInfo* info);

}  // namespace KavexDevice

#pragma once
// The camera firmware catalogue: one entry per camera model, read from the
// firmware service's catalogue document and keyed by model code
// ("model_string", compared bytewise; a later entry of one code replaces an
// earlier one). The catalogue is never partly rejected: every element of
// "cameras" gives an entry, with empty or default values for what it lacks.
//
// No lock of its own: a catalogue is parsed and localised by one thread before
// it is shared, and only read afterwards (the firmware controller localises a
// copy and swaps whole catalogues).
#include <map>
#include <string>

#include "app-desktop/deviceservice/firmware/firmware_info.h"
#include "app-desktop/updateservice/download_helper.h"

namespace KavexDevice {
class KXCameraVersion;
}
namespace KXMessageBus {
class JsonItem;
}
class DebugSetting;

// The update debug file of the debug folder.
constexpr const char* kFirmwareDebugFile = "com.kavex.update.json";
// The non-empty text under key of the update debug file when it is an https
// address; empty otherwise (another scheme is logged and ignored).
std::string firmwareDebugAddress(const DebugSetting& debug, const char* key);

// Where the localised release notes and licences come from:
// <base>/<model code>/<version numbers>/<language>, dots of the code and the
// numbers written as "_". The bases are the built-in ones (of the configured
// firmware host); the update debug file's "FirmwareReleaseNoteBaseUrl" and
// "FirmwareLicenseBaseUrl" replace them at each localisation.
struct FirmwareTextSource {
    std::string releaseNotesBase;
    std::string licenseBase;
    DownloadSettings transfer;
    DownloadProgressCallbackBase* stop = nullptr;  // may stop the fetches; may be null
};

class FirmwareCatalog {
public:
    // A text that is no JSON, or has no "cameras" array, gives an empty catalogue (logged).
    explicit FirmwareCatalog(const std::string& json);
    virtual ~FirmwareCatalog() = default;
    FirmwareCatalog(const FirmwareCatalog&) = default;
    FirmwareCatalog& operator=(const FirmwareCatalog&) = default;

    // The entry of the camera's model code; null when the code is empty (an
    // unknown camera) or has no entry. Valid while this catalogue lives.
    const KXFirmwareInfo* FindEntry(const KavexDevice::KXCameraVersion& camera) const;
    KXFirmwareInfo* FindEntry(const KavexDevice::KXCameraVersion& camera) {
        return const_cast<KXFirmwareInfo*>(static_cast<const FirmwareCatalog&>(*this).FindEntry(camera));
    }

    // Replaces every entry's release notes and licence, in key order, by the
    // texts in the language (else in "en" when the entry offers it). An entry
    // offering neither ends the run: it and the entries after it keep their
    // texts. A failed or empty fetch keeps that text. Blocks on the transfers.
    void GetLocalizedLicenseAndReleaseNote(const std::string& language, const FirmwareTextSource& source);

    // The number under the key as a float: a JSON number, or a text read as a
    // decimal number at its start ("12.5MB" -> 12.5). 0.0 for a missing key, a
    // text without a number, a value out of the float range and every other
    // kind (64-bit integers above 4294967295 included).
    static float cJSON_ParseFloat(const KXMessageBus::JsonItem& object, const std::string& key);

    const std::map<std::string, KXFirmwareInfo>& entries() const { return m_entries; }

private:
    std::map<std::string, KXFirmwareInfo> m_entries;
};

#pragma once
// One firmware catalogue entry of a device. The update service fills it from its
// catalogue (keys in the comments); the device service from the "firmwareDataInfo"
// message and its own download reports. A plain value; copies are field by field.
#include <cstdint>
#include <string>
#include <vector>

class KXFirmwareInfo {
public:
    virtual ~KXFirmwareInfo() = default;

    std::string Model;                   // "model"
    bool HasUpdate = false;              // "has_update"
    bool IsDownloaded = false;
    std::string ModelString;             // "model_string"
    std::string Name;                    // "name"
    std::string LatestFirmwareVersion;   // "version"
    std::string CurrentFirmwareVersion;
    std::string ReleaseDate;             // "release_date"
    std::string UpdateType;
    std::string UpdateURL;               // "url"
    std::string Sha1;                    // "sha1"
    std::string ReleaseNotes;            // "release_html"
    std::string License;                 // "license_html"
    float InstallFootprint = 0.0f;       // "install_footprint"
    bool HasInstallSpace = false;
    std::vector<std::string> Languages;  // "languages"
    uint32_t DownloadStatus = 0;         // code of the last download report that examined it
    bool IsCritical = false;             // "criticalUpdate"
};

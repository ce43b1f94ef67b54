#pragma once
// The update service's installed configuration, "com.kavex.updateservice.json"
// beside the program (or $KAVEX_UPDATE_CONFIG):
//   "download_host"  https origin serving "/PC/" + installer and release-notes names
//   "api_host"       https origin answering "/autoupdate/zda" with the newest version
//   "features_host"  https origin serving "/desktop/production/features.json"
//   "installer_public_key"  Base64 of the publisher's raw 32-byte Ed25519 key
//   "firmware_host"  https origin of the camera firmware service: "/v2/firmware/catalog",
//                    "/v2/firmware/release-notes" and "/v2/firmware/license"
//   "update_page_a", "update_page_b", "update_page_c"  https pages of the support
//                    site where the three old camera families are updated by hand
//   optional: "connect_timeout_seconds", "low_speed_time_seconds",
//   "low_speed_limit_bytes", "max_redirects" (positive integers)
// Other members are left for the parts that read them. An origin that is not a
// plain https origin is refused (left empty, so nothing is fetched from it).
#include <cstdint>
#include <string>
#include <vector>

#include "app-desktop/updateservice/download_helper.h"

struct UpdateServiceConfig {
    static constexpr const char* kFileName = "com.kavex.updateservice.json";
    static constexpr size_t kPublicKeyBytes = 32;

    std::string downloadHost;
    std::string apiHost;
    std::string featuresHost;
    std::string firmwareHost;
    std::string updatePageA, updatePageB, updatePageC;  // empty when missing or not https
    std::vector<uint8_t> installerPublicKey;  // empty when missing, malformed or refused (usableInstallerKey)
    DownloadSettings transfer;

    // Built from the origins; empty when the origin is.
    std::string installerBaseUrl() const;
    std::string versionCheckUrl() const;
    std::string featuresUrl() const;
    std::string firmwareCatalogUrl() const;
    std::string firmwareReleaseNotesBase() const;
    std::string firmwareLicenseBase() const;

    // $KAVEX_UPDATE_CONFIG when set, else the file beside the running program.
    static std::string defaultPath();
    // Fills what the file holds; false (logged) when it is missing or no JSON
    // object. Refused values are logged and left empty or at their defaults.
    static bool load(const std::string& path, UpdateServiceConfig* config);
};

#pragma once
// What the desktop update tests serve: a publisher key made by openssl, fake
// installers (shell scripts that leave a marker file), detached signatures made
// with `openssl pkeyutl -sign -rawin`, release-notes zips made by zip, and the
// routes of one release on the loopback HTTPS fake.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sdk-core/messages/device_service.h"

#include "testsupport/https_fake.h"
#include "testsupport/testsupport.h"

namespace updatetest {

constexpr const char* kVersionPath = "/autoupdate/zda";

// An Ed25519 key pair in its own folder.
class Publisher {
public:
    Publisher();
    bool ok() const { return !m_publicKeyBase64.empty(); }
    // Base64 of the raw 32-byte public key, as the configuration holds it.
    const std::string& publicKeyBase64() const { return m_publicKeyBase64; }
    // The 64-byte signature of the bytes; empty on failure.
    std::string sign(const std::string& bytes) const;

private:
    kztest::TempDir m_dir;
    std::string m_publicKeyBase64;
};

// A shell script of at least minBytes that writes "installed" into marker.
std::string fakeInstaller(const std::string& marker, size_t minBytes = 2048);
// A zip holding the files; empty on failure.
std::string makeZip(const std::map<std::string, std::string>& files);
// A zip made by Python's zipfile with the entries in order, names exactly as
// given ("../x" and "/abs" too); a text starting with "->" makes the entry a
// symbolic link to the rest. Empty on failure.
std::string makeRawZip(const std::vector<std::pair<std::string, std::string>>& entries);
// sha1sum's digest of the bytes.
std::string sha1sumOf(const std::string& bytes);

std::string installerName(const std::string& version);
std::string releaseNotesName(const std::string& version);
std::string pageName(const std::string& version, const std::string& language);

// One release on the fake: the version answer, the installer, its signature
// (when not empty) and the release-notes zip (when it has pages).
struct Release {
    std::string version;
    std::string installer;
    std::string signature;
    std::map<std::string, std::string> pages;  // language -> page text
};
void serveRelease(kztest::HttpsFake& fake, const Release& release);

// One camera model of a firmware catalogue document.
struct CatalogCamera {
    std::string modelString;
    std::string version;
    std::string url;
    std::string sha1;
    std::vector<std::string> languages = {"en"};
    bool critical = false;
};
std::string catalogJson(const std::vector<CatalogCamera>& cameras);
constexpr const char* kCatalogPath = "/v2/firmware/catalog";

// A connected device as the device service announces it (every field the
// record needs to travel is set).
KXMessageBus::DeviceService::KXDeviceInfo connectedDevice(const std::string& id, const std::string& type,
                                                          const std::vector<std::string>& versions);

// The configuration file of the service, pointing every host at the fake.
std::string configText(const kztest::HttpsFake& fake, const std::string& publicKeyBase64);

}  // namespace updatetest

/*
 * Loads the update service's JSON configuration and builds the service addresses from it. load
 * checks each value separately: an unusable host, page or key is logged and left empty, and an
 * unusable number keeps its default, while the rest of the file still counts. The address methods
 * add fixed paths to the loaded hosts, so they give useful results only after load. An empty host
 * passes through them as an empty address.
 */
#include "app-desktop/updateservice/update_config.h"

#include <climits>
#include <cstdlib>
#include <fstream>

#include "app-desktop/updateservice/installer_signature.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/json.h"
#include "sdk-core/platform/base64.h"
#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/text_utils.h"

using KXMessageBus::JsonItem;

namespace {

constexpr size_t kMaxConfigBytes = 64 * 1024;

// An empty origin gives an empty string and not a bare path such as "/PC/", so callers can test
// for a missing host. The paths bring their own leading slash.
std::string joinUrl(const std::string& origin, const char* path) { return origin.empty() ? "" : origin + path; }

// Accepts 1 to INT_MAX. A missing key is silent and a bad value is logged; in both cases *out
// keeps what it held.
void readPositiveLong(const JsonItem& doc, const char* key, long* out) {
    const JsonItem* item = doc.find(key);
    if (!item) return;
    if ((item->isNumber() || item->isInt64()) && item->integer() > 0 && item->integer() <= INT_MAX)
        *out = static_cast<long>(item->integer());
    else
        KX_LOG_ERROR("UpdateServiceConfig: \"%s\" is not a positive integer; the default stays\n", key);
}

}  // namespace

std::string UpdateServiceConfig::installerBaseUrl() const { return joinUrl(downloadHost, "/PC/"); }
std::string UpdateServiceConfig::versionCheckUrl() const { return joinUrl(apiHost, "/autoupdate/zda"); }
std::string UpdateServiceConfig::featuresUrl() const {
    return joinUrl(featuresHost, "/desktop/production/features.json");
}

std::string UpdateServiceConfig::firmwareCatalogUrl() const { return joinUrl(firmwareHost, "/v2/firmware/catalog"); }
std::string UpdateServiceConfig::firmwareReleaseNotesBase() const {
    return joinUrl(firmwareHost, "/v2/firmware/release-notes");
}
std::string UpdateServiceConfig::firmwareLicenseBase() const { return joinUrl(firmwareHost, "/v2/firmware/license"); }

std::string UpdateServiceConfig::defaultPath() {
    // A variable that is set but empty counts as unset, so the file in the program folder is used.
    if (const char* env = std::getenv("KAVEX_UPDATE_CONFIG"); env && *env) return env;
    return programFolder() + "/" + kFileName;
}

// False means that the file could not be opened, is too long or is not a JSON object, and *config
// is then unchanged. True does not promise that every value was usable; callers have to look for
// empty fields.
bool UpdateServiceConfig::load(const std::string& path, UpdateServiceConfig* config) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        KX_LOG_ERROR("UpdateServiceConfig: %s not found; nothing will be fetched\n", path.c_str());
        return false;
    }
    // One byte more than the limit is read, to tell a full file from a longer one: 65536 bytes are
    // accepted, 65537 are not. A file over the limit is never parsed and ends in the same error as
    // malformed JSON.
    std::string text(kMaxConfigBytes + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    std::unique_ptr<JsonItem> doc = text.size() > kMaxConfigBytes ? nullptr : KXMessageBus::jsonParse(text);
    if (!doc || !doc->isObject()) {
        KX_LOG_ERROR("UpdateServiceConfig: %s is not a JSON object\n", path.c_str());
        return false;
    }
    // A missing key and a value that is not a string both become empty, so they share the handling
    // of invalid text below.
    auto str = [&](const char* key) {
        const JsonItem* item = doc->find(key);
        return item && item->isString() ? item->text() : std::string();
    };
    // Each field is overwritten even when its value is refused, so a host set in *config
    // beforehand does not survive a bad or missing entry.
    for (auto [key, field] : {std::pair<const char*, std::string*>{"download_host", &config->downloadHost},
                              std::pair<const char*, std::string*>{"api_host", &config->apiHost},
                              std::pair<const char*, std::string*>{"features_host", &config->featuresHost},
                              std::pair<const char*, std::string*>{"firmware_host", &config->firmwareHost}}) {
        *field = httpsOrigin(str(key));
        if (field->empty()) KX_LOG_ERROR("UpdateServiceConfig: \"%s\" is not an https origin\n", key);
    }
    for (auto [key, field] : {std::pair<const char*, std::string*>{"update_page_a", &config->updatePageA},
                              std::pair<const char*, std::string*>{"update_page_b", &config->updatePageB},
                              std::pair<const char*, std::string*>{"update_page_c", &config->updatePageC}}) {
        *field = str(key);
        // The text is stored first and cleared again if it fails the test, which leaves the page
        // either an https address or empty.
        if (!DownloadHelper::isHttpsUrl(*field)) {
            KX_LOG_ERROR("UpdateServiceConfig: \"%s\" is not an https address\n", key);
            field->clear();
        }
    }
    std::vector<uint8_t> key;
    std::string why;
    // The tests go from absent to undecodable to refused, so the log names the nearest cause. The
    // length is checked before usableInstallerKey is asked about the point itself.
    if (str("installer_public_key").empty()) {
        KX_LOG_ERROR("UpdateServiceConfig: no \"installer_public_key\" is set; no desktop update will be offered\n");
    } else if (!base64Decode(str("installer_public_key"), &key) || key.size() != kPublicKeyBytes) {
        KX_LOG_ERROR("UpdateServiceConfig: \"installer_public_key\" is not a Base64 Ed25519 public key; no desktop "
                     "update will be offered\n");
        key.clear();
    } else if (!usableInstallerKey(key, &why)) {
        KX_LOG_ERROR("UpdateServiceConfig: \"installer_public_key\" is refused: %s; no desktop update will be "
                     "offered\n", why.c_str());
        // The key decoded properly and still holds its bytes, so it must be emptied to keep it out
        // of the configuration.
        key.clear();
    }
    // Assigned in every case: after a refusal an empty key replaces any earlier one, and
    // verifyInstaller turns down every installer when the key is empty.
    config->installerPublicKey = key;
    // The transfer limits are optional, and each one falls back on its own without affecting the
    // others.
    readPositiveLong(*doc, "connect_timeout_seconds", &config->transfer.connectTimeoutSeconds);
    readPositiveLong(*doc, "low_speed_time_seconds", &config->transfer.lowSpeedTimeSeconds);
    readPositiveLong(*doc, "low_speed_limit_bytes", &config->transfer.lowSpeedLimitBytes);
    readPositiveLong(*doc, "max_redirects", &config->transfer.maxRedirects);
    return true;
}

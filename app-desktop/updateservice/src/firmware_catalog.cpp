/*
 * Turns the firmware catalogue's JSON into entries keyed by model string, and looks up the entry
 * for a camera by its model code. Parsing is lenient: a field that is missing or of the wrong kind
 * becomes an empty text, false or zero, and an unusable document leaves the catalogue empty.
 * Release notes and licence texts can later be replaced by versions in another language, fetched
 * from addresses built out of each entry's model, version and language. That step changes entries
 * in place and uses the network, so it belongs on a catalogue that other threads do not read yet.
 */
#include "app-desktop/updateservice/firmware_catalog.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <memory>

#include "app-desktop/deviceservice/firmware/camera_version.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/json.h"
#include "sdk-core/platform/debug_setting.h"
#include "sdk-core/platform/file_uri.h"

using KXMessageBus::JsonItem;

namespace {

// A release-notes or licence document is a few kilobytes: a larger answer is refused rather than held in memory.
constexpr size_t kMaxLocalizedTextBytes = 4u << 20;

// A missing key and a value that is not a string both give an empty text, so callers cannot tell
// the two apart.
std::string catalogText(const JsonItem& object, const char* key) {
    const JsonItem* item = object.find(key);
    return item && item->isString() ? item->text() : std::string();
}

// Only the JSON literal true counts; the string "true" or the number 1 gives false.
bool catalogFlag(const JsonItem& object, const char* key) {
    const JsonItem* item = object.find(key);
    return item && item->kind() == KXMessageBus::JsonKind::True;
}

// Turns "1.2.3" into "1_2_3", the form used in the addresses of the localised texts.
std::string underscored(std::string text) {
    for (char& c : text)
        if (c == '.') c = '_';
    return text;
}

bool offersLanguage(const KXFirmwareInfo& entry, const std::string& language) {
    for (const std::string& l : entry.Languages)
        if (l == language) return true;
    return false;
}

// The body of a localised text document, or empty (logged) when the fetch failed.
std::string fetchLocalizedText(const std::string& url, const FirmwareTextSource& source, const char* what) {
    DownloadHelper helper(source.transfer);
    // The stop object's cancel flag is polled during the transfer, so a shutdown does not have to
    // wait for a slow text server.
    helper.setProgressTarget(source.stop);
    auto writer = std::make_shared<MemoryDataWriterObj>(kMaxLocalizedTextBytes);
    KXReturnCode rc = helper.Download(url, writer);
    // An empty body is treated as a failure although the transfer succeeded, since there is no
    // document in it to parse.
    if (rc->ok() && writer->byteCount() > 0) return writer->body();
    KX_LOG_ERROR("Error downloading firmware %s.\nError is: %d\nMessage: %s\n", what, rc->GetCode(),
                 rc->GetMessage().c_str());
    return std::string();
}

// Replaces *text by the document's non-empty string under key.
void takeLocalizedText(const std::string& document, const char* key, const char* label, const std::string& url,
                       std::string* text) {
    const char* name = "FirmwareCatalog::GetLocalizedLicenseAndReleaseNote";
    std::unique_ptr<JsonItem> doc = KXMessageBus::jsonParse(document);
    if (!doc) {
        KX_LOG_ERROR("%s: %s JSON has no root element\n", name, label);
        return;
    }
    const std::string value = doc->isObject() ? catalogText(*doc, key) : std::string();
    // The text already held, which came from the catalogue itself, stays in place when the
    // document lacks the key or has it empty.
    if (value.empty()) return;
    *text = value;
    // The two keys in use are "release_html" and "license_html", so the first letter is enough to
    // tell them apart.
    KX_LOG_INFO("%s: Set localized %s from %s\n", name, key[0] == 'r' ? "release note" : "license", url.c_str());
}

}  // namespace

// Does not report failure to its caller: on bad JSON or without a "cameras" array it logs and
// leaves no entries, so later lookups find nothing.
FirmwareCatalog::FirmwareCatalog(const std::string& json) {
    const char* name = "FirmwareCatalog::FirmwareCatalog";
    KX_LOG_INFO("%s: Parsing catalog JSON\n", name);
    std::unique_ptr<JsonItem> doc = KXMessageBus::jsonParse(json);
    if (!doc) {
        KX_LOG_ERROR("%s: Catalog JSON has no root element\n", name);
        return;
    }
    const JsonItem* cameras = doc->isObject() ? doc->find("cameras") : nullptr;
    if (!cameras || !cameras->isArray()) {
        KX_LOG_ERROR("%s: Catalog JSON has no \"cameras\" array\n", name);
        return;
    }
    for (size_t i = 0; i < cameras->size(); ++i) {
        const JsonItem& camera = *cameras->child(i);
        // An array element that is not an object keeps these defaults and lands under the empty
        // key, which FindEntry does not look up.
        KXFirmwareInfo entry;
        if (camera.isObject()) {
            entry.Model = catalogText(camera, "model");
            entry.HasUpdate = catalogFlag(camera, "has_update");
            entry.ModelString = catalogText(camera, "model_string");
            entry.Name = catalogText(camera, "name");
            entry.LatestFirmwareVersion = catalogText(camera, "version");
            entry.ReleaseDate = catalogText(camera, "release_date");
            entry.UpdateURL = catalogText(camera, "url");
            entry.Sha1 = catalogText(camera, "sha1");
            entry.InstallFootprint = cJSON_ParseFloat(camera, "install_footprint");
            entry.ReleaseNotes = catalogText(camera, "release_html");
            entry.License = catalogText(camera, "license_html");
            entry.IsCritical = catalogFlag(camera, "criticalUpdate");
            if (const JsonItem* languages = camera.find("languages"); languages && languages->isArray())
                for (size_t l = 0; l < languages->size(); ++l)
                    if (languages->child(l)->isString()) entry.Languages.push_back(languages->child(l)->text());
        }
        KX_LOG_INFO("FirmwareCatalog::%s: Parsed firmware info from catalog, model = \"%s\", hasUpdate = %s, version = "
                    "\"%s\", criticalUpdate = %s, footprint = %g\n",
                    "FirmwareCatalog", entry.ModelString.c_str(), entry.HasUpdate ? "true" : "false",
                    entry.LatestFirmwareVersion.c_str(), entry.IsCritical ? "true" : "false",
                    static_cast<double>(entry.InstallFootprint));
        // The key is read before the entry is moved, since the move happens inside the assignment
        // operator. If two cameras share a model string, the later one replaces the earlier.
        m_entries[entry.ModelString] = std::move(entry);
    }
}

// Accepts a JSON number or a string holding one; all else, including a value too large for a
// float, gives 0. For example 12.5, "12.5" and " +12.5" all give 12.5.
float FirmwareCatalog::cJSON_ParseFloat(const JsonItem& object, const std::string& key) {
    const char* name = "cJSON_ParseFloat";
    const JsonItem* item = object.find(key);
    if (!item) {
        KX_LOG_INFO("FirmwareCatalog::%s: key(%s) doesn't exist, returning default 0.0 value\n", name, key.c_str());
        return 0.0f;
    }
    double value = 0.0;
    if (item->isNumber()) {
        value = item->number();
        KX_LOG_INFO("FirmwareCatalog::%s: direct number = %g\n", name, value);
    } else if (item->isString()) {
        // Decimal only (no hex, inf or nan), in any locale: from_chars after the blanks.
        const std::string& text = item->text();
        size_t start = text.find_first_not_of(" \t\n\v\f\r");
        // A text of blanks only makes first equal to last, so from_chars finds no number and the
        // function returns 0.
        const char* first = text.data() + (start == std::string::npos ? text.size() : start);
        const char* last = text.data() + text.size();
        // from_chars does not take a leading plus sign, so it is skipped by hand.
        if (first < last && *first == '+') ++first;
        const auto parsed = std::from_chars(first, last, value, std::chars_format::general);
        // Covers both a text without a number and one beyond the range of double, such as "1e400".
        // Text after a valid number is no error: "12.5 MB" gives 12.5.
        if (parsed.ec != std::errc()) {
            KX_LOG_ERROR("FirmwareCatalog::%s: error converting key(%s) value(%s)\n", name, key.c_str(), text.c_str());
            return 0.0f;
        }
        KX_LOG_INFO("FirmwareCatalog::%s: convert string(%s) to number = %g\n", name, text.c_str(), value);
    } else {
        return 0.0f;
    }
    // A finite double may still not fit a float, and converting it would be undefined: 1e39 is
    // above FLT_MAX, about 3.4e38, and ends as 0.
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) {
        const std::string text = item->isString() ? item->text() : std::to_string(value);
        KX_LOG_ERROR("FirmwareCatalog::%s: error converting key(%s) value(%s)\n", name, key.c_str(), text.c_str());
        return 0.0f;
    }
    return static_cast<float>(value);
}

// The pointer refers into this catalogue, so the caller must keep the catalogue alive while using
// it. An empty model code is refused before the lookup.
const KXFirmwareInfo* FirmwareCatalog::FindEntry(const KavexDevice::KXCameraVersion& camera) const {
    const std::string code = camera.GetModelCode();
    if (code.empty()) return nullptr;
    auto it = m_entries.find(code);
    return it == m_entries.end() ? nullptr : &it->second;
}

// An empty result means "no override" to the callers, whether the key is unset or its address was
// refused and logged.
std::string firmwareDebugAddress(const DebugSetting& debug, const char* key) {
    const std::string value = debug.getString(key);
    if (value.empty()) return value;
    if (DownloadHelper::isHttpsUrl(value)) return value;
    KX_LOG_ERROR("FirmwareUpdateController: debug %s %s is not an https address; ignored\n", key, value.c_str());
    return std::string();
}

void FirmwareCatalog::GetLocalizedLicenseAndReleaseNote(const std::string& language,
                                                        const FirmwareTextSource& builtIn) {
    const char* name = "GetLocalizedLicenseAndReleaseNote";
    KX_LOG_INFO("FirmwareCatalog::%s(\"%s\")\n", name, language.c_str());
    // A copy, so the debug file's addresses replace the built-in ones for this call only; each
    // base is overridden on its own.
    FirmwareTextSource source = builtIn;
    DebugSettingFile file(kFirmwareDebugFile);
    if (file.fileExists()) {
        std::unique_ptr<DebugSetting> debug = loadDebugSetting(file);
        if (debug && debug->hasDocument()) {
            if (std::string v = firmwareDebugAddress(*debug, "FirmwareReleaseNoteBaseUrl"); !v.empty())
                source.releaseNotesBase = v;
            if (std::string v = firmwareDebugAddress(*debug, "FirmwareLicenseBaseUrl"); !v.empty())
                source.licenseBase = v;
        }
    }
    for (auto& [key, entry] : m_entries) {
        // With "de" asked for and only "en" and "fr" offered, chosen becomes "en" and the address
        // ends in "/en".
        std::string chosen = language;
        if (!offersLanguage(entry, language)) {
            if (!offersLanguage(entry, "en")) {
                KX_LOG_ERROR("%s: Camera Model \"%s\" does not support language \"%s\"\n", name, key.c_str(),
                             language.c_str());
                return;
            }
            KX_LOG_WARNING("%s: Camera Model \"%s\" does not support language \"%s\", falling back to English\n", name,
                           key.c_str(), language.c_str());
            chosen = "en";
        }
        // The segments come from the server: encoded, so none can change the address's shape.
        const std::string tail = "/" + percentEncode(underscored(entry.ModelString)) + "/" +
                                 percentEncode(underscored(entry.LatestFirmwareVersion)) + "/" + percentEncode(chosen);
        // Model "X1.A" with version "1.2.3" in "en" gives the base followed by "/X1_A/1_2_3/en";
        // the licence address has the same tail on its own base.
        const std::string notesUrl = source.releaseNotesBase + tail;
        const std::string licenseUrl = source.licenseBase + tail;
        const std::string notes = fetchLocalizedText(notesUrl, source, "release notes");
        const std::string license = fetchLocalizedText(licenseUrl, source, "license");
        takeLocalizedText(notes, "release_html", "Release Note", notesUrl, &entry.ReleaseNotes);
        takeLocalizedText(license, "license_html", "License", licenseUrl, &entry.License);
    }
}

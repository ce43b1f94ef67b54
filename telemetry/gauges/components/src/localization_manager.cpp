/*
 * Loads translated strings from JSON files in the settings folder into one table for each language
 * and looks them up with a fallback. Initialize fills the tables from the files whose names carry
 * a language code; until it has run, a lookup returns the caller's default. A file that can't be
 * opened or parsed is logged and skipped, so the other languages still load.
 */
#include "telemetry/gauges/components/localization_manager.h"

#include <rapidjson/document.h>
#include <rapidjson/filereadstream.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <vector>

#include "telemetry/data/directory.h"
#include "telemetry/data/engine_folders.h"
#include "telemetry/data/file_info.h"
#include "telemetry/data/kt_exception.h"
#include "telemetry/data/log_message.h"

namespace Kinetrax {

namespace {

struct FileCloser {
    // unique_ptr does not call its deleter for a null pointer, so fclose never receives the result
    // of a failed fopen.
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

LocalizationManager& LocalizationManager::GetInstance() {
    static LocalizationManager manager;
    return manager;
}

void LocalizationManager::readFile(const std::string& path, const std::string& language) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        LogMessage("Could not open localization file '" + path + "'");
        return;
    }
    std::vector<char> buffer(65536);
    rapidjson::FileReadStream stream(file.get(), buffer.data(), buffer.size());
    rapidjson::Document document;
    document.ParseStream(stream);
    // Only an object holds entries; anything else is reported like a parse error.
    if (document.HasParseError() || !document.IsObject()) {
        LogMessage("Error parsing localization file '" + path + "'");
        return;
    }
    // Reached only after a successful parse, so a broken file leaves no empty table behind.
    auto& table = m_tables[language];
    for (auto it = document.MemberBegin(); it != document.MemberEnd(); ++it) {
        const std::string key(it->name.GetString(), it->name.GetStringLength());
        if (!it->value.IsString()) {
            LogMessage("Localization entry \"" + key + "\" value is not a string!");
            continue;
        }
        std::string text(it->value.GetString(), it->value.GetStringLength());
        LogMessage("\"" + key + "\": \"" + text + "\"");
        // A key that occurs twice keeps its last text.
        table[key] = std::move(text);
    }
}

void LocalizationManager::Initialize() {
    // Old entries go first, so a repeated call can't leave strings from files that are gone.
    // References returned earlier by GetLocalizedString become invalid here.
    m_tables.clear();
    try {
        static const std::regex kName(R"(KavexTelemetry\.i18n\.([a-z][a-z])_XX\.json)");
        for (const std::string& path : Directory::GetFiles(EngineFolders::GetInstance().GetSettingsFolder(), "")) {
            const std::string name = FileInfoImpl(path).getName();
            std::smatch match;
            // The whole file name must match, and the two captured lower-case letters become the
            // language: a name ending in "de_XX.json" fills the table "de".
            if (!std::regex_match(name, match, kName)) continue;
            readFile(path, match[1].str());
        }
    } catch (const std::exception& e) {
        throw KTException(std::string("LocalizationManager::Initialize() failed: ") + e.what());
    } catch (...) {
    }
}

// The result refers either to a table entry or to defaultText itself. Copy it if defaultText is a
// temporary or the tables may be reloaded.
const std::string& LocalizationManager::GetLocalizedString(const std::string& language, const std::string& key,
                                                           const std::string& defaultText) const {
    if (language.empty() || key.empty()) return defaultText;
    auto table = m_tables.find(language);
    if (table == m_tables.end()) return defaultText;
    auto entry = table->second.find(key);
    return entry == table->second.end() ? defaultText : entry->second;
}

}  // namespace Kinetrax

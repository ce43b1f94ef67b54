#include "sdk-core/platform/debug_setting.h"

#include <rapidjson/document.h>
#include <strings.h>

#include <fstream>

#include "sdk-core/platform/file_manager.h"

struct DebugSetting::Doc {
    rapidjson::Document json;
};

std::string debugFolderPath() { return KavexFileManager_Win().debugDirectory()->getPath(); }

std::string loggingConfigurationPath() { return DebugSettingFile(kLoggingConfigurationFile).getPath(); }

DebugSettingFile::DebugSettingFile(std::string name) : m_name(std::move(name)), m_folder(debugFolderPath()) {}

std::string DebugSettingFile::getPath() const { return m_folder + m_name; }

bool DebugSettingFile::fileExists() const {
    // Without a debug folder the bare name would be found in the working folder,
    // and a file there would change how the program runs.
    if (m_folder.empty())
        return false;
    std::ifstream in(getPath());
    return in.is_open();
}

std::string DebugSettingFile::ReadFileContents() const {
    std::string out;
    if (m_folder.empty())
        return out;
    std::ifstream in(getPath());
    std::string line;
    while (std::getline(in, line))
        out += line;
    return out;
}

DebugSetting::DebugSetting(const std::string& jsonText) {
    // Read as the files' writers expect of a plain JSON reader: a leading UTF-8 byte-order mark
    // (editors save one) is skipped, and text after the first complete document is ignored.
    size_t start = jsonText.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    auto doc = std::make_unique<Doc>();
    if (!doc->json.Parse<rapidjson::kParseStopWhenDoneFlag>(jsonText.c_str() + start).HasParseError())
        m_doc = std::move(doc);
}

DebugSetting::~DebugSetting() = default;

bool DebugSetting::hasDocument() const { return m_doc != nullptr; }

std::string DebugSetting::getString(const std::string& key) const {
    if (!m_doc || !m_doc->json.IsObject())
        return "";
    for (auto it = m_doc->json.MemberBegin(); it != m_doc->json.MemberEnd(); ++it) {
        if (strcasecmp(it->name.GetString(), key.c_str()) != 0)
            continue;
        if (!it->value.IsString())
            return "";
        return std::string(it->value.GetString(), it->value.GetStringLength());
    }
    return "";
}

std::unique_ptr<DebugSetting> loadDebugSetting(const DebugSettingFile& file) {
    return std::make_unique<DebugSetting>(file.ReadFileContents());
}

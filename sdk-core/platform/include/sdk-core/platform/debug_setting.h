#pragma once
// Debug settings files: optional JSON files in the debug folder that developers and
// testers drop in to change a program's behaviour. Nothing is cached; every use
// reads the file again. A missing, unreadable or malformed file reads as absent.
#include <memory>
#include <string>

// Names one file in the debug folder; the folder is fixed when the record is made.
class DebugSettingFile {
public:
    explicit DebugSettingFile(std::string name);

    const std::string& name() const { return m_name; }
    std::string getPath() const;
    // True when the file can be opened for reading.
    bool fileExists() const;
    // The file's lines joined without line ends; empty when it cannot be opened.
    std::string ReadFileContents() const;

private:
    std::string m_name;
    std::string m_folder;
};

// The parsed content of one debug settings file. Owned by its caller. Parsed
// with RapidJSON, the JSON library of the platform layer (the bus's tree sits
// above it); the look-up keeps the first member whose key matches, as a
// case-blind object look-up does.
class DebugSetting {
public:
    explicit DebugSetting(const std::string& jsonText);
    virtual ~DebugSetting();
    DebugSetting(const DebugSetting&) = delete;
    DebugSetting& operator=(const DebugSetting&) = delete;

    bool hasDocument() const;
    // Text value of the top-level member whose key matches regardless of letter
    // case; empty when absent or not a text (the literal true is not "true").
    std::string getString(const std::string& key) const;

private:
    struct Doc;
    std::unique_ptr<Doc> m_doc;
};

std::unique_ptr<DebugSetting> loadDebugSetting(const DebugSettingFile& file);

// The debug folder, ending with "/".
std::string debugFolderPath();

// The file whose presence makes every program log every level.
constexpr const char* kLoggingConfigurationFile = "com.kavex.logging.json";
std::string loggingConfigurationPath();
